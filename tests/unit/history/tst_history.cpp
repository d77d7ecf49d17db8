/*
 * Checks how the history store writes, reads, completes and deletes erasure runs in a SQLite file.
 * A run is a row in TimeBase plus a title row and item rows in BaseTable, joined by a time key.
 * Tests write through DoDataBase and read the file back with raw SQL, or plant rows with raw SQL
 * and read them through DoDataBase, so a mistake shared by its writer and reader still shows. The
 * later tests remove, damage, freeze or lock the file and compare the returned status, the log and
 * what is left on disk. They share that one file and one log, so both are renewed before every
 * test.
 */
#include "HistoryFixtures.h"
#include "TestSupport.h"

#include "core/erasure/EraserStandards.h"
#include "core/history/DoDataBase.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <sqlite3.h>

namespace {

QString dbPath()
{
    return TestSupport::resourcesDir() + QStringLiteral("/DataBase.db");
}

// Reads a table straight from the file, every column as text.
QList<QStringList> table(const char *sql)
{
    // An empty list means no rows, but also a failed open or a statement that did not compile.
    QList<QStringList> rows;
    sqlite3 *db = nullptr;
    // Read-only without the create flag: looking at a missing file fails instead of leaving a new
    // one behind, which missingDatabase() relies on.
    if (sqlite3_open_v2(QFile::encodeName(dbPath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                QStringList r;
                // A NULL column gives a null pointer, which fromUtf8 turns into a null string;
                // that compares equal to an empty one.
                for (int i = 0; i < sqlite3_column_count(st); ++i)
                    r.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i))));
                rows.append(r);
            }
        }
        // Must come before the close, because sqlite3_close refuses a connection that still has a
        // statement. Finalizing a null statement does nothing.
        sqlite3_finalize(st);
    }
    // Also runs after a failed open, since SQLite usually hands back a handle then too, and
    // closing null is harmless.
    sqlite3_close(db);
    return rows;
}

// Runs statements on the file itself, as another version of the program would have written it.
bool exec(const char *sql)
{
    // sqlite3_exec stops at the first statement that fails and, with no transaction around them,
    // keeps the earlier ones. The tables must already exist, as init() provides.
    sqlite3 *db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(dbPath()).constData(), &db) == SQLITE_OK
                    && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The algorithm is the one init() selects, so expected rows can name it without asking for the
// current setting.
HistoryRow record(const QString &url, const QString &result)
{
    return {url, EraserStandards::Standard::dod522022M().name, result};
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row. A failed check
    // here skips that test.
    void init()
    {
        QVERIFY(TestSupport::freshHistoryDatabase());
        EraserStandards::store(EraserStandards::StandardId::Dod522022M);
        // Comes last, so that nothing logged during the setup counts in tests that compare the
        // number of log lines.
        TestSupport::clearLog();
    }

    void fileEraserRun()
    {
        // Bound, never spliced: quotes in a path are only text.
        const QString evil = QStringLiteral("/tmp/x'); DROP TABLE TimeBase; --\"");
        HistoryFixtures::recordFileRun({record(QStringLiteral("/a/一"), QStringLiteral("擦除成功")),
                                        record(evil, QStringLiteral("擦除失败")),
                                        record(QStringLiteral("/c"), QStringLiteral("擦除成功"))});
        const auto times = table("select * from TimeBase");
        // QCOMPARE leaves the function on a mismatch, so times[0] below is only reached when a row
        // exists.
        QCOMPARE(times.size(), 1);
        QCOMPARE(times[0][1], QStringLiteral("WipeFile"));
        const QString key = times[0][0];
        QVERIFY(
            QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d$")).match(key).hasMatch());
        const QString std4 = EraserStandards::Standard::dod522022M().name;
        // Three records give four rows: the title is stored as an ordinary row, and the key is the
        // last column of each. Had the quoted path run as SQL, TimeBase would be gone; here it
        // must come back as plain text.
        const QList<QStringList> expected{
            {"Items", "Erasure Algorithm", "Result", key},
            {"/a/一", std4, "擦除成功", key},
            {evil, std4, "擦除失败", key},
            {"/c", std4, "擦除成功", key},
        };
        QCOMPARE(table("select * from BaseTable"), expected);
        const HistoryRuns runs = DoDataBase::returnDoDataBase().readAll().runs;
        QCOMPARE(runs.keys(), QStringList{key});
        QCOMPARE(runs[key].size(), 4);
        QVERIFY(runs[key][0].isTitle());
        // Index 2 is the second record, as the title takes index 0. The outer parentheses keep the
        // commas inside the braces from splitting the macro's arguments.
        QCOMPARE(runs[key][2], (HistoryRow{evil, std4, QStringLiteral("擦除失败")}));
        QVERIFY(TestSupport::logLines().isEmpty());
    }

    // Qt Test pairs this with wipeRuns() by the _data suffix. The flag selects the prefix of the
    // item text, and the volume label "Data" follows the colon.
    void wipeRuns_data()
    {
        QTest::addColumn<bool>("freeSpace");
        QTest::addColumn<QString>("item");
        QTest::newRow("free space") << true << "剩余空间擦除:Data";
        QTest::newRow("whole volume") << false << "磁盘擦除:Data";
    }

    void wipeRuns()
    {
        QFETCH(bool, freeSpace);
        QFETCH(QString, item);
        DoDataBase::returnDoDataBase().writeWipeVolumesOrFree(QStringLiteral("Data"), QStringLiteral("擦除失败"),
                                                              freeSpace, EraserStandards::Standard::dod522022M().name);
        // Both kinds of run are stored under the same type; only the item's prefix tells them
        // apart.
        QCOMPARE(table("select Type from TimeBase"), QList<QStringList>{{"WipeVolume"}});
        // The column is spelled Itmes in the table, while "Items" is the text in its title row.
        // With any other spelling the statement would not compile and table() would return an
        // empty list.
        const auto rows = table("select Itmes, ErasureAlgorithm, Result from BaseTable");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1],
                 (QStringList{item, EraserStandards::Standard::dod522022M().name, QStringLiteral("擦除失败")}));
    }

    // Two runs in one second share a key: read together, deleted together.
    void sharedKeyAndDelete()
    {
        // Three time rows but two keys. The first key has two time rows and four base rows, two of
        // them titles; the second has a time row and nothing else.
        const char *sql = "INSERT INTO TimeBase VALUES ('2026-01-01 10-00-00','WipeFile');"
                          "INSERT INTO TimeBase VALUES ('2026-01-01 10-00-00','WipeVolume');"
                          "INSERT INTO TimeBase VALUES ('2026-01-02 10-00-00','WipeFile');"
                          "INSERT INTO BaseTable VALUES ('Items','Erasure Algorithm','Result','2026-01-01 10-00-00');"
                          "INSERT INTO BaseTable VALUES ('/a','s','擦除成功','2026-01-01 10-00-00');"
                          "INSERT INTO BaseTable VALUES ('Items','Erasure Algorithm','Result','2026-01-01 10-00-00');"
                          "INSERT INTO BaseTable VALUES ('磁盘擦除:V','s','擦除成功','2026-01-01 10-00-00');";
        QVERIFY(exec(sql));
        DoDataBase &store = DoDataBase::returnDoDataBase();
        HistoryRuns runs = store.readAll().runs;
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[QStringLiteral("2026-01-01 10-00-00")].size(), 4);
        // The second run follows the first in the same list: title, /a, title, volume, so the
        // volume is at index 3.
        QCOMPARE(runs[QStringLiteral("2026-01-01 10-00-00")][3].item, QStringLiteral("磁盘擦除:V"));
        // A time row alone makes a run. The key count of 2 above shows that it is present, with an
        // empty list.
        QVERIFY(runs[QStringLiteral("2026-01-02 10-00-00")].isEmpty());
        store.deleteDataWithKey(QStringLiteral("2026-01-01 10-00-00"));
        runs = store.readAll().runs;
        // One delete takes both time rows and the four base rows of the shared key, and leaves the
        // other key alone.
        QCOMPARE(runs.keys(), QStringList{QStringLiteral("2026-01-02 10-00-00")});
        QVERIFY(table("select * from BaseTable").isEmpty());
    }

    // Runs recorded at the same time (two windows) interleave their rows in
    // the file: each run reads its own rows in the order they were written,
    // and rows whose run has no time row are no run.
    void interleavedRunsReadInStoredOrder()
    {
        // The later run comes first in TimeBase but second in BaseTable, and /z is stored before
        // /a, so sorting the items by name would fail the comparison. /orphan carries a key that
        // TimeBase lacks.
        const char *sql = "INSERT INTO TimeBase VALUES ('2026-03-01 10-00-00','WipeFile');"
                          "INSERT INTO TimeBase VALUES ('2026-02-01 10-00-00','WipeVolume');"
                          "INSERT INTO BaseTable VALUES ('Items','Erasure Algorithm','Result','2026-02-01 10-00-00');"
                          "INSERT INTO BaseTable VALUES ('Items','Erasure Algorithm','Result','2026-03-01 10-00-00');"
                          "INSERT INTO BaseTable VALUES ('/z','s','擦除成功','2026-03-01 10-00-00');"
                          "INSERT INTO BaseTable VALUES ('剩余空间擦除:V','s','擦除失败','2026-02-01 10-00-00');"
                          "INSERT INTO BaseTable VALUES ('/orphan','s','擦除成功','2026-01-01 10-00-00');"
                          "INSERT INTO BaseTable VALUES ('/a','s','擦除失败','2026-03-01 10-00-00');";
        QVERIFY(exec(sql));
        const HistoryRead read = DoDataBase::returnDoDataBase().readAll();
        QVERIFY(read.result.ok());
        const HistoryRow title{QStringLiteral("Items"), QStringLiteral("Erasure Algorithm"), QStringLiteral("Result")};
        // The whole map is compared, so an extra key for the orphan row would fail as surely as a
        // wrong order.
        HistoryRuns expected;
        expected.insert(QStringLiteral("2026-03-01 10-00-00"),
                        {title,
                         {QStringLiteral("/z"), QStringLiteral("s"), QStringLiteral("擦除成功")},
                         {QStringLiteral("/a"), QStringLiteral("s"), QStringLiteral("擦除失败")}});
        expected.insert(QStringLiteral("2026-02-01 10-00-00"),
                        {title, {QStringLiteral("剩余空间擦除:V"), QStringLiteral("s"), QStringLiteral("擦除失败")}});
        QCOMPARE(read.runs, expected);
    }

    // The last days of December belong to their own calendar year.
    void timeKeyUsesCalendarYear_data()
    {
        // These dates are where a week-based year differs. 29 December 2025 lies in ISO week 1 of
        // 2026 and would give 2026-12-29; 1 January 2027 lies in week 53 of 2026 and would give
        // 2026-01-01. The padded fields also keep keys in time order when sorted as text.
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("key");
        QTest::newRow("Dec 29") << QDateTime(QDate(2025, 12, 29), QTime(23, 5, 9)) << "2025-12-29 23-05-09";
        QTest::newRow("Dec 31") << QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0)) << "2024-12-31 00-00-00";
        QTest::newRow("Jan 1") << QDateTime(QDate(2027, 1, 1), QTime(8, 30, 59)) << "2027-01-01 08-30-59";
    }

    void timeKeyUsesCalendarYear()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, key);
        QCOMPARE(DoDataBase::timeKey(when), key);
    }

    // A missing store: nothing created, the line logged, reads empty.
    void missingDatabase()
    {
        QVERIFY(QFile::remove(dbPath()));
        DoDataBase &store = DoDataBase::returnDoDataBase();
        HistoryFixtures::recordFileRun({record(QStringLiteral("/a"), QStringLiteral("擦除成功"))});
        QCOMPARE(store
                     .writeWipeVolumesOrFree(QStringLiteral("V"), QStringLiteral("擦除成功"), true,
                                             EraserStandards::Standard::hmgIs5().name)
                     .status,
                 HistoryStatus::Missing);
        QVERIFY(store.readAll().runs.isEmpty());
        // Unreadable, never taken for an empty history.
        QCOMPARE(store.readAll().result.status, HistoryStatus::Missing);
        store.deleteDataWithKey(QStringLiteral("k"));
        // Five calls above reach for the store: the file run, the volume run, two reads and the
        // delete. Five lines are expected, one for each.
        QCOMPARE(TestSupport::logLines(), QStringList(5, QStringLiteral("打开数据库失败！")));
        QVERIFY(!QFile::exists(dbPath()));
    }

    // A damaged store: the run is not recorded, which is logged and returned;
    // reading says unreadable; the file is left as it was.
    void damagedDatabase()
    {
        // The good file from init() is replaced by 8000 bytes of text without a SQLite header.
        // SQLite does not look at the header on open, so the failure appears at the first
        // statement, not as a failed open.
        QFile::remove(dbPath());
        QFile f(dbPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray junk = QByteArray("this is no database ").repeated(400);
        f.write(junk);
        // Flushes the text to disk before the store opens the file. An empty file would count as a
        // valid, empty database.
        f.close();
        DoDataBase &store = DoDataBase::returnDoDataBase();
        const HistoryResult written = HistoryFixtures::recordFileRun(
            {record(QStringLiteral("/a"), QStringLiteral("擦除成功"))});
        QCOMPARE(written.status, HistoryStatus::Corrupt);
        QVERIFY(!written.reason.isEmpty());
        QVERIFY(store.readAll().runs.isEmpty());
        QCOMPARE(store.readAll().result.status, HistoryStatus::Corrupt);
        // One transaction: the first statement that fails ends the run's record.
        const QStringList log = TestSupport::logLines();
        // One write and two reads have failed by now, yet one line is expected: here reads report
        // through their status and add nothing to the log.
        QCOMPARE(log.size(), 1);
        QVERIFY(log[0].startsWith(QStringLiteral("update time : ")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), junk);
    }

    // A store that cannot be written (immutable even for root): the failure is
    // logged and returned, nothing is stored, reading still works.
    void readOnlyDatabase()
    {
        // execute() gives a nonzero value when chattr fails or cannot be started. The append
        // attempt then confirms that the flag really holds, as this test means nothing on a
        // writable file.
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), dbPath()}) != 0
            || QFile(dbPath()).open(QIODevice::Append))
            QSKIP("cannot make the database file immutable here");
        DoDataBase &store = DoDataBase::returnDoDataBase();
        const HistoryResult written = HistoryFixtures::recordFileRun(
            {record(QStringLiteral("/a"), QStringLiteral("擦除成功"))});
        store.deleteDataWithKey(QStringLiteral("k"));
        const HistoryRead read = store.readAll();
        // Results and log are collected first and checked only after the flag is cleared. A failed
        // check returns at once and would leave an immutable file that the next init() could not
        // replace.
        const QStringList log = TestSupport::logLines();
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), dbPath()});
        QVERIFY(!written.ok());
        // The run stops at its first failing statement and logs one line; the delete tries both
        // tables and logs one for each, time before base.
        QCOMPARE(log.size(), 3);
        QVERIFY(log[0].startsWith(QStringLiteral("update time : ")));
        QVERIFY(log[1].startsWith(QStringLiteral("delete time error: ")));
        QVERIFY(log[2].startsWith(QStringLiteral("delete base error: ")));
        QVERIFY(read.result.ok());
        QVERIFY(read.runs.isEmpty());
    }

    // A run is recorded before its work as failed, and completed with the
    // real results; the rows keep the stored format.
    void twoStepRecord()
    {
        DoDataBase &store = DoDataBase::returnDoDataBase();
        RecordedRun run;
        // Two identical rows on purpose: matching by text could not tell them apart, so completion
        // has to go by the row ids kept in the run.
        const QList<HistoryRow> rows{{QStringLiteral("/a"), QStringLiteral("S"), QStringLiteral("擦除失败")},
                                     {QStringLiteral("/a"), QStringLiteral("S"), QStringLiteral("擦除失败")}};
        QVERIFY(store.beginRun(QStringLiteral("WipeFile"), rows, &run).ok());
        QVERIFY(run.isValid());
        // Two ids for three stored rows: the title has none, because it takes no result. mid(1)
        // below drops it for the same reason.
        QCOMPARE(run.rowIds.size(), 2);
        QCOMPARE(store.readAll().runs.value(run.timeKey).mid(1), HistoryRun(rows));
        // Two entries that show as the same text keep results of their own.
        QVERIFY(store.completeRun(run, {QStringLiteral("擦除成功"), QStringLiteral("擦除失败")}).ok());
        // Results are matched by position: the first row turns to success and the second stays
        // failed. The title row is untouched.
        QCOMPARE(table("select Itmes, Result from BaseTable"),
                 (QList<QStringList>{{QStringLiteral("Items"), QStringLiteral("Result")},
                                     {QStringLiteral("/a"), QStringLiteral("擦除成功")},
                                     {QStringLiteral("/a"), QStringLiteral("擦除失败")}}));
        QCOMPARE(table("select Type from TimeBase"), QList<QStringList>{{QStringLiteral("WipeFile")}});
        // The run holds two row ids and this call brings one result, so it must be refused.
        QVERIFY(!store.completeRun(run, {QStringLiteral("擦除成功")}).ok());
    }

    // A store another program holds locked: the run is not recorded and the
    // caller is told it was busy; reading says so too. The wait is one budget
    // for the whole run, so a thousand rows cost no more than one.
    void lockedDatabase()
    {
        sqlite3 *holder = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(dbPath()).constData(), &holder), SQLITE_OK);
        // Takes the lock at once instead of at the first write, and the store's reads are expected
        // to be shut out as well as its writes.
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        // Frees the lock if a check below fails and returns early; otherwise the open transaction
        // would outlive this test and block the following use of the file.
        auto release = qScopeGuard([holder] {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        });
        QList<HistoryRow> many;
        for (int i = 0; i < 1000; ++i)
            many.append({QStringLiteral("/f%1").arg(i), QStringLiteral("S"), QStringLiteral("擦除失败")});
        RecordedRun run;
        const HistoryResult begun = DoDataBase::returnDoDataBase().beginRun(QStringLiteral("WipeFile"), many, &run);
        QCOMPARE(begun.status, HistoryStatus::Busy);
        // A run that was not recorded must leave the handle invalid, so that the caller cannot
        // take it for one to complete.
        QVERIFY(!run.isValid());
        QCOMPARE(DoDataBase::returnDoDataBase().readAll().result.status, HistoryStatus::Busy);
        // The last checks need the lock gone while still inside the function, so it is released by
        // hand. Without the dismissal the guard would close the same connection a second time.
        release.dismiss();
        sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
        // Only telling after the release: under the lock table() could not read and would return
        // an empty list whatever was stored.
        QVERIFY(table("select * from BaseTable").isEmpty());
        QVERIFY(DoDataBase::returnDoDataBase().readAll().result.ok());
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included here, after
// the definition. A QCoreApplication is enough, as no test opens a window.
DRAVONI_TEST_MAIN(TestHistory, QCoreApplication)
#include "tst_history.moc"
