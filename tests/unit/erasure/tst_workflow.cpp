#include "ErasureFixtures.h"
#include "TestSupport.h"

#include "core/dispatch/Dispatch.h"
#include "core/erasure/EraseTexts.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/FileEraserWorkflow.h"
#include "core/erasure/FileList.h"
#include "core/erasure/ShredNames.h"
#include "core/erasure/ShredObserver.h"
#include "core/history/DoDataBase.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/UserDefaults.h"
#include "platform/fakes/FakeServices.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSignalSpy>

#include "core/traces/FileUri.h"
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ErasureFixtures;
using erasure::EntryOutcome;

namespace {

// Takes the run with the greatest time key. Keys are written year first with padded numbers, so
// their text order is their time order. The title row is dropped, which lets callers list only the
// item rows they expect. An empty history gives an empty run.
HistoryRun newestRows()
{
    const HistoryRuns runs = DoDataBase::returnDoDataBase().readAll().runs;
    HistoryRun rows = runs.isEmpty() ? HistoryRun{} : runs.last();
    if (!rows.isEmpty() && rows.first().isTitle())
        rows.removeFirst();
    return rows;
}

// Uses lstat, so a symbolic link counts as itself: a link whose target is gone still exists here.
bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// init() sets this value to "0". It is expected to read "1" after a recorded run and still "0"
// when the record could not be written.
QString marker()
{
    return SettingsFile::value(QStringLiteral("WipeFileHistory")).toString();
}

} // namespace

Q_DECLARE_METATYPE(EntryOutcome)

// The File Eraser's run end to end without a widget: the real engine on real
// files, the real history, fake platform services.
class TestWorkflow : public QObject
{
    Q_OBJECT

    platform::fakes::FakeServices fakes;
    std::unique_ptr<QTemporaryDir> dir;

    // Tests that need their own engine set it on the returned copy. The fakes belong to the test
    // object, so they outlive a workflow that is local to a test function.
    FileEraserWorkflow::Dependencies deps()
    {
        FileEraserWorkflow::Dependencies d;
        d.platform = fakes.services();
        return d;
    }

    // Runs entries to the end and returns the report; progress goes to seen.
    FileEraserReport run(FileEraserWorkflow &workflow, const FileObjList &entries,
                         QList<FileEraserProgress> *seen = nullptr)
    {
        // The spy is attached before start(), so it is in place whenever the end comes.
        QSignalSpy finished(&workflow, &FileEraserWorkflow::finished);
        QObject::connect(&workflow, &FileEraserWorkflow::progress, &workflow, [seen](const FileEraserProgress &p) {
            if (seen)
                seen->append(p);
        });
        // A refused start, like a wait that runs out after 120 seconds, gives a default report,
        // and the caller's own comparisons then have to show the failure.
        if (!workflow.start(entries))
            return {};
        // wait() runs the event loop. The engine works on another thread, so its progress and its
        // end can reach the main thread only while this loop turns.
        if (!finished.wait(120000))
            return {};
        return workflow.lastReport();
    }

    // Goes through FileList as a drop would. Paths are passed as bytes, not as QString, so that a
    // name which is not valid UTF-8 arrives unchanged.
    FileObjList listOf(const QList<QByteArray> &paths)
    {
        FileList list;
        list.addRawPaths(paths, FileList::Source::Drop);
        return list.selectedEntries();
    }

    QByteArray raw(const QString &rel) { return QFile::encodeName(dir->filePath(rel)); }

private Q_SLOTS:
    // QtTest calls this before each test function and again before each data row, so settings,
    // history and files left by one case do not reach the next.
    void init()
    {
        QVERIFY(TestSupport::freshHistoryDatabase());
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 1);
        UserDefaults::setInteger(QStringLiteral("EraserTimesTag"), 0);
        SettingsFile::setValue(QStringLiteral("WipeFileHistory"), QStringLiteral("0"));
        // Assigning a new directory destroys the previous QTemporaryDir, which removes whatever
        // the last test left in it.
        dir = std::make_unique<QTemporaryDir>(TestSupport::homeDir() + QStringLiteral("/wf-XXXXXX"));
        QVERIFY(dir->isValid());
        fakes = {};
    }

    // Items, progress by bytes, outcomes from the engine and the history record.
    void runsItemsAndRecordsResults()
    {
        const QString file = makeFile(dir->filePath(QStringLiteral("a.txt")), 3000);
        QDir().mkpath(dir->filePath(QStringLiteral("d/sub")));
        makeFile(dir->filePath(QStringLiteral("d/x")), 5000);
        makeFile(dir->filePath(QStringLiteral("d/sub/y")), 7000);
        const QString vanishing = makeFile(dir->filePath(QStringLiteral("gone")), 10);
        const FileObjList entries = listOf(
            {raw(QStringLiteral("a.txt")), raw(QStringLiteral("d")), raw(QStringLiteral("gone"))});
        QCOMPARE(entries.size(), 3);
        // Removed by someone else after it was chosen: nothing of it was
        // erased by this run, so it is not "擦除成功".
        QVERIFY(QFile::remove(vanishing));

        FileEraserWorkflow workflow(deps());
        QList<FileEraserProgress> seen;
        bool heldDuringRun = false;
        connect(&workflow, &FileEraserWorkflow::progress, this,
                [&] { heldDuringRun = heldDuringRun || fakes.power.held(); });
        const FileEraserReport report = run(workflow, entries, &seen);

        QCOMPARE(report.entries.size(), 3);
        QCOMPARE(report.results.at(0).outcome, EntryOutcome::Erased);
        QCOMPARE(report.results.at(1).outcome, EntryOutcome::Erased);
        QCOMPARE(report.results.at(1).filesErased, qint64(2));
        QCOMPARE(report.results.at(2).outcome, EntryOutcome::Vanished);
        QCOMPARE(report.entries.at(0).failStr, QStringLiteral("擦除成功"));
        QCOMPARE(report.entries.at(2).failStr, QStringLiteral("擦除失败"));
        QCOMPARE(report.outcome, FileEraseRunOutcome::SomeFailed);
        QVERIFY(!report.permissionDenied);
        QVERIFY(!QFileInfo::exists(file) && !QFileInfo::exists(dir->filePath(QStringLiteral("d"))));

        QVERIFY(!seen.isEmpty());
        // a.txt, d, d/x, d/sub, d/sub/y, gone
        QCOMPARE(seen.last().itemCount, 6);
        double last = 0;
        for (const FileEraserProgress &p : std::as_const(seen)) {
            QVERIFY(p.job.fraction >= last);
            last = p.job.fraction;
        }
        QCOMPARE(last, 1.0);
        QVERIFY(heldDuringRun);
        QVERIFY(!fakes.power.held());

        QVERIFY(report.recorded());
        const QString std0 = EraserStandards::Standard::hmgIs5().name;
        QCOMPARE(newestRows(), (HistoryRun{{file, std0, QStringLiteral("擦除成功")},
                                           {dir->filePath(QStringLiteral("d")), std0, QStringLiteral("擦除成功")},
                                           {vanishing, std0, QStringLiteral("擦除失败")}}));
        QCOMPARE(marker(), QStringLiteral("1"));
        // One item never reached is no verified run, and says why.
        const std::optional<RunReport> r = DoDataBase::returnDoDataBase().readReport(
            DoDataBase::returnDoDataBase().readAll().runs.lastKey());
        QVERIFY(r.has_value());
        QCOMPARE(r->verification, QStringLiteral("partial"));
        QCOMPARE(r->outcome, QStringLiteral("failed"));
        QCOMPARE(r->reason, EraseTexts::outcomeReason(EntryOutcome::Vanished));
        QCOMPARE(r->items[1].size, qint64(5000 + 7000));
        QCOMPARE(r->items[2].outcome, QStringLiteral("failed"));
        QCOMPARE(r->items[2].verification, QStringLiteral("not done"));
        QCOMPARE(r->items[2].passesWritten, 0);
    }

    // The desktop's copies decide the item's result too: a thumbnail that
    // could not be erased makes it "擦除失败" with the thumbnail's path, and
    // what was erased alongside is counted in the run's report.
    void tracesDecideTheResult()
    {
        const QString photo = makeFile(dir->filePath(QStringLiteral("photo.png")), 100);
        const QString kept = makeFile(dir->filePath(QStringLiteral("kept.png")), 100);
        const QString cache = QFile::decodeName(qgetenv("XDG_CACHE_HOME")) + QStringLiteral("/thumbnails");
        const QString elsewhere = dir->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(cache + QStringLiteral("/normal")));
        QVERIFY(QDir().mkpath(elsewhere));
        const auto thumbName = [](const QString &path) {
            return QString::fromLatin1(traces::thumbnailName(traces::fileUri(QFile::encodeName(path))));
        };
        makeFile(cache + QStringLiteral("/normal/") + thumbName(photo), 50);
        // The large folder leads elsewhere: never entered, so kept.png's thumbnail stays there.
        QVERIFY(QFile::link(elsewhere, cache + QStringLiteral("/large")));
        makeFile(elsewhere + QLatin1Char('/') + thumbName(kept), 50);

        FileEraserWorkflow workflow(deps());
        const FileEraserReport report = run(
            workflow, listOf({raw(QStringLiteral("photo.png")), raw(QStringLiteral("kept.png"))}));
        QDir(cache).removeRecursively();
        QCOMPARE(report.traces.size(), 2);
        QCOMPARE(report.entries.at(0).failStr, QStringLiteral("擦除成功"));
        QCOMPARE(report.traces.at(0).thumbnails, 1);
        QCOMPARE(report.results.at(1).outcome, EntryOutcome::Erased);
        QCOMPARE(report.entries.at(1).failStr, QStringLiteral("擦除失败"));
        QCOMPARE(report.outcome, FileEraseRunOutcome::SomeFailed);
        QVERIFY(exists(elsewhere + QLatin1Char('/') + thumbName(kept)));
        const HistoryRuns runs = DoDataBase::returnDoDataBase().readAll().runs;
        QVERIFY(!runs.isEmpty());
        const std::optional<RunReport> stored = DoDataBase::returnDoDataBase().readReport(runs.lastKey());
        QVERIFY(stored.has_value());
        QCOMPARE(stored->items.at(0).traces, (QMap<QString, int>{{QStringLiteral("thumbnails"), 1}}));
        QVERIFY2(stored->items.at(1).reason.contains(elsewhere) || stored->items.at(1).reason.contains(cache),
                 qPrintable(stored->items.at(1).reason));
        QCOMPARE(newestRows().at(1).result, QStringLiteral("擦除失败"));
    }

    // The page shows the run's size before anything is written; every
    // report and the end reach the main thread; the report lists the chosen
    // entries in their order.
    void reportsBeforeWorkAndEndsOnMain()
    {
        QStringList paths;
        QList<QByteArray> chosen;
        for (int i = 0; i < 3; ++i) {
            paths.append(makeFile(dir->filePath(QStringLiteral("f%1").arg(i)), 100));
            chosen.append(raw(QStringLiteral("f%1").arg(i)));
        }
        // These two flags are shared between the engine's thread and the main thread, hence
        // atomic.
        std::atomic<bool> firstSeen{false};
        std::atomic<bool> writing{false};
        // Hold the first write back until the main thread has had the first
        // report, so what it shows is known to precede anything written.
        erasure::setBeforeWriteHook([&](const QByteArray &) {
            // Waits at most 1000 times 10 ms, about ten seconds. If the first report never comes,
            // the write goes ahead and the checks fail instead of the test hanging.
            for (int i = 0; i < 1000 && !firstSeen.load(); ++i)
                QThread::msleep(10);
            writing = true;
        });
        FileEraserWorkflow workflow(deps());
        struct Seen {
            bool onMain;
            bool afterWritingStarted;
            FileEraserProgress progress;
        };
        QList<Seen> seen;
        connect(&workflow, &FileEraserWorkflow::progress, this, [&](const FileEraserProgress &p) {
            // The thread and the writing flag are read at the moment of delivery; read after the
            // run, they would say nothing about the order of events.
            seen.append({dispatch::isMainThread(), writing.load(), p});
            firstSeen = true;
        });
        bool endOnMain = false;
        connect(&workflow, &FileEraserWorkflow::finished, this, [&] { endOnMain = dispatch::isMainThread(); });
        const FileEraserReport report = run(workflow, listOf(chosen));
        // The hook is global and refers to local variables of this test. It is removed before the
        // first check, because a failing check returns at once and would leave the hook pointing
        // at variables that are gone.
        erasure::setBeforeWriteHook({});
        QVERIFY(!seen.isEmpty());
        QVERIFY(!seen.first().afterWritingStarted);
        // The first report already has the full item count while its fraction and its finished
        // items are still zero.
        QCOMPARE(seen.first().progress.job.fraction, 0.0);
        QCOMPARE(seen.first().progress.itemsDone, 0);
        QCOMPARE(seen.first().progress.itemCount, 3);
        for (const Seen &s : std::as_const(seen))
            QVERIFY(s.onMain);
        QVERIFY(endOnMain);
        QCOMPARE(report.outcome, FileEraseRunOutcome::AllErased);
        QCOMPARE(report.entries.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // The three arrays are compared by index: entry i, path i and result i must belong
            // together.
            QCOMPARE(report.entries[i].shownPath, paths[i]);
            QCOMPARE(report.entries[i].failStr, QStringLiteral("擦除成功"));
            QCOMPARE(report.results[i].outcome, EntryOutcome::Erased);
            QVERIFY(!exists(paths[i]));
        }
    }

    // A cancel while the second of five files is written: the first stays
    // erased, the second is not finished and not removed, the three after it
    // are not touched, and each is recorded as it ended. Of the files'
    // thumbnails only the first's goes: the erase of the others had not
    // begun, or was stopped.
    void cancelDuringSecondItem()
    {
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 2);
        UserDefaults::setInteger(QStringLiteral("EraserTimesTag"), 3);
        QStringList paths;
        QList<QByteArray> chosen;
        QStringList thumbs;
        const QString cache = QFile::decodeName(qgetenv("XDG_CACHE_HOME")) + QStringLiteral("/thumbnails");
        const auto cleanUp = qScopeGuard([cache] { QDir(cache).removeRecursively(); });
        QVERIFY(QDir().mkpath(cache + QStringLiteral("/normal")));
        for (int i = 0; i < 5; ++i) {
            paths.append(makeFile(dir->filePath(QStringLiteral("c%1").arg(i)), 100000));
            chosen.append(raw(QStringLiteral("c%1").arg(i)));
            thumbs.append(makeFile(
                cache + QStringLiteral("/normal/")
                    + QString::fromLatin1(traces::thumbnailName(traces::fileUri(QFile::encodeName(paths.last())))),
                50));
        }
        std::atomic<bool> cancelled{false};
        FileEraserWorkflow::Dependencies d = deps();
        d.engine = [&](const QList<QByteArray> &entries, const erasure::EraseOptions &options, const CancelToken &token,
                       const erasure::ProgressCallback &progress) {
            setShredWriteObserver([&](int, long long, const unsigned char *, std::size_t, bool) {
                // A write while the first file is gone and the second still
                // stands is a write of the second.
                if (!cancelled.load() && !exists(paths[0]) && exists(paths[1])) {
                    cancelled = true;
                    token.cancel();
                }
            });
            auto results = erasure::eraseEntries(entries, options, token, progress);
            setShredWriteObserver({});
            return results;
        };
        FileEraserWorkflow workflow(d);
        const FileEraserReport report = run(workflow, listOf(chosen));
        QVERIFY(cancelled.load());
        QCOMPARE(report.outcome, FileEraseRunOutcome::Cancelled);
        QCOMPARE(report.results.size(), 5);
        QCOMPARE(report.results[0].outcome, EntryOutcome::Erased);
        QVERIFY(!exists(paths[0]));
        QCOMPARE(report.results[1].outcome, EntryOutcome::Cancelled);
        QVERIFY(exists(paths[1]));
        for (int i = 2; i < 5; ++i) {
            QCOMPARE(report.results[i].outcome, EntryOutcome::Cancelled);
            QCOMPARE(contents(paths[i]), QByteArray(100000, 'S'));
        }
        QVERIFY(!exists(thumbs[0]));
        for (int i = 1; i < 5; ++i)
            QCOMPARE(contents(thumbs[i]), QByteArray(50, 'S'));
        QCOMPARE(report.traces.at(0).thumbnails, 1);
        const QString std3 = EraserStandards::Standard::gutmannShort().name;
        const QString failed = QStringLiteral("擦除失败");
        QCOMPARE(newestRows(), (HistoryRun{{paths[0], std3, QStringLiteral("擦除成功")},
                                           {paths[1], std3, failed},
                                           {paths[2], std3, failed},
                                           {paths[3], std3, failed},
                                           {paths[4], std3, failed}}));
        // The report's figures are those of the run as it went: every item
        // as large as it was, the passes each one got, the first read back
        // and the others not, the run ended by the cancel.
        const std::optional<RunReport> r = DoDataBase::returnDoDataBase().readReport(
            DoDataBase::returnDoDataBase().readAll().runs.lastKey());
        QVERIFY(r.has_value());
        QCOMPARE(r->outcome, QStringLiteral("cancelled"));
        QCOMPARE(r->reason, EraseTexts::cancelNote());
        QCOMPARE(r->items.size(), 5);
        QCOMPARE(r->passesWritten, 2);
        QCOMPARE(r->verification, QStringLiteral("partial"));
        QCOMPARE(r->items[0].passesWritten, 2);
        QCOMPARE(r->items[0].verification, QStringLiteral("passed"));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(r->items[i].size, qint64(100000));
        // The second was stopped in its passes: never both claimed.
        QVERIFY(r->items[1].passesWritten < 2);
        for (int i = 1; i < 5; ++i) {
            QCOMPARE(r->items[i].outcome, QStringLiteral("cancelled"));
            QCOMPARE(r->items[i].verification, QStringLiteral("not done"));
            if (i > 1)
                QCOMPARE(r->items[i].passesWritten, 0);
        }
    }

    // The screen warns about rights when the engine was refused anywhere in
    // an entry, and only then. The refusal itself, as an unprivileged user,
    // is the engine's test; here the engine's answer is given.
    void permissionRefusalIsReported_data()
    {
        // "outcome" is the answer for the entry itself, "problem" the one for something inside it.
        // Erased in the second column means that no inner problem is added.
        QTest::addColumn<EntryOutcome>("outcome");
        QTest::addColumn<EntryOutcome>("problem");
        QTest::addColumn<bool>("denied");
        QTest::newRow("entry refused") << EntryOutcome::PermissionDenied << EntryOutcome::Erased << true;
        QTest::newRow("file in folder refused") << EntryOutcome::Incomplete << EntryOutcome::PermissionDenied << true;
        QTest::newRow("vanished") << EntryOutcome::Vanished << EntryOutcome::Erased << false;
        QTest::newRow("not a file") << EntryOutcome::Incomplete << EntryOutcome::NotRegularFile << false;
    }

    void permissionRefusalIsReported()
    {
        QFETCH(EntryOutcome, outcome);
        QFETCH(EntryOutcome, problem);
        QFETCH(bool, denied);
        const QString kept = makeFile(dir->filePath(QStringLiteral("kept")), 10, 'K');
        makeFile(dir->filePath(QStringLiteral("other")), 10);
        FileEraserWorkflow::Dependencies d = deps();
        d.engine = [&](const QList<QByteArray> &entries, const erasure::EraseOptions &options, const CancelToken &token,
                       const erasure::ProgressCallback &progress) {
            erasure::EntryResult refused;
            refused.path = entries.first();
            refused.outcome = outcome;
            if (problem != EntryOutcome::Erased) {
                refused.problems.append({entries.first() + "/inner", problem, EACCES, {}});
                refused.problemCount = 1;
            }
            QList<erasure::EntryResult> results{refused};
            results += erasure::eraseEntries(entries.mid(1), options, token, progress);
            return results;
        };
        FileEraserWorkflow workflow(d);
        const FileEraserReport report = run(workflow,
                                            listOf({raw(QStringLiteral("kept")), raw(QStringLiteral("other"))}));
        QCOMPARE(report.permissionDenied, denied);
        QCOMPARE(report.outcome, FileEraseRunOutcome::SomeFailed);
        QCOMPARE(report.entries[0].failStr, QStringLiteral("擦除失败"));
        QCOMPARE(report.entries[1].failStr, QStringLiteral("擦除成功"));
        QCOMPARE(contents(kept), QByteArray(10, 'K'));
    }

    // A cancel inside a large file stops it within a chunk: the file stays
    // (it is not erased), the entries after it are not touched, and the run
    // is recorded as it happened.
    void cancelInsideLargeFile()
    {
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 3);
        UserDefaults::setInteger(QStringLiteral("EraserTimesTag"), 4);
        const QString big = makeFile(dir->filePath(QStringLiteral("big.bin")), 48 << 20);
        const QString after = makeFile(dir->filePath(QStringLiteral("after.txt")), 100);
        FileEraserWorkflow::Dependencies d = deps();
        qint64 doneAtCancel = -1;
        qint64 total = 0;
        d.engine = [&](const QList<QByteArray> &paths, const erasure::EraseOptions &options, const CancelToken &token,
                       const erasure::ProgressCallback &progress) {
            return erasure::eraseEntries(paths, options, token, [&](const erasure::EraseProgress &p) {
                if (doneAtCancel < 0 && p.bytesDone > 0 && p.bytesDone < p.bytesTotal && p.entryIndex == 0) {
                    doneAtCancel = p.bytesDone;
                    total = p.bytesTotal;
                    token.cancel();
                }
                progress(p);
            });
        };
        FileEraserWorkflow workflow(d);
        const FileEraserReport report = run(workflow,
                                            listOf({raw(QStringLiteral("big.bin")), raw(QStringLiteral("after.txt"))}));
        QVERIFY(doneAtCancel > 0);
        QCOMPARE(report.outcome, FileEraseRunOutcome::Cancelled);
        QCOMPARE(report.results.at(0).outcome, EntryOutcome::Cancelled);
        QCOMPARE(report.results.at(1).outcome, EntryOutcome::Cancelled);
        QVERIFY(QFileInfo::exists(big));
        QCOMPARE(contents(after), QByteArray(100, 'S'));
        QVERIFY(report.recorded());
        const QString std4 = EraserStandards::Standard::dod522022M().name;
        QCOMPARE(newestRows(),
                 (HistoryRun{{big, std4, QStringLiteral("擦除失败")}, {after, std4, QStringLiteral("擦除失败")}}));
        Q_UNUSED(total);
    }

    // A history that cannot be written does not stop the erase, and the
    // report says the run was not recorded, and why.
    void historyWriteFailureIsReported_data()
    {
        // "damage" selects what is done to the database file, "status" is the reason the report
        // must give. The enum is stored as int so that it needs no meta-type of its own.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("status");
        QTest::newRow("missing") << "missing" << int(HistoryStatus::Missing);
        QTest::newRow("corrupt") << "corrupt" << int(HistoryStatus::Corrupt);
    }

    void historyWriteFailureIsReported()
    {
        QFETCH(QString, damage);
        QFETCH(int, status);
        const QString db = TestSupport::resourcesDir() + QStringLiteral("/DataBase.db");
        // Both cases start by removing the database that init() made. The corrupt case then puts
        // 8192 bytes of 'x' in its place, which SQLite does not accept as a database.
        QVERIFY(QFile::remove(db));
        if (damage == QLatin1String("corrupt"))
            QVERIFY(!makeFile(db, 8192, 'x').isEmpty());
        const QString file = makeFile(dir->filePath(QStringLiteral("f")), 10);
        FileEraserWorkflow workflow(deps());
        const FileEraserReport report = run(workflow, listOf({raw(QStringLiteral("f"))}));
        // The outcome speaks of the files alone; the failed record is reported separately in
        // report.history.
        QCOMPARE(report.outcome, FileEraseRunOutcome::AllErased);
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(!report.recorded());
        QCOMPARE(int(report.history.status), status);
        QVERIFY(!DoDataBase::statusText(report.history.status).isEmpty());
        // The marker must not claim a history that was never written.
        QCOMPARE(marker(), QStringLiteral("0"));
    }

    // The run is in the history, its entry "擦除失败", before the engine
    // changes anything, also when the history's commit is slow: here another
    // program holds the database for a while, and the record is written
    // while the engine measures. The first write looks at the database
    // without waiting for its lock; before the record is committed it would
    // find the database locked or no row.
    void recordedBeforeTheFirstWrite()
    {
        const QString file = makeFile(dir->filePath(QStringLiteral("f")), 5000);
        const QByteArray db = QFile::encodeName(TestSupport::resourcesDir() + QStringLiteral("/DataBase.db"));
        sqlite3 *holder = nullptr;
        QCOMPARE(sqlite3_open(db.constData(), &holder), SQLITE_OK);
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        auto release = [&holder] {
            if (!holder)
                return;
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            holder = nullptr;
        };
        const auto releaseAtEnd = qScopeGuard(release);
        QTimer::singleShot(300, this, release);
        std::atomic<int> failedRowsAtFirstWrite{-1};
        erasure::setBeforeWriteHook([&](const QByteArray &) {
            if (failedRowsAtFirstWrite.load() >= 0)
                return;
            sqlite3 *reader = nullptr;
            sqlite3_stmt *stmt = nullptr;
            int rows = -2; // the database was locked
            if (sqlite3_open_v2(db.constData(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
                && sqlite3_prepare_v2(reader, "select count(*) from BaseTable where Result = '擦除失败'", -1, &stmt,
                                      nullptr)
                       == SQLITE_OK
                && sqlite3_step(stmt) == SQLITE_ROW)
                rows = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
            sqlite3_close(reader);
            failedRowsAtFirstWrite = rows;
        });
        const auto unhook = qScopeGuard([] { erasure::setBeforeWriteHook({}); });
        FileEraserWorkflow workflow(deps());
        const FileEraserReport report = run(workflow, listOf({raw(QStringLiteral("f"))}));
        QCOMPARE(failedRowsAtFirstWrite.load(), 1);
        QCOMPARE(report.outcome, FileEraseRunOutcome::AllErased);
        QVERIFY(report.recorded());
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(newestRows(), (HistoryRun{{QFile::decodeName(raw(QStringLiteral("f"))), report.standard.name,
                                            QStringLiteral("擦除成功")}}));
    }

    // The record names the standard whose pass count was written, also when
    // the two stored settings disagree.
    void recordsTheStandardCarriedOut_data()
    {
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("name");
        QTest::newRow("agree") << 7 << 6 << EraserStandards::Standard::dodEce().name;
        QTest::newRow("same count, other tag") << 3 << 5 << EraserStandards::Standard::ar38019().name;
        QTest::newRow("one pass under the 35-pass tag") << 1 << 7 << EraserStandards::Standard::hmgIs5().name;
        QTest::newRow("tag out of range") << 2 << 12 << EraserStandards::Standard::gutmannShort().name;
        QTest::newRow("no standard has it: the tag's") << 4 << 4 << EraserStandards::Standard::dod522022M().name;
        QTest::newRow("no standard has it, tag out of range") << 9 << 12 << EraserStandards::Standard::hmgIs5().name;
    }

    void recordsTheStandardCarriedOut()
    {
        QFETCH(int, times);
        QFETCH(int, tag);
        QFETCH(QString, name);
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), times);
        UserDefaults::setInteger(QStringLiteral("EraserTimesTag"), tag);
        // What is written is always a whole standard, never a count that no
        // standard names.
        const EraserStandards::Standard stored = EraserStandards::stored();
        QCOMPARE(stored.passes, EraserStandards::Standard::of(stored.id).passes);
        QCOMPARE(stored.name, EraserStandards::Standard::of(stored.id).name);
        QCOMPARE(EraserStandards::stored().name, name);
        const QString file = makeFile(dir->filePath(QStringLiteral("s")), 10);
        FileEraserWorkflow workflow(deps());
        const FileEraserReport report = run(workflow, listOf({raw(QStringLiteral("s"))}));
        QCOMPARE(report.standard.name, name);
        QCOMPARE(newestRows(), (HistoryRun{{file, name, QStringLiteral("擦除成功")}}));
    }

    // A chosen file that another name outside the choice also reaches keeps
    // its content for that name; the history row says "擦除失败" and the
    // run's report gives the reason, naming (escaped) where it is reached.
    void otherNamesAreNamedInTheReport()
    {
        const QString chosen = makeFile(dir->filePath(QStringLiteral("chosen.txt")), 4000, 'C');
        QVERIFY(QDir().mkpath(dir->filePath(QStringLiteral("elsewhere"))));
        const QByteArray other = raw(QStringLiteral("elsewhere/still\there.txt"));
        QCOMPARE(::link(QFile::encodeName(chosen).constData(), other.constData()), 0);
        FileEraserWorkflow workflow(deps());
        const FileEraserReport report = run(workflow, listOf({QFile::encodeName(chosen)}));
        QCOMPARE(report.results.size(), 1);
        QCOMPARE(report.results.first().outcome, EntryOutcome::OtherNamesKept);
        QVERIFY(!exists(chosen));
        QCOMPARE(QFileInfo(QFile::decodeName(other)).size(), qint64(4000));
        QCOMPARE(newestRows(), (HistoryRun{{chosen, report.standard.name, QStringLiteral("擦除失败")}}));
        const QString key = DoDataBase::returnDoDataBase().readAll().runs.lastKey();
        const std::optional<RunReport> stored = DoDataBase::returnDoDataBase().readReport(key);
        QVERIFY(stored.has_value());
        QCOMPARE(stored->items.size(), 1);
        const QString reason = stored->items.first().reason;
        QVERIFY2(reason.contains(QStringLiteral("另有硬链接")), qPrintable(reason));
        QVERIFY2(reason.contains(EraseTexts::displayPath(other)), qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("still\\there.txt")), qPrintable(reason));
    }

    // A name that is not valid UTF-8 is erased as itself; its look-alike stays.
    void rawNameErasesOnlyItself()
    {
        // The byte ff cannot occur in UTF-8. The second name ends in ef bf bd, the encoding of
        // U+FFFD, which is what a decoder puts in place of such a byte. A path that went through
        // QString on its way to the engine would therefore hit the second file instead of the
        // first.
        const QByteArray odd = raw(QStringLiteral("secret")) + "\xff";
        const QByteArray lookAlike = raw(QStringLiteral("secret")) + "\xef\xbf\xbd";
        for (const QByteArray &p : {odd, lookAlike}) {
            // Made with the system call because it takes the bytes of the name as they are.
            const int fd = ::open(p.constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "marker", 6), ssize_t(6));
            ::close(fd);
        }
        FileEraserWorkflow workflow(deps());
        const FileEraserReport report = run(workflow, listOf({odd}));
        QCOMPARE(report.outcome, FileEraseRunOutcome::AllErased);
        QVERIFY(::access(odd.constData(), F_OK) != 0);
        QVERIFY(::access(lookAlike.constData(), F_OK) == 0);
        // The stored item is the display form, in which the odd byte is spelled out as \xff, so
        // the history can tell the two names apart.
        QCOMPARE(newestRows().first().item, EraseTexts::displayPath(odd));
        QVERIFY(newestRows().first().item.endsWith(QStringLiteral("secret\\xff")));
    }
};

DRAVONI_TEST_MAIN(TestWorkflow, QCoreApplication)
#include "tst_workflow.moc"
