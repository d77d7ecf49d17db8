/*
 * Checks that the report stored beside a run survives the round trip through the SQLite history
 * and through JSON. Each test starts on a fresh copy of the packaged database, sets up rows
 * through the store or with raw SQL, then reads them back through the store's full report, its
 * short glance or its run listing. The run's time key ties the rows of the tables together, so a
 * test has to obtain or insert a run's key before it can ask for that run's report. The cases
 * cover deletion, a store without the report table, older and malformed reports, and time keys
 * that are already taken.
 */
#include "TestSupport.h"

#include "core/history/DoDataBase.h"
#include "core/history/HistoryRunSummary.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <sqlite3.h>

namespace {

QString dbPath()
{
    return TestSupport::resourcesDir() + QStringLiteral("/DataBase.db");
}

// The clean file the package carries, never the build tree's working copy.
void freshDatabase()
{
    // QFile::copy refuses to overwrite, so the database left by the test before has to go first.
    QFile::remove(dbPath());
    // A failed QVERIFY returns from this helper only, but since init() calls it, Qt Test then
    // skips the test function instead of running it on a wrong database.
    QVERIFY(QFile::copy(TestSupport::buildDir() + QStringLiteral("/dist/DataBase.db"), dbPath()));
    // The copy takes over the source's permissions, and a read-only source would make every later
    // write fail.
    QFile::setPermissions(dbPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// Runs one or more statements on a connection of its own, past the store, so tests can build
// states the store would not write itself. False means that the open or one of the statements
// failed; statements before the failing one may already have taken effect.
bool exec(const QByteArray &sql)
{
    sqlite3 *db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(dbPath()).constData(), &db) == SQLITE_OK
                    && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Closed on failure too: sqlite3_open usually hands back a handle even when it fails, and
    // closing a null one does nothing.
    sqlite3_close(db);
    return ok;
}

// Builds the same value at each call, with fixed times instead of the clock, so a test can store
// one copy and compare what it reads with another.
RunReport sampleReport()
{
    RunReport r;
    r.kind = QStringLiteral("WipeVolume");
    r.standardIndex = 6;
    r.standardName = QStringLiteral("DoD 5220.22-M ECE (擦除7次)");
    r.passes = {"0x00", "0xFF", "random", "random", "0x00", "0xFF", "random"};
    r.passesWritten = 7;
    r.verifyRequested = true;
    r.verificationMethod = QStringLiteral("full read-back");
    r.verification = QStringLiteral("passed");
    // Start and end lie 2 min 5 s apart, which gives the 125 seconds the round-trip test expects
    // from durationSeconds().
    r.started = QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0), Qt::UTC);
    r.ended = QDateTime(QDate(2026, 3, 4), QTime(10, 2, 5), Qt::UTC);
    r.host = QStringLiteral("bench-01");
    r.user = QStringLiteral("alice");
    r.organisation = QStringLiteral("示例公司");
    r.operatorName = QStringLiteral("Alice Liddell");
    r.destination = QStringLiteral("回收处理");
    r.toolName = QStringLiteral("Dravoni");
    r.toolVersion = QStringLiteral("1.0.0");
    r.toolBuild = QStringLiteral("abc");
    r.outcome = QStringLiteral("failed");
    r.reason = QStringLiteral("校验失败");
    r.volumeName = QStringLiteral("Stick");
    r.volumeDevice = QStringLiteral("/dev/sdz1");
    r.caveats = {QStringLiteral("闪存设备")};
    // Filled by position, so a field added in the middle of the item's declaration would shift the
    // values after it.
    r.items = {{QStringLiteral("磁盘擦除:Stick"),
                1000000,
                QStringLiteral("擦除失败"),
                QStringLiteral("failed"),
                QStringLiteral("校验失败"),
                QStringLiteral("failed"),
                7,
                {QStringLiteral("注意")}}};
    RunReport::Medium m;
    m.node = QStringLiteral("/dev/sdz1");
    m.disk = QStringLiteral("/dev/sdz");
    m.type = QStringLiteral("USB flash");
    m.vendor = QStringLiteral("ACME");
    m.model = QStringLiteral("Stick 3000");
    m.serial = QStringLiteral("SN-0042");
    // Larger than 32 bits can hold, so a size narrowed on its way through storage would fail the
    // comparison.
    m.size = qint64(31004295168);
    m.interfaceName = QStringLiteral("USB");
    r.media = {m};
    return r;
}

} // namespace

class TestReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { freshDatabase(); }

    // What is stored beside a run comes back whole, and goes with the run.
    void storedReadAndDeletedWithTheRun()
    {
        DoDataBase &store = DoDataBase::returnDoDataBase();
        RecordedRun run;
        // The store picks the time key and hands it back through run; the report, the glance and
        // the deletion below all go by that key.
        QVERIFY(store
                    .writeWipeVolumesOrFree(QStringLiteral("Stick"), QStringLiteral("擦除失败"), false,
                                            QStringLiteral("DoD 5220.22-M ECE (擦除7次)"), &run)
                    .ok());
        QVERIFY(run.isValid());
        QVERIFY(store.storeReport(run.timeKey, sampleReport()).ok());
        HistoryResult read;
        const std::optional<RunReport> back = store.readReport(run.timeKey, &read);
        QVERIFY(read.ok());
        QVERIFY(back.has_value());
        QCOMPARE(*back, sampleReport());
        QCOMPARE(back->durationSeconds(), qint64(125));
        // The listing's glance at it, without decoding the report.
        const QHash<QString, ReportGlance> glances = store.readGlances();
        // The packaged database brings no reports of its own, so the one just stored is the only
        // one.
        QCOMPARE(glances.size(), 1);
        const ReportGlance g = glances.value(run.timeKey);
        QCOMPARE(g.kind, QStringLiteral("WipeVolume"));
        QCOMPARE(g.outcome, QStringLiteral("failed"));
        QCOMPARE(g.reason, QStringLiteral("校验失败"));
        QCOMPARE(g.volumeName, QStringLiteral("Stick"));
        QCOMPARE(g.volumeDevice, QStringLiteral("/dev/sdz1"));
        // The glance carries the number of the run's caveats, not their text.
        QCOMPARE(g.caveats, 1);
        // Deleting by key must clear the run's rows and its report together, so the full report,
        // the listing and the glances are each asked afterwards.
        QVERIFY(store.deleteDataWithKey(run.timeKey).ok());
        QVERIFY(!store.readReport(run.timeKey).has_value());
        QVERIFY(store.readAll().runs.isEmpty());
        QVERIFY(store.readGlances().isEmpty());
    }

    // A store from before reports: the table is added on first use, and its
    // runs have their rows alone.
    void olderStoreHasNoReports()
    {
        // The first BaseTable row holds the column headings and the second the one item; both
        // carry the run's key.
        QVERIFY(exec("DROP TABLE RunReport;"
                     "INSERT INTO TimeBase VALUES ('2025-01-01 10-00-00','WipeFile');"
                     "INSERT INTO BaseTable VALUES ('Items','Erasure Algorithm','Result','2025-01-01 10-00-00');"
                     "INSERT INTO BaseTable VALUES ('/a','s','擦除成功','2025-01-01 10-00-00');"));
        HistoryResult read;
        QVERIFY(!DoDataBase::returnDoDataBase().readReport(QStringLiteral("2025-01-01 10-00-00"), &read).has_value());
        // No report is a normal answer: the optional is empty while the result still says ok,
        // which keeps it apart from a failed read.
        QVERIFY(read.ok());
        QVERIFY(DoDataBase::returnDoDataBase().readGlances(&read).isEmpty());
        QVERIFY(read.ok());
        // Two rows: the headings and the item "/a".
        QCOMPARE(DoDataBase::returnDoDataBase().readAll().runs.value(QStringLiteral("2025-01-01 10-00-00")).size(), 2);
    }

    // What went with an item (the desktop's copies of an erased file) is
    // stored with it and comes back whole (the certificate's test shows it
    // said on the page).
    void itemTracesAreKeptAndShown()
    {
        RunReport r = sampleReport();
        r.kind = QStringLiteral("WipeFile");
        r.media.clear();
        RunReport::Item photo;
        photo.path = QStringLiteral("/home/u/photo.png");
        photo.size = 4096;
        photo.result = QStringLiteral("擦除成功");
        photo.outcome = QStringLiteral("erased");
        RunReport::Item doc;
        doc.path = QStringLiteral("/home/u/doc.txt");
        doc.size = 10;
        doc.result = QStringLiteral("擦除失败");
        doc.outcome = QStringLiteral("failed");
        doc.reason = QStringLiteral("校验失败");
        r.items = {photo, doc};
        // Set on the list's own elements, since the list holds copies and a change to photo or doc
        // would no longer reach it.
        r.items[0].traces = {{QStringLiteral("thumbnails"), 3}, {QStringLiteral("trashCopies"), 1}};
        r.items[1].traces = {{QStringLiteral("recentEntries"), 2}};
        const QJsonObject json = r.toJson();
        // Traces are written as an object from name to count; comparing it here pins the stored
        // form, which the round trip below alone would not.
        QCOMPARE(
            json.value(QStringLiteral("items")).toArray().at(0).toObject().value(QStringLiteral("traces")).toObject(),
            (QJsonObject{{QStringLiteral("thumbnails"), 3}, {QStringLiteral("trashCopies"), 1}}));
        QCOMPARE(RunReport::fromJson(json), r);
    }

    // Reports the first version stored stay readable: a free-space wipe was
    // recorded as "WipeVolume" and a volume wipe named one "device". A report
    // that is no JSON is left out of the glances, not taken for the history's
    // failure.
    void firstVersionReportsStayReadable()
    {
        const QByteArray v1 =
            "{\"kind\":\"WipeVolume\",\"standard\":{\"index\":0,\"name\":\"S\",\"passes\":[\"0x00\"]},"
            "\"passesWritten\":0,"
            "\"verification\":{\"requested\":true,\"result\":\"passed\"},\"started\":\"2026-01-01T10:00:00.000Z\","
            "\"ended\":\"2026-01-01T10:01:00.000Z\",\"durationSeconds\":60,\"host\":\"h\",\"user\":\"u\","
            "\"items\":[{\"path\":\"剩余空间擦除:Stick\",\"size\":12,\"result\":\"擦除成功\"}],"
            "\"device\":{\"node\":\"/dev/sdz1\",\"model\":\"ACME Stick\",\"serial\":\"SN-1\",\"size\":4096}}";
        // Two runs, one with a readable report and one with text that is no JSON, so the glances
        // have something to leave out.
        QVERIFY(exec("INSERT INTO TimeBase VALUES ('2026-01-01 10-00-00','WipeVolume');"
                     "INSERT INTO RunReport VALUES ('2026-01-01 10-00-00','"
                     + v1
                     + "');"
                       "INSERT INTO TimeBase VALUES ('2026-01-02 10-00-00','WipeFile');"
                       "INSERT INTO RunReport VALUES ('2026-01-02 10-00-00','not json');"));
        const std::optional<RunReport> r = DoDataBase::returnDoDataBase().readReport(
            QStringLiteral("2026-01-01 10-00-00"));
        QVERIFY(r.has_value());
        QCOMPARE(r->kind, QStringLiteral("WipeFreeSpace"));
        // The stored text has no such field; reading supplies the value.
        QCOMPARE(r->sanitization, QStringLiteral("Clear"));
        QVERIFY(r->method.isEmpty());
        QCOMPARE(r->media.size(), 1);
        // The old form names a single node, which fills the medium's node, its disk and the
        // report's volume device alike.
        QCOMPARE(r->media.first().node, QStringLiteral("/dev/sdz1"));
        QCOMPARE(r->media.first().disk, QStringLiteral("/dev/sdz1"));
        QCOMPARE(r->media.first().serial, QStringLiteral("SN-1"));
        QCOMPARE(r->media.first().size, qint64(4096));
        QCOMPARE(r->volumeDevice, QStringLiteral("/dev/sdz1"));
        // The old item has no pass count, and -1 keeps "not recorded" apart from a true count of
        // 0.
        QCOMPARE(r->items.first().passesWritten, -1);
        HistoryResult read;
        const QHash<QString, ReportGlance> glances = DoDataBase::returnDoDataBase().readGlances(&read);
        QVERIFY(read.ok());
        QCOMPARE(glances.keys(), QStringList{QStringLiteral("2026-01-01 10-00-00")});
        QCOMPARE(glances.constBegin()->kind, QStringLiteral("WipeFreeSpace"));
        QCOMPARE(glances.constBegin()->volumeDevice, QStringLiteral("/dev/sdz1"));
        // The old report states no outcome, and it stays empty instead of being derived from the
        // item's result.
        QVERIFY(glances.constBegin()->outcome.isEmpty());
    }

    // Runs that start together each take the next free second at once: the
    // seconds from now on that are taken are passed over, the first free one
    // is this run's, and no run waits for the clock.
    void runsTakeTheNextFreeSecond()
    {
        // Read once, so that all keys are offsets from the same second even if the clock moves on
        // during the test.
        const QDateTime now = QDateTime::currentDateTime();
        const auto key = [&now](int ahead) { return DoDataBase::timeKey(now.addSecs(ahead)); };
        QByteArray sql;
        // Seconds 0, 1, 2 and 4 are taken, which leaves a gap at 3. The first run takes 3; the
        // second finds 3 and 4 taken and gets 5. The result holds as long as the first run begins
        // no later than second 3.
        for (int ahead : {0, 1, 2, 4})
            sql += "INSERT INTO TimeBase VALUES ('" + key(ahead).toUtf8() + "','WipeFile');";
        QVERIFY(exec(sql));
        DoDataBase &store = DoDataBase::returnDoDataBase();
        RecordedRun a, b;
        QVERIFY(store
                    .beginRun(QStringLiteral("WipeFile"),
                              {{QStringLiteral("/a"), QStringLiteral("s"), QStringLiteral("擦除失败")}}, &a)
                    .ok());
        QVERIFY(store
                    .beginRun(QStringLiteral("WipeFile"),
                              {{QStringLiteral("/b"), QStringLiteral("s"), QStringLiteral("擦除失败")}}, &b)
                    .ok());
        QCOMPARE(a.timeKey, key(3));
        QCOMPARE(b.timeKey, key(5));
        // Each is its own run: deleting one leaves the other whole.
        QVERIFY(store.deleteDataWithKey(a.timeKey).ok());
        const HistoryRuns runs = store.readAll().runs;
        QVERIFY(!runs.contains(a.timeKey));
        // The headings come first, so the item sits at index 1.
        QCOMPARE(runs.value(b.timeKey).size(), 2);
        QCOMPARE(runs.value(b.timeKey)[1].item, QStringLiteral("/b"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated .moc has to be included
// below, after the definition.
DRAVONI_TEST_MAIN(TestReport, QCoreApplication)
#include "tst_report.moc"
