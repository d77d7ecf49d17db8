#include "core/browser/BrowserDatabase.h"

#include "core/browser/BrowserFiles.h"
#include "core/log/Log.h"

#include <QFile>
#include <QVariant>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BrowserDatabase {

namespace {

// A browser that holds a lock briefly (a commit) gets this long to let go.
constexpr int BusyTimeoutMs = 2000;

QString quoted(const QString &identifier)
{
    return QLatin1Char('"') + QString(identifier).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

BrowserProblem problemOf(sqlite3 *db, int rc)
{
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return BrowserProblem::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return BrowserProblem::InUse;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return BrowserProblem::PermissionDenied;
    case SQLITE_CANTOPEN: {
        const int err = db ? sqlite3_system_errno(db) : 0;
        return err == EACCES || err == EPERM ? BrowserProblem::PermissionDenied
                                             : (err == ELOOP ? BrowserProblem::Link : BrowserProblem::Failed);
    }
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return BrowserProblem::Damaged;
    default: return BrowserProblem::Failed;
    }
}

// Where the database file stands: missing (nothing to do), a regular file
// reached without a link, or a problem. The folder is opened without
// following links and must be the same folder the path names now, since
// SQLite opens by path.
BrowserProblem placeOf(const QString &path, bool *present, ScopedFd *folderFd = nullptr)
{
    *present = false;
    QByteArray bytes = QFile::encodeName(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    if (slash <= 0 && !bytes.startsWith('/'))
        return BrowserProblem::Failed;
    const QByteArray folder = slash == 0 ? QByteArray("/") : bytes.left(slash);
    const QByteArray name = bytes.mid(slash + 1);
    BrowserProblem problem;
    int err = 0;
    ScopedFd fd = BrowserFiles::openFolder(QFile::decodeName(folder), &problem, &err);
    if (!fd.valid())
        return err == ENOENT ? BrowserProblem::None : problem;
    struct stat st;
    if (::fstatat(fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? BrowserProblem::None : BrowserProblems::fromErrno(errno);
    if (S_ISLNK(st.st_mode))
        return BrowserProblem::Link;
    if (BrowserFiles::isMountPoint(fd.get(), name))
        return BrowserProblem::OtherFileSystem;
    if (!S_ISREG(st.st_mode))
        return BrowserProblem::Damaged;
    struct stat byPath, byFd;
    if (::stat(folder.constData(), &byPath) != 0 || ::fstat(fd.get(), &byFd) != 0 || byPath.st_dev != byFd.st_dev
        || byPath.st_ino != byFd.st_ino)
        return BrowserProblem::Link;
    *present = true;
    if (folderFd)
        *folderFd = std::move(fd);
    return BrowserProblem::None;
}

sqlite3 *open(const QString &path, int flags, BrowserProblem *problem)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        Log::write(QStringLiteral("打开数据库失败！"));
        *problem = problemOf(db, sqlite3_extended_errcode(db) ? sqlite3_extended_errcode(db) : rc);
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, BusyTimeoutMs);
    return db;
}

BrowserProblem execOn(sqlite3 *db, const QString &sql, const char *logText)
{
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        Log::write(QString::fromLatin1(logText).arg(QString::fromUtf8(error ? error : sqlite3_errmsg(db))));
        sqlite3_free(error);
        const BrowserProblem p = problemOf(db, sqlite3_extended_errcode(db));
        return p == BrowserProblem::None ? BrowserProblem::Failed : p;
    }
    return BrowserProblem::None;
}

// One text or integer row of a pragma; empty when it failed.
QList<QVariant> pragmaRow(sqlite3 *db, const char *sql, int *rc)
{
    QList<QVariant> row;
    sqlite3_stmt *st = nullptr;
    *rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (*rc == SQLITE_OK) {
        *rc = sqlite3_step(st);
        if (*rc == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                if (sqlite3_column_type(st, i) == SQLITE_INTEGER)
                    row << QVariant(qint64(sqlite3_column_int64(st, i)));
                else
                    row << QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))));
            }
            *rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(st);
    return row;
}

// rc: SQLITE_DONE or SQLITE_ROW when the schema could be read.
bool tableExistsOn(sqlite3 *db, const QString &table, int *rc)
{
    sqlite3_stmt *st = nullptr;
    bool exists = false;
    *rc = sqlite3_prepare_v2(db, "select 1 from sqlite_master where type = 'table' and name = ?1", -1, &st, nullptr);
    if (*rc == SQLITE_OK) {
        const QByteArray name = table.toUtf8();
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        *rc = sqlite3_step(st);
        exists = *rc == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return exists;
}

BrowserProblem attachOn(sqlite3 *db, const QString &file, const QString &schema)
{
    sqlite3_stmt *st = nullptr;
    const QString sql = QStringLiteral("attach database ?1 as ") + quoted(schema);
    int rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        const QByteArray name = QFile::encodeName(file);
        sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(st);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        Log::write(QStringLiteral("delete base error: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
        const BrowserProblem p = problemOf(db, sqlite3_extended_errcode(db));
        return p == BrowserProblem::None ? BrowserProblem::Failed : p;
    }
    return BrowserProblem::None;
}

// A rollback journal whose header is still valid holds pages a transaction
// needs to be undone: it must stay. One that SQLite finished with has its
// header zeroed.
bool journalIsHot(const QString &journal)
{
    static const unsigned char magic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    const int fd = ::open(QFile::encodeName(journal).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char head[8] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return n == ssize_t(sizeof head) && std::memcmp(head, magic, sizeof head) == 0;
}

} // namespace

Count count(const QString &path, const QString &table, const QString &where, const QString &distinct)
{
    Count c;
    bool present = false;
    c.problem = placeOf(path, &present);
    if (!present)
        return c;
    sqlite3 *db = open(path, SQLITE_OPEN_READONLY, &c.problem);
    if (!db)
        return c;
    int rc = SQLITE_OK;
    if (!tableExistsOn(db, table, &rc)) {
        if (rc != SQLITE_DONE)
            c.problem = problemOf(db, sqlite3_extended_errcode(db));
    } else {
        sqlite3_stmt *st = nullptr;
        QString sql = QStringLiteral("select count(*), ")
                      + (distinct.isEmpty() ? QStringLiteral("count(*)")
                                            : QStringLiteral("count(distinct ") + distinct + QLatin1Char(')'))
                      + QStringLiteral(" from ") + quoted(table);
        if (!where.isEmpty())
            sql += QStringLiteral(" where ") + where;
        rc = sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            c.rows = sqlite3_column_int64(st, 0);
            c.shown = sqlite3_column_int64(st, 1);
        } else
            c.problem = problemOf(db, sqlite3_extended_errcode(db));
        sqlite3_finalize(st);
    }
    if (c.problem == BrowserProblem::None && rc != SQLITE_ROW && rc != SQLITE_DONE)
        c.problem = BrowserProblem::Failed;
    sqlite3_close(db);
    return c;
}

bool Session::tableExists(const QString &table)
{
    int rc = SQLITE_OK;
    const bool exists = tableExistsOn(m_db, table, &rc);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        Log::write(QStringLiteral("delete base error: %1").arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
        BrowserProblems::note(m_problem, problemOf(m_db, sqlite3_extended_errcode(m_db)));
    }
    return exists;
}

bool Session::exec(const QString &sql)
{
    // The first statement of an operation and the ones after it log apart.
    const char *text = m_statement++ == 0 ? "delete time error: %1" : "delete base error: %1";
    const BrowserProblem p = execOn(m_db, sql, text);
    BrowserProblems::note(m_problem, p);
    return p == BrowserProblem::None;
}

bool Session::deleteRows(const QString &table, const QString &where)
{
    if (!tableExists(table))
        return m_problem == BrowserProblem::None;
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
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        BrowserProblems::note(m_problem, problemOf(m_db, rc));
    bool ok = rc == SQLITE_DONE;
    for (const QString &t : tables) {
        if (!kept.contains(t))
            ok = exec(QStringLiteral("delete from ") + quoted(t)) && ok;
    }
    return ok;
}

BrowserProblem clean(const QString &path, const std::function<void(Session &)> &work, const QString &attachFile)
{
    bool present = false;
    ScopedFd folder;
    BrowserProblem problem = placeOf(path, &present, &folder);
    if (!present)
        return problem;
    BrowserFiles::Batch *batch = BrowserFiles::Batch::current();
    sqlite3 *db = open(path, SQLITE_OPEN_READWRITE, &problem);
    if (!db)
        return problem;
    auto note = [&problem](BrowserProblem p) {
        BrowserProblems::note(problem, p);
        return p == BrowserProblem::None;
    };
    // Deleted rows are zeroed, not merely unlinked from the b-tree, and the
    // copy a vacuum makes stays in memory instead of a temporary file.
    note(execOn(db, QStringLiteral("pragma secure_delete = on"), "delete time error: %1"));
    note(execOn(db, QStringLiteral("pragma temp_store = memory"), "delete time error: %1"));
    // In a batch, the commit and the vacuum leave their writes to the page
    // cache, and the batch flushes the file system once, checked, before any
    // journal is overwritten; alone, every commit is flushed as SQLite does.
    if (batch)
        note(execOn(db, QStringLiteral("pragma main.synchronous = off"), "delete time error: %1"));
    int rc = SQLITE_OK;
    const QList<QVariant> mode = pragmaRow(db, "pragma main.journal_mode", &rc);
    if (rc != SQLITE_OK) {
        Log::write(QStringLiteral("delete time error: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
        note(problemOf(db, sqlite3_extended_errcode(db)));
    }
    const bool wal = !mode.isEmpty() && mode.first().toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    if (wal) {
        // The log stays after the last connection closes, so that it can be
        // overwritten instead of merely unlinked.
        int persist = 1;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    } else if (rc == SQLITE_OK) {
        // A rollback journal that is deleted after each commit takes the
        // original pages (the rows being deleted) with it into the free
        // blocks. Kept, it is overwritten below. The mode is this
        // connection's only: the file stays a rollback database.
        const QList<QVariant> set = pragmaRow(db, "pragma main.journal_mode = persist", &rc);
        if (rc != SQLITE_OK || set.isEmpty()
            || set.first().toString().compare(QLatin1String("persist"), Qt::CaseInsensitive) != 0) {
            Log::write(QStringLiteral("delete time error: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))));
            note(rc != SQLITE_OK ? problemOf(db, sqlite3_extended_errcode(db)) : BrowserProblem::Failed);
        }
        note(execOn(db, QStringLiteral("pragma main.journal_size_limit = -1"), "delete time error: %1"));
    }
    if (problem == BrowserProblem::None && !attachFile.isEmpty()
        && note(attachOn(db, attachFile, QStringLiteral("other")))) {
        // The attached database's log may still hold what its own cleaning
        // removed; should this connection close it last, the log stays for
        // that cleaning to overwrite instead of being unlinked.
        int persist = 1;
        sqlite3_file_control(db, "other", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    // Only a cleaning that held the write lock itself knows that the journal
    // is its own; another process's journal is never touched.
    bool wrote = false;
    if (problem == BrowserProblem::None
        && note(execOn(db, QStringLiteral("begin immediate"), "delete time error: %1"))) {
        wrote = true;
        Session session(db);
        work(session);
        note(session.problem());
        // What did succeed is kept; re-measuring after the walk tells what is left.
        if (sqlite3_get_autocommit(db) != 0 || !note(execOn(db, QStringLiteral("commit"), "delete base error: %1")))
            execOn(db, QStringLiteral("rollback"), "delete base error: %1");
        // In WAL the zeroed pages are in the log only; the pages in the file
        // still hold the rows. They are written back before the vacuum,
        // whose truncation would otherwise free the file's tail unwritten.
        if (wal)
            execOn(db, QStringLiteral("pragma main.wal_checkpoint(full)"), "delete base error: %1");
    }
    // The rest runs once the zeroed pages are on the disk: the vacuum's
    // truncation would otherwise free the file's tail with the rows still
    // in its blocks. Alone, the commit flushed them; in a batch, its one
    // flush of the file system does, and the rest waits for it.
    auto rest = [db, wal, wrote, path, problem]() mutable -> BrowserProblem {
        auto note = [&problem](BrowserProblem p) {
            BrowserProblems::note(problem, p);
            return p == BrowserProblem::None;
        };
        int rc = SQLITE_OK;
        bool checkpointed = !wal;
        if (wrote) {
            // Pages freed before our connection (the browser's own deletions)
            // still hold text: the file is rewritten without them.
            note(execOn(db, QStringLiteral("vacuum"), "delete base error: %1"));
        }
        if (wrote && wal) {
            // Every frame of the log must be in the file before the log may
            // be destroyed; a reader that keeps an old frame keeps the log.
            const QList<QVariant> cp = pragmaRow(db, "pragma main.wal_checkpoint(full)", &rc);
            checkpointed = rc == SQLITE_OK && cp.size() == 3 && cp[0].toLongLong() == 0
                           && cp[1].toLongLong() == cp[2].toLongLong();
            if (!checkpointed)
                note(rc == SQLITE_OK ? BrowserProblem::InUse : problemOf(db, sqlite3_extended_errcode(db)));
        }
        const bool closed = sqlite3_close(db) == SQLITE_OK;
        if (!closed)
            note(BrowserProblem::Failed);
        if (wrote && closed && checkpointed) {
            const QString companion = path + (wal ? QStringLiteral("-wal") : QStringLiteral("-journal"));
            if (wal || !journalIsHot(companion)) {
                const BrowserFiles::Removal r = BrowserFiles::remove(companion);
                if (!r.complete)
                    note(r.problem == BrowserProblem::None ? BrowserProblem::Failed : r.problem);
            }
        }
        return problem;
    };
    if (!wrote || !batch)
        return rest();
    batch->addWritten(folder.get());
    batch->later(std::move(rest));
    return problem;
}

} // namespace BrowserDatabase
