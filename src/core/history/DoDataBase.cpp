#include "core/history/DoDataBase.h"

#include "core/log/Log.h"
#include "core/settings/PublicUtilities.h"
#include "platform/Paths.h"

#include <QFile>

#include <sqlite3.h>

namespace {

const char *kInsertTime = "INSERT INTO TimeBase (Time,Type) VALUES (?,?);";
const char *kInsertBase = "INSERT INTO BaseTable (Itmes, ErasureAlgorithm,Result,Time) VALUES (?,?,?,?);";
const char *kSelectTimes = "select * from TimeBase order by Time desc";
const char *kSelectRun = "select * from BaseTable where Time = ?";
const char *kDeleteTime = "delete from TimeBase where Time = ?";
const char *kDeleteBase = "delete from BaseTable where Time = ?";

QString errorText(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Prepares, binds every value as UTF-8 text, steps once and finalises. The
// line is logged, with the reason, when the statement does not complete.
void execute(sqlite3 *db, const char *sql, const QStringList &values, const QString &failLine)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        Log::write(failLine.arg(errorText(db)));
        sqlite3_finalize(stmt);
        return;
    }
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray utf8 = values.at(i).toUtf8();
        sqlite3_bind_text(stmt, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(stmt) != SQLITE_DONE)
        Log::write(failLine.arg(errorText(db)));
    sqlite3_finalize(stmt);
}

QString columnText(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)) : QString();
}

} // namespace

DoDataBase &DoDataBase::returnDoDataBase()
{
    static DoDataBase *shared = new DoDataBase;
    return *shared;
}

QString DoDataBase::getDataBase() const
{
    return platform::resourcePath(QStringLiteral("DataBase.db"));
}

QString DoDataBase::timeKey(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

sqlite3 *DoDataBase::open()
{
    sqlite3 *db = nullptr;
    // Never create: a missing file stays missing rather than becoming an
    // empty database without tables in the resources.
    const QByteArray path = QFile::encodeName(getDataBase());
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        Log::write(QStringLiteral("打开数据库失败！"));
        return nullptr;
    }
    sqlite3_busy_timeout(db, 2000);
    // Every run is read by its time key: without this index each read scans
    // the whole table and listing the history grows with the square of the runs.
    sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS BaseTableTime ON BaseTable(Time);", nullptr, nullptr, nullptr);
    return db;
}

void DoDataBase::writeRun(const QString &kind, const QList<HistoryRow> &rows, const QString &itemFailLine)
{
    const QString key = timeKey(QDateTime::currentDateTime());
    sqlite3 *db = open();
    if (!db)
        return;
    execute(db, kInsertTime, {key, kind}, QStringLiteral("update time : %1"));
    execute(db, kInsertBase, {QStringLiteral("Items"), QStringLiteral("Erasure Algorithm"), QStringLiteral("Result"), key},
            QStringLiteral("update base: %1"));
    for (const HistoryRow &row : rows)
        execute(db, kInsertBase, {row.item, row.standard, row.result, key}, itemFailLine);
    sqlite3_close(db);
}

void DoDataBase::writePlistForHistoryWithArr(const QList<FileObj> &arr)
{
    if (arr.isEmpty())
        return;
    writePlistForHistoryWithArr(arr, PublicUtilities::getEraserTimes());
}

void DoDataBase::writePlistForHistoryWithArr(const QList<FileObj> &arr, const QString &standardName)
{
    if (arr.isEmpty())
        return;
    eraserTimes = standardName;
    QList<HistoryRow> rows;
    for (const FileObj &obj : arr)
        rows.append({obj.url, eraserTimes, obj.failStr});
    writeRun(QStringLiteral("WipeFile"), rows, QStringLiteral("更新数据库表FIELDS出错: %1"));
}

void DoDataBase::writeWipeVolumesOrFree(const QString &volumeName, const QString &result, bool freeSpace)
{
    eraserTimes = PublicUtilities::getEraserTimes();
    const QString item = (freeSpace ? QStringLiteral("剩余空间擦除:%1") : QStringLiteral("磁盘擦除:%1")).arg(volumeName);
    writeRun(QStringLiteral("WipeVolume"), {{item, eraserTimes, result}}, QStringLiteral("更新数据库表FIELDS出错: %1"));
}

HistoryRuns DoDataBase::getAllData()
{
    HistoryRuns runs;
    sqlite3 *db = open();
    if (!db)
        return runs;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, kSelectTimes, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const QString key = columnText(stmt, 0);
            if (!runs.contains(key))
                runs.insert(key, getValueWith(db, key));
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return runs;
}

HistoryRun DoDataBase::getValueWith(sqlite3 *db, const QString &key)
{
    HistoryRun rows;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, kSelectRun, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return rows;
    }
    const QByteArray utf8 = key.toUtf8();
    sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.append({columnText(stmt, 0), columnText(stmt, 1), columnText(stmt, 2)});
    sqlite3_finalize(stmt);
    return rows;
}

void DoDataBase::deleteDataWithKey(const QString &key)
{
    sqlite3 *db = open();
    if (!db)
        return;
    execute(db, kDeleteTime, {key}, QStringLiteral("delete time error: %1"));
    execute(db, kDeleteBase, {key}, QStringLiteral("delete base error: %1"));
    sqlite3_close(db);
}
