#include "core/browser/BrowserDatabase.h"

#include "core/log/Log.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace BrowserDatabase {

namespace {

// A browser that holds a lock briefly (a commit) gets this long to let go.
constexpr int BusyTimeoutMs = 2000;

QString quoted(const QString &identifier)
{
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

sqlite3 *open(const QString &path, int flags)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        Log::write(QStringLiteral("打开数据库失败！"));
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    return db;
}

bool execOn(sqlite3 *db, const QString &sql, const char *logText)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        Log::write(QString::fromLatin1(logText).arg(QString::fromUtf8(error ? error : sqlite3_errmsg(db))));
        sqlite3_free(error);
        return false;
    }
    return true;
}

bool tableExistsOn(sqlite3 *db, const QString &table, bool *readable)
{
    sqlite3_stmt *st = nullptr;
    bool exists = false;
    *readable = false;
    if (sqlite3_prepare_v2(db, "select 1 from sqlite_master where type = 'table' and name = ?1", -1, &st, nullptr)
        == SQLITE_OK) {
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        exists = rc == SQLITE_ROW;
        *readable = rc == SQLITE_ROW || rc == SQLITE_DONE;
    }
    sqlite3_finalize(st);
    return exists;
}

bool attachOn(sqlite3 *m_db, const QString &file, const QString &schema)
{
    sqlite3_stmt *st = nullptr;
    const QString sql = QStringLiteral("attach database ?1 as ") + quoted(schema);
    bool ok = sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK;
    if (ok) {
        const QByteArray name = QFile::encodeName(file);
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    if (!ok)
        Log::write(QStringLiteral("delete base error: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
    sqlite3_finalize(st);
    return ok;
}

} // namespace

std::optional<qint64> count(const QString &path, const QString &table, const QString &where)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return 0;
    sqlite3 *db = open(path, SQLITE_OPEN_READONLY);
    if (!db)
        return std::nullopt;
    std::optional<qint64> result;
    bool readable = false;
    if (!tableExistsOn(db, table, &readable)) {
        if (readable)
            result = 0;
    } else {
        sqlite3_stmt *st = nullptr;
        QString sql = QStringLiteral("select count(*) from ") + quoted(table);
        if (!where.isEmpty())
            sql += QStringLiteral(" where ") + where;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            result = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
}

bool Session::tableExists(const QString &table) const
{
    bool readable = false;
    return tableExistsOn(m_db, table, &readable);
}

bool Session::exec(const QString &sql)
{
    // The first statement of an operation and the ones after it log apart.
    const char *text = m_statement++ == 0 ? "delete time error: %1" : "delete base error: %1";
    return execOn(m_db, sql, text);
}

bool Session::deleteRows(const QString &table, const QString &where)
{
    if (!tableExists(table))
        return true;
    QString sql = QStringLiteral("delete from ") + quoted(table);
    if (!where.isEmpty())
        sql += QStringLiteral(" where ") + where;
    return exec(sql);
}

bool Session::clearTablesExcept(const QStringList &kept)
{
    QStringList tables;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_db, "select name from sqlite_master where type = 'table' and name not like 'sqlite_%'", -1,
                           &st, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(st);
        return exec(QStringLiteral("select 1 from sqlite_master")); // logs why
    }
    while (sqlite3_step(st) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    bool ok = true;
    for (const QString &t : tables) {
        if (!kept.contains(t))
            ok = exec(QStringLiteral("delete from ") + quoted(t)) && ok;
    }
    return ok;
}

bool clean(const QString &path, const std::function<void(Session &)> &work, const QString &attachFile)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    sqlite3 *db = open(path, SQLITE_OPEN_READWRITE);
    if (!db)
        return false;
    // Deleted rows are zeroed, not merely unlinked from the b-tree.
    bool ok = execOn(db, QStringLiteral("pragma secure_delete = on"), "delete time error: %1");
    if (!attachFile.isEmpty() && !attachOn(db, attachFile, QStringLiteral("other"))) {
        sqlite3_close(db);
        return false;
    }
    // A persistent journal would otherwise keep the old pages after the commit.
    ok = execOn(db, QStringLiteral("pragma journal_size_limit = 0"), "delete time error: %1") && ok;
    ok = execOn(db, QStringLiteral("begin immediate"), "delete time error: %1") && ok;
    if (ok) {
        Session session(db);
        work(session);
        ok = sqlite3_get_autocommit(db) == 0 && execOn(db, QStringLiteral("commit"), "delete base error: %1");
        // Statements that failed were logged by the session; re-measuring
        // after the walk tells what is left.
        if (!ok)
            execOn(db, QStringLiteral("rollback"), "delete base error: %1");
    }
    if (ok) {
        // Pages freed before our connection (the browser's own deletions) and
        // old page images in the log still hold text: rewrite the file and
        // empty the log.
        ok = execOn(db, QStringLiteral("vacuum"), "delete base error: %1");
        execOn(db, QStringLiteral("pragma wal_checkpoint(truncate)"), "delete base error: %1");
    }
    sqlite3_close(db);
    return ok;
}

} // namespace BrowserDatabase
