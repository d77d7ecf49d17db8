// A history file made before runs were indexed by time gets the index the
// first time it is opened, and reads the same afterwards.
#include "TestSupport.h"

#include "core/history/DoDataBase.h"

#include <QCoreApplication>
#include <QFile>

#include <sqlite3.h>

namespace {

// The helpers below and both tests go through this one path, so the file they build or inspect is
// the one the store is tested on.
QString dbPath()
{
    return TestSupport::resourcesDir() + QStringLiteral("/DataBase.db");
}

bool exec(const char *sql)
{
    sqlite3 *db = nullptr;
    // sqlite3_open() creates a missing file, which the first test relies on after removing the old
    // one.
    bool ok = sqlite3_open(QFile::encodeName(dbPath()).constData(), &db) == SQLITE_OK
              && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closed even when the open failed, since SQLite usually hands back a handle then too; closing
    // null does nothing.
    sqlite3_close(db);
    return ok;
}

// The detail column of the plan of the one-run lookup the store makes.
QString lookupPlan()
{
    QString plan;
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    // Opened read-only so that looking at the plan can neither create a missing file nor change
    // it. On failure the plan stays empty and the contains() checks fail.
    if (sqlite3_open_v2(QFile::encodeName(dbPath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "EXPLAIN QUERY PLAN select * from BaseTable where Time = ?", -1, &st, nullptr)
               == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW)
            plan += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 3)));
    }
    // The statement goes first: sqlite3_close() refuses a connection that still has one open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return plan;
}

} // namespace

class TestHistoryIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void olderFileGetsTheIndex()
    {
        QFile::remove(dbPath());
        // Each run has one TimeBase row and two BaseTable rows under the same Time, a header row
        // and one item.
        QVERIFY(
            exec("CREATE TABLE TimeBase (Time TEXT, Type TEXT);"
                 "CREATE TABLE BaseTable (Itmes TEXT, ErasureAlgorithm TEXT, Result TEXT, Time TEXT);"
                 "INSERT INTO TimeBase VALUES ('2026-01-02 03-04-05','WipeFile'),('2026-01-03 03-04-05','WipeVolume');"
                 "INSERT INTO BaseTable VALUES ('Items','Erasure Algorithm','Result','2026-01-02 03-04-05'),"
                 "('/home/u/a','简易擦除','擦除成功','2026-01-02 03-04-05'),"
                 "('Items','Erasure Algorithm','Result','2026-01-03 03-04-05'),"
                 "('磁盘擦除:U','简易擦除','擦除失败','2026-01-03 03-04-05');"));
        // Proves the starting state: without an index on Time SQLite has to scan the table.
        QVERIFY(lookupPlan().contains(QStringLiteral("SCAN")));

        const HistoryRuns runs = DoDataBase::returnDoDataBase().readAll().runs;
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs.value(QStringLiteral("2026-01-02 03-04-05")).size(), 2);
        // Row 0 is the header, so the item is at 1.
        QCOMPARE(runs.value(QStringLiteral("2026-01-03 03-04-05")).at(1).item, QStringLiteral("磁盘擦除:U"));

        // lookupPlan() opens its own connection, so it sees the index only if it is committed in
        // the file.
        QVERIFY2(lookupPlan().contains(QStringLiteral("USING INDEX BaseTableTime")), qPrintable(lookupPlan()));
        // The rows and their order must not change once the lookup uses the index.
        QCOMPARE(DoDataBase::returnDoDataBase().readAll().runs, runs);
    }

    // The shipped empty file has it already, so no user's first run writes to it.
    void deliveredFileHasTheIndex()
    {
        QFile::remove(dbPath());
        QVERIFY(QFile::copy(TestSupport::cleanResource(QStringLiteral("DataBase.db")), dbPath()));
        // The store has not been called in this test, so the index can only come from the copied
        // file.
        QVERIFY2(lookupPlan().contains(QStringLiteral("USING INDEX BaseTableTime")), qPrintable(lookupPlan()));
    }
};

DRAVONI_TEST_MAIN(TestHistoryIndex, QCoreApplication)
#include "tst_historyindex.moc"
