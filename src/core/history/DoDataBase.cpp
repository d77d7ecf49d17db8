#include "core/history/DoDataBase.h"

#include "core/log/Log.h"
#include "platform/Paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *kInsertTime = "INSERT INTO TimeBase (Time,Type) VALUES (?,?);";
const char *kInsertBase = "INSERT INTO BaseTable (Itmes, ErasureAlgorithm,Result,Time) VALUES (?,?,?,?);";
const char *kUpdateResult = "UPDATE BaseTable SET Result = ? WHERE rowid = ?;";
// Every run with its rows in one statement; a run without rows still comes
// once (the left join). One lookup per run instead costs a statement per run:
// a long history then takes seconds to list. The runs' order is the map's;
// each run's rows must come in stored order, which the index on Time gives
// as it is walked (its entries of one time are in row order), so the
// statement is not sorted: sorting 40,000 rows would double its time. Should
// SQLite ever walk it otherwise, the read notices and asks for the sorted form.
const char *kSelectRuns = "select t.Time, b.Itmes, b.ErasureAlgorithm, b.Result, b.rowid"
                          " from (select distinct Time from TimeBase) as t"
                          " left join BaseTable as b on b.Time = t.Time";
const char *kSelectRunsSorted = "select t.Time, b.Itmes, b.ErasureAlgorithm, b.Result, b.rowid"
                                " from (select distinct Time from TimeBase) as t"
                                " left join BaseTable as b on b.Time = t.Time"
                                " order by t.Time, b.rowid";
const char *kDeleteTime = "delete from TimeBase where Time = ?";
const char *kDeleteBase = "delete from BaseTable where Time = ?";
// The keys taken from a second on, in order; keys of one width sort as their times.
const char *kTakenFrom = "select distinct Time from TimeBase where Time >= ? order by Time";
const char *kInsertReport = "INSERT INTO RunReport (Time, Report) VALUES (?,?);";
const char *kSelectReport = "select Report from RunReport where Time = ?";
const char *kDeleteReport = "delete from RunReport where Time = ?";
// What a listing shows of each report, taken out by SQLite itself: decoding
// every whole report (items and all) would cost a long history its speed.
// A report that is not JSON gives nulls rather than failing the statement.
const char *kSelectGlances =
    "select Time, json_extract(Report, '$.kind'), json_extract(Report, '$.outcome'),"
    " json_extract(Report, '$.reason'),"
    " coalesce(json_extract(Report, '$.volume.name'), ''),"
    " coalesce(json_extract(Report, '$.volume.device'), json_extract(Report, '$.device.node'), ''),"
    " coalesce(json_array_length(Report, '$.caveats'), 0),"
    " json_extract(Report, '$.items[0].path'),"
    " coalesce(json_extract(Report, '$.sanitization.level'), 'Clear')"
    " from RunReport where json_valid(Report)";
// The erasure report of a run beside its rows, as JSON; a table of its own,
// so the two tables and their column order stay as stored files have them.
const char *kReportTable = "CREATE TABLE IF NOT EXISTS RunReport (Time TEXT, Report TEXT);";
// One wait for a lock per operation, however many statements it runs: a
// locked store costs a run two seconds, not two seconds per row.
constexpr qint64 kBusyBudgetMs = 2000;

int busyUntilDeadline(void *timer, int)
{
    if (static_cast<QElapsedTimer *>(timer)->elapsed() >= kBusyBudgetMs)
        return 0;
    QThread::msleep(10);
    return 1;
}

HistoryStatus statusForCode(int code)
{
    switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return HistoryStatus::Ok;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return HistoryStatus::Busy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_ERROR:
    case SQLITE_SCHEMA: return HistoryStatus::Corrupt;
    default: return HistoryStatus::Failed;
    }
}

// An open connection with its busy budget; closed when it goes.
struct Connection {
    sqlite3 *db = nullptr;
    QElapsedTimer timer;
    ~Connection() { sqlite3_close(db); }
    // Every lock wait of the operation draws on the one budget from now.
    bool arm()
    {
        if (!db)
            return false;
        timer.start();
        sqlite3_busy_handler(db, busyUntilDeadline, &timer);
        return true;
    }
};

HistoryResult failure(sqlite3 *db, int code, const QString &failLine)
{
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    if (!failLine.isEmpty())
        Log::write(failLine.arg(message));
    return {statusForCode(code) == HistoryStatus::Ok ? HistoryStatus::Failed : statusForCode(code), message};
}

// Prepares, binds every value as UTF-8 text (or a row id), steps once and
// finalises. The line is logged, with the reason, when it does not complete.
HistoryResult execute(sqlite3 *db, const char *sql, const QStringList &values, const QString &failLine,
                      qint64 rowId = -1)
{
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return failure(db, rc, failLine);
    }
    for (int i = 0; i < values.size(); ++i) {
        const QByteArray utf8 = values.at(i).toUtf8();
        sqlite3_bind_text(stmt, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    if (rowId >= 0)
        sqlite3_bind_int64(stmt, int(values.size()) + 1, rowId);
    rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return failure(db, rc, failLine);
    return {};
}

// Runs body inside one immediate transaction, committed only when it succeeds.
template<typename Body>
HistoryResult inTransaction(sqlite3 *db, const QString &failLine, Body body)
{
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failure(db, rc, failLine);
    HistoryResult result = body();
    if (result.ok()) {
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            result = failure(db, rc, failLine);
    }
    if (!result.ok())
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
}

QString columnText(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)) : QString();
}

QByteArrayView columnBytes(sqlite3_stmt *stmt, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return QByteArrayView(text, text ? sqlite3_column_bytes(stmt, column) : 0);
}

// One column read row after row: a value equal to the previous one is not
// decoded again, and shares its string.
struct SameAsAbove {
    QByteArray bytes;
    QString text;
    bool valid = false;
    const QString &read(QByteArrayView now)
    {
        if (valid && now == QByteArrayView(bytes))
            return text;
        valid = true;
        bytes = now.toByteArray();
        text = QString::fromUtf8(bytes);
        return text;
    }
};

// Inserts the report of the run under key. Inside a transaction a failed
// insert leaves the transaction open, and what came before it can still be
// committed.
HistoryResult insertReport(sqlite3 *db, const QString &key, const RunReport &report)
{
    const QString json = QString::fromUtf8(QJsonDocument(report.toJson()).toJson(QJsonDocument::Compact));
    return execute(db, kInsertReport, {key, json}, QStringLiteral("update report: %1"));
}

} // namespace

DoDataBase &DoDataBase::returnDoDataBase()
{
    static DoDataBase *shared = new DoDataBase;
    return *shared;
}

QString DoDataBase::databasePath() const
{
    return m_chosenFile.isEmpty() ? platform::resourcePath(QStringLiteral("DataBase.db")) : m_chosenFile;
}

void DoDataBase::useDatabaseFile(const QString &path)
{
    m_chosenFile = path;
}

HistoryResult DoDataBase::prepare(bool create)
{
    const QByteArray path = QFile::encodeName(databasePath());
    struct stat st;
    if (create && !m_chosenFile.isEmpty() && ::lstat(path.constData(), &st) != 0 && errno == ENOENT) {
        // Made whole beside its name and linked in without replacing
        // anything: another host starting at the same moment keeps its own.
        QFile pristine(platform::pristineResourcePath(QStringLiteral("DataBase.db")));
        if (!pristine.open(QIODevice::ReadOnly))
            return {HistoryStatus::Missing, QStringLiteral("the program's empty history database is missing")};
        const QByteArray bytes = pristine.read(64 * 1024 * 1024);
        QByteArray temp = path + ".XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0)
            return {HistoryStatus::Failed, QString::fromLocal8Bit(std::strerror(errno))};
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        const bool written = done == bytes.size() && ::fsync(fd) == 0;
        ::close(fd);
        const bool made = written && ::link(temp.constData(), path.constData()) == 0;
        const int err = errno;
        ::unlink(temp.constData());
        if (!made && (!written || err != EEXIST))
            return {HistoryStatus::Failed, QString::fromLocal8Bit(std::strerror(err))};
    }
    HistoryResult result;
    sqlite3 *db = open(false, &result);
    sqlite3_close(db);
    return result;
}

QString DoDataBase::timeKey(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

QString DoDataBase::statusText(HistoryStatus status)
{
    switch (status) {
    case HistoryStatus::Ok: return QString();
    case HistoryStatus::Missing: return QStringLiteral("找不到擦除历史数据库");
    case HistoryStatus::Busy: return QStringLiteral("擦除历史数据库正被其他程序占用");
    case HistoryStatus::Corrupt: return QStringLiteral("擦除历史数据库已损坏");
    case HistoryStatus::Failed: return QStringLiteral("无法写入擦除历史数据库");
    }
    return QString();
}

sqlite3 *DoDataBase::open(bool readOnly, HistoryResult *result)
{
    sqlite3 *db = nullptr;
    // Never create: a missing file stays missing rather than becoming an
    // empty database without tables in the resources.
    const QString file = databasePath();
    const QByteArray path = QFile::encodeName(file);
    // Only a regular file is opened: a pipe put in its place would hold the
    // open until something writes to it, and a device is no history.
    struct stat st;
    if (::stat(path.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *result = {HistoryStatus::Corrupt, QStringLiteral("the history database is not a regular file")};
        Log::write(QStringLiteral("打开数据库失败！"));
        return nullptr;
    }
    // A database named on the command line may lie in a folder others write
    // to: a link there could lead the history into any file of this user.
    const bool chosen = !m_chosenFile.isEmpty();
    if (chosen && ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        *result = {HistoryStatus::Failed,
                   QStringLiteral("the history database is a symbolic link, which is not followed")};
        Log::write(QStringLiteral("打开数据库失败！"));
        return nullptr;
    }
    // A connection serves one operation on one thread: SQLite's own locking
    // of it would only cost time on every row.
    const int rc = sqlite3_open_v2(path.constData(), &db,
                                   (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX
                                       | (chosen ? SQLITE_OPEN_NOFOLLOW : 0),
                                   nullptr);
    if (rc != SQLITE_OK) {
        *result = {QFileInfo::exists(file) ? statusForCode(rc) : HistoryStatus::Missing,
                   db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open the database")};
        if (result->ok())
            result->status = HistoryStatus::Failed;
        sqlite3_close(db);
        Log::write(QStringLiteral("打开数据库失败！"));
        return nullptr;
    }
    *result = {};
    // Every run is read by its time key: without this index each read scans
    // the whole table and listing the history grows with the square of the
    // runs. A file from an older version gets it on first use; where the file
    // cannot be written the history is still read, only slower.
    constexpr const char *kIndex = "CREATE INDEX IF NOT EXISTS BaseTableTime ON BaseTable(Time);"
                                   "CREATE INDEX IF NOT EXISTS TimeBaseTime ON TimeBase(Time);";
    if (!readOnly) {
        sqlite3_exec(db, kIndex, nullptr, nullptr, nullptr);
        sqlite3_exec(db, kReportTable, nullptr, nullptr, nullptr);
    } else {
        sqlite3 *writer = nullptr;
        if (sqlite3_open_v2(path.constData(), &writer, SQLITE_OPEN_READWRITE | (chosen ? SQLITE_OPEN_NOFOLLOW : 0),
                            nullptr)
            == SQLITE_OK) {
            sqlite3_exec(writer, kIndex, nullptr, nullptr, nullptr);
            sqlite3_exec(writer, kReportTable, nullptr, nullptr, nullptr);
        }
        sqlite3_close(writer);
    }
    return db;
}

HistoryResult DoDataBase::writeRun(const QString &kind, const QList<HistoryRow> &rows, const QString &itemFailLine,
                                   RecordedRun *out, const RunReport *report, HistoryResult *reportStored)
{
    if (reportStored)
        *reportStored = {HistoryStatus::Failed, QStringLiteral("the run was not recorded")};
    HistoryResult result;
    Connection conn;
    conn.db = open(false, &result);
    if (!conn.arm())
        return result;
    RecordedRun run;
    result = inTransaction(conn.db, QStringLiteral("update time : %1"), [&]() -> HistoryResult {
        // Looked up inside the write lock: no other writer can take the key
        // between the look and the insert.
        std::optional<QString> key = freeKey(conn.db, QDateTime::currentDateTime());
        if (!key)
            return failure(conn.db, sqlite3_errcode(conn.db), QStringLiteral("update time : %1"));
        run.timeKey = *key;
        HistoryResult r = execute(conn.db, kInsertTime, {run.timeKey, kind}, QStringLiteral("update time : %1"));
        if (!r.ok())
            return r;
        r = execute(
            conn.db, kInsertBase,
            {QStringLiteral("Items"), QStringLiteral("Erasure Algorithm"), QStringLiteral("Result"), run.timeKey},
            QStringLiteral("update base: %1"));
        if (!r.ok())
            return r;
        for (const HistoryRow &row : rows) {
            r = execute(conn.db, kInsertBase, {row.item, row.standard, row.result, run.timeKey}, itemFailLine);
            if (!r.ok())
                return r;
            run.rowIds.append(sqlite3_last_insert_rowid(conn.db));
        }
        if (report) {
            const HistoryResult stored = insertReport(conn.db, run.timeKey, *report);
            if (reportStored)
                *reportStored = stored;
        }
        return r;
    });
    if (!result.ok() && reportStored && reportStored->ok())
        *reportStored = result; // rolled back with the rows
    if (result.ok() && out)
        *out = run;
    return result;
}

std::optional<QString> DoDataBase::freeKey(sqlite3 *db, const QDateTime &now)
{
    // Two runs under one key would share their rows, and deleting one would
    // delete both; the key has no finer resolution than a second. A run whose
    // second is taken takes the next free one at once: its real start and
    // end are in its report. Keys of one width sort as their times do, so the
    // taken keys from now on are walked in order until one is missing.
    QDateTime candidate = now;
    candidate.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    QString key = timeKey(candidate);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, kTakenFrom, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return std::nullopt;
    }
    const QByteArray from = key.toUtf8();
    sqlite3_bind_text(stmt, 1, from.constData(), int(from.size()), SQLITE_TRANSIENT);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const QString taken = columnText(stmt, 0);
        if (taken == key) {
            candidate = candidate.addSecs(1);
            key = timeKey(candidate);
        } else if (key < taken) {
            break;
        }
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return std::nullopt;
    return key;
}

HistoryResult DoDataBase::beginRun(const QString &kind, const QList<HistoryRow> &rows, RecordedRun *out)
{
    return writeRun(kind, rows, QStringLiteral("更新数据库表FIELDS出错: %1"), out);
}

HistoryResult DoDataBase::completeRun(const RecordedRun &run, const QStringList &results)
{
    return completeRun(run, results, nullptr, nullptr);
}

HistoryResult DoDataBase::completeRun(const RecordedRun &run, const QStringList &results, const RunReport &report,
                                      HistoryResult *reportStored)
{
    return completeRun(run, results, &report, reportStored);
}

HistoryResult DoDataBase::completeRun(const RecordedRun &run, const QStringList &results, const RunReport *report,
                                      HistoryResult *reportStored)
{
    HistoryResult result;
    if (reportStored)
        *reportStored = {HistoryStatus::Failed, QStringLiteral("the run was not begun")};
    if (!run.isValid() || results.size() != run.rowIds.size())
        return {HistoryStatus::Failed, QStringLiteral("the run was not begun")};
    Connection conn;
    conn.db = open(false, &result);
    if (!conn.arm()) {
        if (reportStored)
            *reportStored = result;
        return result;
    }
    HistoryResult stored = {HistoryStatus::Failed, QStringLiteral("the run's rows were not completed")};
    result = inTransaction(conn.db, QStringLiteral("更新数据库表FIELDS出错: %1"), [&]() -> HistoryResult {
        for (int i = 0; i < results.size(); ++i) {
            HistoryResult r = execute(conn.db, kUpdateResult, {results.at(i)},
                                      QStringLiteral("更新数据库表FIELDS出错: %1"), run.rowIds.at(i));
            if (!r.ok())
                return r;
            if (sqlite3_changes(conn.db) != 1)
                return {HistoryStatus::Failed, QStringLiteral("the run's rows are no longer there")};
        }
        if (report)
            stored = insertReport(conn.db, run.timeKey, *report);
        return HistoryResult{};
    });
    if (reportStored)
        *reportStored = result.ok() ? stored : result;
    return result;
}

HistoryResult DoDataBase::writeWipeVolumesOrFree(const QString &volumeName, const QString &result, bool freeSpace,
                                                 const QString &standardName, RecordedRun *out, const RunReport *report,
                                                 HistoryResult *reportStored)
{
    return writeRun(QStringLiteral("WipeVolume"), {{wipeItemText(volumeName, freeSpace), standardName, result}},
                    QStringLiteral("更新数据库表FIELDS出错: %1"), out, report, reportStored);
}

QString DoDataBase::wipeItemText(const QString &volumeName, bool freeSpace)
{
    return (freeSpace ? QStringLiteral("剩余空间擦除:%1") : QStringLiteral("磁盘擦除:%1")).arg(volumeName);
}

HistoryResult DoDataBase::storeReport(const QString &key, const RunReport &report)
{
    HistoryResult result;
    Connection conn;
    conn.db = open(false, &result);
    if (!conn.arm())
        return result;
    return insertReport(conn.db, key, report);
}

std::optional<RunReport> DoDataBase::readReport(const QString &key, HistoryResult *result)
{
    HistoryResult ignored;
    HistoryResult &res = result ? *result : ignored;
    Connection conn;
    conn.db = open(true, &res);
    if (!conn.arm())
        return std::nullopt;
    sqlite3_stmt *stmt = nullptr;
    std::optional<RunReport> out;
    // A file from before reports has no such table: its runs have rows only.
    if (sqlite3_prepare_v2(conn.db, kSelectReport, -1, &stmt, nullptr) == SQLITE_OK) {
        const QByteArray utf8 = key.toUtf8();
        sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(columnText(stmt, 0).toUtf8(), &error);
            if (error.error == QJsonParseError::NoError && doc.isObject())
                out = RunReport::fromJson(doc.object());
            else
                res = {HistoryStatus::Corrupt, QStringLiteral("the run's report is not readable")};
        }
    }
    sqlite3_finalize(stmt);
    return out;
}

QHash<QString, ReportGlance> DoDataBase::readGlances(HistoryResult *result)
{
    HistoryResult ignored;
    HistoryResult &res = result ? *result : ignored;
    QHash<QString, ReportGlance> out;
    Connection conn;
    conn.db = open(true, &res);
    if (!conn.arm())
        return out;
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(conn.db, kSelectGlances, -1, &stmt, nullptr);
    // A file from before reports has no such table: nothing to glance at.
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return out;
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ReportGlance g;
        g.kind = columnText(stmt, 1);
        g.outcome = columnText(stmt, 2);
        g.reason = columnText(stmt, 3);
        g.volumeName = columnText(stmt, 4);
        g.volumeDevice = columnText(stmt, 5);
        g.caveats = sqlite3_column_int(stmt, 6);
        g.sanitization = columnText(stmt, 8);
        if (g.kind == QLatin1String("WipeVolume") && columnText(stmt, 7).startsWith(QStringLiteral("剩余空间擦除:")))
            g.kind = QStringLiteral("WipeFreeSpace");
        out.insert(columnText(stmt, 0), g);
    }
    if (rc != SQLITE_DONE) {
        res = {statusForCode(rc) == HistoryStatus::Ok ? HistoryStatus::Failed : statusForCode(rc),
               QString::fromUtf8(sqlite3_errmsg(conn.db))};
        out.clear();
    }
    sqlite3_finalize(stmt);
    return out;
}

namespace {

enum class RunsRead { Done, OutOfOrder, Failed };

// Reads every run with sql into reader. OutOfOrder, with the reader holding
// an incomplete history, when the runs did not come in ascending order of
// their keys, each with its rows together and in stored order.
RunsRead readRuns(sqlite3 *db, const char *sql, HistoryRowReader &reader, int *rc)
{
    sqlite3_stmt *stmt = nullptr;
    *rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    RunsRead outcome = RunsRead::Done;
    if (*rc == SQLITE_OK) {
        QByteArray timeBytes;
        QString key;
        bool started = false;
        qint64 lastRow = -1;
        while ((*rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const QByteArrayView time = columnBytes(stmt, 0);
            if (!started || time != QByteArrayView(timeBytes)) {
                QString next = QString::fromUtf8(time);
                // In the keys' own order every run is new: one that does
                // not sort after the last came before, apart from these rows.
                if (started && !(key < next)) {
                    outcome = RunsRead::OutOfOrder;
                    break;
                }
                started = true;
                timeBytes = time.toByteArray();
                key = std::move(next);
                reader.run(key);
                lastRow = -1;
            }
            // The left join's row of a run that has no rows of its own.
            if (sqlite3_column_type(stmt, 4) == SQLITE_NULL)
                continue;
            const qint64 row = sqlite3_column_int64(stmt, 4);
            if (row < lastRow) {
                outcome = RunsRead::OutOfOrder;
                break;
            }
            lastRow = row;
            reader.row(columnBytes(stmt, 1), columnBytes(stmt, 2), columnBytes(stmt, 3));
        }
    }
    sqlite3_finalize(stmt);
    if (outcome == RunsRead::Done && *rc != SQLITE_DONE)
        outcome = RunsRead::Failed;
    return outcome;
}

// The runs into the map, in the order they come: each new key is the
// greatest yet, so it goes at the end without a search.
class MapReader : public HistoryRowReader
{
public:
    explicit MapReader(HistoryRuns *runs) : m_runs(runs) {}
    void run(const QString &key) override { m_run = &*m_runs->insert(m_runs->cend(), key, HistoryRun()); }
    void row(QByteArrayView item, QByteArrayView standard, QByteArrayView result) override
    {
        // Standards and results repeat from row to row: a text equal to the
        // one above shares its string.
        m_run->append({QString::fromUtf8(item), m_standard.read(standard), m_result.read(result)});
    }
    void restart() override { m_runs->clear(); }

private:
    HistoryRuns *m_runs;
    HistoryRun *m_run = nullptr;
    SameAsAbove m_standard, m_result;
};

} // namespace

HistoryResult DoDataBase::readAll(HistoryRowReader &reader)
{
    HistoryResult result;
    Connection conn;
    conn.db = open(true, &result);
    if (!conn.arm())
        return result;
    int rc = SQLITE_OK;
    RunsRead outcome = readRuns(conn.db, kSelectRuns, reader, &rc);
    if (outcome == RunsRead::OutOfOrder) {
        reader.restart();
        // The sort happens in memory: a temporary file for it would write the
        // size of the history to the disk at every listing.
        sqlite3_exec(conn.db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
        outcome = readRuns(conn.db, kSelectRunsSorted, reader, &rc);
    }
    if (outcome != RunsRead::Done)
        return {statusForCode(rc) == HistoryStatus::Ok ? HistoryStatus::Failed : statusForCode(rc),
                QString::fromUtf8(sqlite3_errmsg(conn.db))};
    return result;
}

HistoryRead DoDataBase::readAll()
{
    HistoryRead read;
    MapReader reader(&read.runs);
    read.result = readAll(reader);
    if (!read.result.ok())
        read.runs.clear();
    return read;
}

HistoryResult DoDataBase::deleteDataWithKey(const QString &key)
{
    HistoryResult result;
    Connection conn;
    conn.db = open(false, &result);
    if (!conn.arm())
        return result;
    // Both deletes are tried, so each failure is logged as before.
    const HistoryResult a = execute(conn.db, kDeleteTime, {key}, QStringLiteral("delete time error: %1"));
    const HistoryResult b = execute(conn.db, kDeleteBase, {key}, QStringLiteral("delete base error: %1"));
    // The report goes with the rows; its failure adds no line of its own to
    // the two the log has always had for a delete.
    const HistoryResult c = execute(conn.db, kDeleteReport, {key}, QString());
    return !a.ok() ? a : !b.ok() ? b : c;
}
