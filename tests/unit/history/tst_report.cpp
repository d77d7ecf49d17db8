#include "TestSupport.h"

#include "core/history/DoDataBase.h"
#include "core/history/HistoryHtml.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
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
    QFile::remove(dbPath());
    QVERIFY(QFile::copy(TestSupport::buildDir() + QStringLiteral("/dist/DataBase.db"), dbPath()));
    QFile::setPermissions(dbPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

RunReport sampleReport()
{
    RunReport r;
    r.kind = QStringLiteral("WipeVolume");
    r.standardIndex = 6;
    r.standardName = QStringLiteral("DoD 5220.22-M ECE (擦除7次)");
    r.passes = {"0x00", "0xFF", "random", "random", "0x00", "0xFF", "random"};
    r.passesWritten = 7;
    r.verifyRequested = true;
    r.verification = QStringLiteral("passed");
    r.started = QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0), Qt::UTC);
    r.ended = QDateTime(QDate(2026, 3, 4), QTime(10, 2, 5), Qt::UTC);
    r.host = QStringLiteral("bench-01");
    r.user = QStringLiteral("alice");
    // A path that tries to be markup, and one with an ampersand.
    r.items = {{QStringLiteral("磁盘擦除:<script>alert(1)</script>"), 1000000, QStringLiteral("擦除成功"), QString()},
               {QStringLiteral("/media/a&b \"q\""), 12, QStringLiteral("擦除失败"), QStringLiteral("校验失败")}};
    r.hasDevice = true;
    r.device = {QStringLiteral("/dev/sdz1"), QStringLiteral("ACME Stick 3000"), QStringLiteral("SN-0042"),
                qint64(31004295168)};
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
        QVERIFY(store
                    .writeWipeVolumesOrFree(QStringLiteral("Stick"), QStringLiteral("擦除成功"), false,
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
        QVERIFY(store.deleteDataWithKey(run.timeKey).ok());
        QVERIFY(!store.readReport(run.timeKey).has_value());
        QVERIFY(store.readAll().runs.isEmpty());
    }

    // A store from before reports: the table is added on first use, and its
    // runs are exported with their rows alone.
    void olderStoreHasNoReports()
    {
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(dbPath()).constData(), &db), SQLITE_OK);
        QCOMPARE(
            sqlite3_exec(db,
                         "DROP TABLE RunReport;"
                         "INSERT INTO TimeBase VALUES ('2025-01-01 10-00-00','WipeFile');"
                         "INSERT INTO BaseTable VALUES ('Items','Erasure Algorithm','Result','2025-01-01 10-00-00');"
                         "INSERT INTO BaseTable VALUES ('/a','s','擦除成功','2025-01-01 10-00-00');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
        HistoryResult read;
        QVERIFY(!DoDataBase::returnDoDataBase().readReport(QStringLiteral("2025-01-01 10-00-00"), &read).has_value());
        QVERIFY(read.ok());
        const HistoryRun rows = DoDataBase::returnDoDataBase().readAll().runs.value(
            QStringLiteral("2025-01-01 10-00-00"));
        const QString page = HistoryHtml::page(QStringLiteral("2025-01-01 10-00-00"), rows, std::nullopt);
        QVERIFY(page.endsWith(QStringLiteral("</table>     </body>      </html>")));
        QVERIFY(!page.contains(QStringLiteral("擦除报告")));
    }

    // What went with an item (the desktop's copies of an erased file) is
    // stored with it, comes back whole and is said on the page.
    void itemTracesAreKeptAndShown()
    {
        RunReport r = sampleReport();
        r.kind = QStringLiteral("WipeFile");
        r.hasDevice = false;
        r.device = {};
        r.items = {{QStringLiteral("/home/u/photo.png"), 4096, QStringLiteral("擦除成功"), QString()},
                   {QStringLiteral("/home/u/doc.txt"), 10, QStringLiteral("擦除失败"), QStringLiteral("校验失败")}};
        r.items[0].traces = {{QStringLiteral("thumbnails"), 3}, {QStringLiteral("trashCopies"), 1}};
        r.items[1].traces = {{QStringLiteral("recentEntries"), 2}};
        const QJsonObject json = r.toJson();
        QCOMPARE(
            json.value(QStringLiteral("items")).toArray().at(0).toObject().value(QStringLiteral("traces")).toObject(),
            (QJsonObject{{QStringLiteral("thumbnails"), 3}, {QStringLiteral("trashCopies"), 1}}));
        QCOMPARE(RunReport::fromJson(json), r);
        const QString page = HistoryHtml::page(QStringLiteral("2026-03-04 10-00-00"), {}, r);
        QVERIFY(page.contains(QStringLiteral("<td>一并擦除的痕迹：缩略图 3、废纸篓中的旧副本 1</td>")));
        QVERIFY(page.contains(QStringLiteral("<td>校验失败；一并擦除的痕迹：最近使用记录 2</td>")));
    }

    // Every field of the report on the page, escaped as the rows are, and the
    // digest at the foot is the SHA-256 of everything above it.
    void pageCarriesTheReport()
    {
        const HistoryRun rows = {
            {QStringLiteral("Items"), QStringLiteral("Erasure Algorithm"), QStringLiteral("Result")},
            {QStringLiteral("磁盘擦除:Stick"), QStringLiteral("DoD 5220.22-M ECE (擦除7次)"),
             QStringLiteral("擦除成功")}};
        const QString page = HistoryHtml::page(QStringLiteral("2026-03-04 10-00-00"), rows, sampleReport());
        for (const QString &expected :
             {QStringLiteral("<td colspan=\"3\">DoD 5220.22-M ECE (擦除7次)</td>"),
              QStringLiteral("<td colspan=\"3\">7 / 7</td>"),
              QStringLiteral("0x00, 0xFF, random, random, 0x00, 0xFF, random"),
              QStringLiteral("通过（最后一遍绕过缓存读回，与写入的一致）"), QStringLiteral("2026-03-04 10:00:00 UTC"),
              QStringLiteral("2026-03-04 10:02:05 UTC"), QStringLiteral("125 秒"), QStringLiteral("bench-01"),
              QStringLiteral("alice"), QStringLiteral("/dev/sdz1"), QStringLiteral("ACME Stick 3000"),
              QStringLiteral("SN-0042"), QStringLiteral("31004295168 字节"), QStringLiteral("1000000 字节"),
              QStringLiteral("磁盘擦除:&lt;script&gt;alert(1)&lt;/script&gt;"),
              QStringLiteral("/media/a&amp;b &quot;q&quot;"), QStringLiteral("<td>校验失败</td>")}) {
            QVERIFY2(page.contains(expected), qPrintable(expected));
        }
        QVERIFY(!page.contains(QStringLiteral("<script>")));
        const qsizetype foot = page.lastIndexOf(QStringLiteral("<p class=\"digest\">SHA-256: "));
        QVERIFY(foot > 0);
        const QByteArray digest =
            QCryptographicHash::hash(page.left(foot).toUtf8(), QCryptographicHash::Sha256).toHex();
        QCOMPARE(page.mid(foot).section(QLatin1Char(' '), 2, 2).left(64).toLatin1(), digest);
        // Changing one character of the content no longer matches the foot.
        QString altered = page;
        altered.replace(QStringLiteral("SN-0042"), QStringLiteral("SN-0043"));
        QVERIFY(QCryptographicHash::hash(altered.left(foot).toUtf8(), QCryptographicHash::Sha256).toHex() != digest);
    }

    // The command line writes the same run as JSON, with its digest.
    void cliExportsJson()
    {
        DoDataBase &store = DoDataBase::returnDoDataBase();
        RecordedRun run;
        QVERIFY(store
                    .writeWipeVolumesOrFree(QStringLiteral("Stick"), QStringLiteral("擦除成功"), false,
                                            QStringLiteral("DoD 5220.22-M ECE (擦除7次)"), &run)
                    .ok());
        QVERIFY(store.storeReport(run.timeKey, sampleReport()).ok());
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/report-XXXXXX"));
        const QString file = dir.filePath(QStringLiteral("r.json"));
        QProcess cli;
        cli.start(TestSupport::binary(QStringLiteral("dravoni-cli")),
                  {QStringLiteral("history"), QStringLiteral("--resources"), TestSupport::resourcesDir(),
                   QStringLiteral("export"), run.timeKey, file, QStringLiteral("--json")});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(doc.value(QStringLiteral("timeKey")).toString(), run.timeKey);
        QCOMPARE(RunReport::fromJson(doc.value(QStringLiteral("report")).toObject()), sampleReport());
        const QJsonArray rows = doc.value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].toObject().value(QStringLiteral("item")).toString(), QStringLiteral("磁盘擦除:Stick"));
        QCOMPARE(doc.value(QStringLiteral("sha256")).toString(), HistoryHtml::jsonDigest(doc));
        QCOMPARE(doc.value(QStringLiteral("sha256")).toString().size(), 64);
    }

    // Two runs recorded in one second: the second waits for its own key, so
    // each can be deleted without the other.
    void runsInOneSecondGetTheirOwnKeys()
    {
        DoDataBase &store = DoDataBase::returnDoDataBase();
        // Start right after a second begins, so both would fall in it.
        const QTime now = QTime::currentTime();
        QTest::qWait(1000 - now.msec() + 5);
        RecordedRun a, b;
        QVERIFY(store
                    .beginRun(QStringLiteral("WipeFile"),
                              {{QStringLiteral("/a"), QStringLiteral("s"), QStringLiteral("擦除失败")}}, &a)
                    .ok());
        QVERIFY(store
                    .beginRun(QStringLiteral("WipeFile"),
                              {{QStringLiteral("/b"), QStringLiteral("s"), QStringLiteral("擦除失败")}}, &b)
                    .ok());
        QVERIFY(a.timeKey != b.timeKey);
        QVERIFY(b.timeKey > a.timeKey);
        QVERIFY(store.deleteDataWithKey(a.timeKey).ok());
        const HistoryRuns runs = store.readAll().runs;
        QCOMPARE(runs.keys(), QStringList{b.timeKey});
        QCOMPARE(runs.value(b.timeKey).size(), 2);
        QCOMPARE(runs.value(b.timeKey)[1].item, QStringLiteral("/b"));
    }
};

DRAVONI_TEST_MAIN(TestReport, QCoreApplication)
#include "tst_report.moc"
