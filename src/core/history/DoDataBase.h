#pragma once

#include "core/history/HistoryRow.h"
#include "core/history/RunReport.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>

#include <optional>

struct sqlite3;

// Whether the history could be read or written, and if not, why.
enum class HistoryStatus {
    Ok,
    Missing, // the database file is not there
    Busy,    // another program held it locked for longer than the wait
    Corrupt, // the file is not a history database (damaged, or without its tables)
    Failed,  // any other failure: read-only file, full disk, I/O error
};

struct HistoryResult {
    HistoryStatus status = HistoryStatus::Ok;
    QString reason; // the database's own message, for diagnostics and the command line
    bool ok() const { return status == HistoryStatus::Ok; }
};

// What a read found: the runs, or why there is nothing to show. An unreadable
// history is never the same as an empty one.
struct HistoryRead {
    HistoryResult result;
    HistoryRuns runs;
};

// Takes the history row by row as it is read, for a caller that needs no
// map of it (a listing written straight out).
class HistoryRowReader
{
public:
    virtual ~HistoryRowReader() = default;
    // A run begins: every run comes once, in ascending order of its key.
    virtual void run(const QString &key) = 0;
    // One of that run's rows, in stored order, as the file's UTF-8 bytes
    // (valid only during the call); the title row included.
    virtual void row(QByteArrayView item, QByteArrayView standard, QByteArrayView result) = 0;
    // Forget every run given so far: the read starts over.
    virtual void restart() = 0;
};

// What a run's report says of it at a glance, for a listing: read for every
// run at once without decoding whole reports.
struct ReportGlance {
    QString kind;    // RunReport::kind ("WipeFreeSpace" also for the first version's free-space wipes)
    QString outcome; // RunReport::outcome; empty in reports from before it was kept
    QString reason;
    QString volumeName;
    QString volumeDevice;
    int caveats = 0;      // how many warnings the run gave
    QString sanitization; // RunReport::sanitization: "Clear" (reports from before it was kept too), "Purge", "none"
};

// A run recorded before its work started: where its rows are, so that the end
// can fill in the real results.
struct RecordedRun {
    QString timeKey;
    QList<qint64> rowIds; // one per item row, in order (the title row excluded)
    bool isValid() const { return !timeKey.isEmpty(); }
};

// The erasure history: every File Eraser run and every volume wipe, in the
// SQLite file DataBase.db among the resources. Each operation opens the file,
// does its work in one transaction with one busy wait, and closes it; it
// returns what happened and logs the failures. Any thread, one operation at a
// time per caller: every operation has its own connection.
//
// A run is recorded in two steps so that an interrupted run leaves an honest
// record within the stored format: beginRun writes the time row, the title
// row and every item row with "擦除失败" before anything is erased, and
// completeRun replaces each item's result with the real one at the end. A run
// killed in between stays recorded as failed: its entries may be partly
// destroyed, and none of them is known to be erased.
class DoDataBase
{
public:
    static DoDataBase &returnDoDataBase();

    // The database file among the resources, or the one chosen below.
    QString databasePath() const;
    // Records in and reads the database at path instead of the one among the
    // resources (a fleet's shared folder): a link is refused, and anything but
    // a regular file, as for the resources' own.
    void useDatabaseFile(const QString &path);
    // Whether the database can be written now. With create, a database file
    // chosen above that is missing is first made from the empty one the
    // program ships, readable and writable by its owner only.
    HistoryResult prepare(bool create);

    // Records a volume wipe: "剩余空间擦除:%@" for a free-space wipe (freeSpace
    // set), "磁盘擦除:%@" for a whole-volume wipe, under the standard that was
    // carried out.
    // With a report, it is stored in the same transaction; reportStored says
    // whether it was (the rows are committed either way).
    HistoryResult writeWipeVolumesOrFree(const QString &volumeName, const QString &result, bool freeSpace,
                                         const QString &standardName, RecordedRun *out = nullptr,
                                         const RunReport *report = nullptr, HistoryResult *reportStored = nullptr);
    // The item text of a volume wipe's row.
    static QString wipeItemText(const QString &volumeName, bool freeSpace);

    // The erasure report of the run recorded under key, stored beside its rows.
    HistoryResult storeReport(const QString &key, const RunReport &report);
    // The report of a run; nothing for a run recorded without one (or before
    // reports existed), with why in result when it cannot be read.
    std::optional<RunReport> readReport(const QString &key, HistoryResult *result = nullptr);

    // The glance of every run that has a report, by time key; empty with why
    // in result when the reports cannot be read.
    QHash<QString, ReportGlance> readGlances(HistoryResult *result = nullptr);

    // The first step of a two-step record (see above): rows hold each item
    // with its provisional result. out receives where the rows are.
    HistoryResult beginRun(const QString &kind, const QList<HistoryRow> &rows, RecordedRun *out);
    // The second step: one result text per item row of run, in order.
    HistoryResult completeRun(const RecordedRun &run, const QStringList &results);
    // The second step and the run's report in one transaction, so the end of
    // a run costs the history's disk one commit instead of two. The results
    // are committed even when the report cannot be stored (reportStored says
    // why): a run is never left "擦除失败" for want of its report.
    HistoryResult completeRun(const RecordedRun &run, const QStringList &results, const RunReport &report,
                              HistoryResult *reportStored);

    // Every run of both kinds, or why they cannot be read.
    HistoryRead readAll();
    // The same runs handed to reader as they are read; after a failure
    // (returned) reader holds an incomplete history.
    HistoryResult readAll(HistoryRowReader &reader);
    // Deletes every row of the run with this time key, and its report.
    HistoryResult deleteDataWithKey(const QString &key);

    // The time key of a run recorded at when: "yyyy-MM-dd HH-mm-ss", with the
    // calendar year, so keys sort in time order also around New Year.
    static QString timeKey(const QDateTime &when);
    // The user's words for a status that is not Ok.
    static QString statusText(HistoryStatus status);

private:
    DoDataBase() = default;
    QString m_chosenFile; // empty: the resources' own
    sqlite3 *open(bool readOnly, HistoryResult *result);
    // Records a run under the first second from now that no run holds.
    HistoryResult writeRun(const QString &kind, const QList<HistoryRow> &rows, const QString &itemFailLine,
                           RecordedRun *out, const RunReport *report = nullptr, HistoryResult *reportStored = nullptr);
    HistoryResult completeRun(const RecordedRun &run, const QStringList &results, const RunReport *report,
                              HistoryResult *reportStored);
    static std::optional<QString> freeKey(sqlite3 *db, const QDateTime &now);
};
