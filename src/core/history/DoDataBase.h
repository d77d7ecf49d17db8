#pragma once

#include "core/erasure/FileObj.h"
#include "core/history/HistoryRow.h"

#include <QDateTime>

struct sqlite3;

// The erasure history: every finished File Eraser run and every volume wipe,
// in the SQLite file DataBase.db among the resources. Each operation opens
// the file, does its work and closes it; no failure reaches the caller, each
// is logged. Main thread only.
class DoDataBase
{
public:
    static DoDataBase &returnDoDataBase();

    // The database file among the resources.
    QString getDataBase() const;

    // Records a File Eraser run: each record's path and result text, under
    // the current standard's name. An empty list records nothing.
    void writePlistForHistoryWithArr(const QList<FileObj> &arr);
    // The same with the standard's name given, for a run that did not use the
    // stored standard.
    void writePlistForHistoryWithArr(const QList<FileObj> &arr, const QString &standardName);
    // Records a volume wipe: "剩余空间擦除:%@" for a free-space wipe (freeSpace
    // set), "磁盘擦除:%@" for a whole-volume wipe.
    void writeWipeVolumesOrFree(const QString &volumeName, const QString &result, bool freeSpace);

    // Every run of both kinds; empty when the store cannot be read.
    HistoryRuns getAllData();
    // One run's rows in stored order, read on an open connection.
    HistoryRun getValueWith(sqlite3 *db, const QString &key);
    // Deletes every row of the run with this time key.
    void deleteDataWithKey(const QString &key);

    // The time key of a run recorded at when: "yyyy-MM-dd HH-mm-ss", with the
    // calendar year, so keys sort in time order also around New Year.
    static QString timeKey(const QDateTime &when);

    // The standard's name of the recording in progress.
    QString eraserTimes;

private:
    DoDataBase() = default;
    sqlite3 *open();
    void writeRun(const QString &kind, const QList<HistoryRow> &rows, const QString &itemFailLine);
};
