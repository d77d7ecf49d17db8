// The Wipe Disk workflow over fakes of the disk utility, the volume list, the
// shredder and the fill: which step follows which, what ends a run as failed,
// what the history records, and that no pass report is lost on the way.
#include "TestSupport.h"

#include "core/diskwipe/DiskWipeTexts.h"
#include "core/diskwipe/WipeDiskWorkflow.h"
#include "core/dispatch/Timing.h"
#include "core/erasure/EraserStandards.h"
#include "core/history/DoDataBase.h"
#include "core/settings/PublicUtilities.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

using namespace diskwipe;

namespace {

// What the fakes were asked, and what they answer.
struct Fakes {
    // When false, the fake returns a default ToolResult before sending any chunk, so started stays
    // unset and reformatExit is not looked at.
    bool reformatStarts = true;
    int reformatExit = 0;
    QStringList volumesAfter;       // names mounted from the device after the reformat; empty: no new file system
    bool madeThenFailed = false;    // the tool made the file system, then could not mount it
    QList<QByteArray> entriesAfter; // its top folder
    bool shredSucceeds = true;
    FreeSpaceOutcome fillOutcome = FreeSpaceOutcome::Completed;
    qint64 fillUnreached = 0;  // as a desktop user's fill finds ext4's reserved blocks
    int fillPassesFilled = -1; // passes the fill wrote to their end; -1: all
    bool fillVerified = false;
    CancelToken *cancelDuringReformat = nullptr;
    // Called inside the fake reformat, after the output chunks and before the exit code is filled
    // in, so a test can hold the tool open while it does something on its own thread.
    std::function<void()> duringReformat;

    // The fakes run on the worker thread, so most of what they record below is written under this
    // lock. The tests read it without the lock, which holds only because they do so after the run
    // has finished or was refused.
    std::mutex mutex;
    QStringList reformatArgs;
    QList<QByteArray> shredded;
    QByteArray shredAt;
    QList<FreeSpaceWipeRequest> fills;
    int mounts = 0;
};

// Builds the set of functions the workflow calls in place of the real services. The lambdas
// capture f by reference: a test may still change f after the workflow is built, but f must
// outlive the workflow, so declare Fakes first.
WipeDiskWorkflow::Dependencies fakeDeps(Fakes &f)
{
    WipeDiskWorkflow::Dependencies d;
    d.reformat = [&f](const QStringList &args, const ToolRun::ChunkHandler &onChunk) {
        {
            std::lock_guard lock(f.mutex);
            f.reformatArgs = args;
        }
        ToolResult r;
        if (!f.reformatStarts)
            return r;
        r.started = true;
        onChunk("Started erase on disk\n");
        // This chunk is what makes the workflow ask for a rescan. It is sent after a success and
        // also when the file system was made but not mounted. A plain failure does not send it, so
        // wholeVolume() expects no rescan there.
        if (f.reformatExit == 0 || f.madeThenFailed)
            onChunk("Mounting disk");
        if (f.duringReformat)
            f.duringReformat();
        r.exitCode = f.reformatExit;
        if (r.exitCode != 0)
            r.standardError = "Error: could not erase fake1: target is busy\n";
        return r;
    };
    // The device shows a new file system mounted under the first name
    // after the reformat, or none at all.
    d.refind.waitFor = [&f](const platform::Disks::Condition &holds, int, const std::function<bool()> &) {
        // The condition is tried once against a single made-up snapshot, and the answer comes back
        // at once. The timeout and the stop function are ignored, so a volume that does not come
        // back costs the test no waiting time.
        platform::DiskSnapshot s;
        platform::BlockDevice b;
        b.device = QStringLiteral("/dev/fake1");
        b.hasFileSystem = !f.volumesAfter.isEmpty();
        b.uuid = QStringLiteral("NEW");
        // With madeThenFailed each name adds a null string that is removed again below. For "Data"
        // that leaves a device with a file system and no mount point, which is what sends the
        // workflow on to refind.mount; otherwise the mount point is /media/t/Data.
        for (const QString &name : std::as_const(f.volumesAfter))
            b.mountPoints << (f.madeThenFailed ? QString() : QStringLiteral("/media/t/") + name);
        b.mountPoints.removeAll(QString());
        s.blocks << b;
        return holds(s) ? std::optional<platform::DiskSnapshot>(s) : std::nullopt;
    };
    // Counted so that a test can tell a volume the workflow mounted itself from one that was found
    // already mounted.
    d.refind.mount = [&f](const platform::BlockDevice &, QString *at, QString *) {
        std::lock_guard lock(f.mutex);
        ++f.mounts;
        *at = QStringLiteral("/media/t/") + f.volumesAfter.value(0);
        return true;
    };
    // Listing always works and ignores the mount point. An empty entriesAfter therefore means an
    // empty folder, not a folder that could not be read.
    d.refind.listEntries = [&f](const QByteArray &, const QString &) -> std::optional<QList<QByteArray>> {
        return f.entriesAfter;
    };
    // Records the entries exactly as handed over, so anything the workflow means to leave alone
    // must be dropped before this call. Every entry gets the same outcome, set by shredSucceeds.
    d.shred = [&f](const QByteArray &mp, const QList<QByteArray> &entries, const CancelToken &,
                   const erasure::ProgressCallback &) {
        std::lock_guard lock(f.mutex);
        f.shredAt = mp;
        f.shredded = entries;
        QList<erasure::EntryResult> out;
        for (const QByteArray &e : entries) {
            erasure::EntryResult r;
            r.path = mp + '/' + e;
            r.outcome = f.shredSucceeds ? erasure::EntryOutcome::Erased : erasure::EntryOutcome::Incomplete;
            out << r;
        }
        return out;
    };
    d.fill = [&f](const FreeSpaceWipeRequest &req, const CancelToken &cancel,
                  const FreeSpaceWipe::ProgressCallback &progress) {
        {
            std::lock_guard lock(f.mutex);
            f.fills << req;
        }
        FreeSpaceWipeResult r;
        r.passes = req.standard.passCount();
        // Two reports for each pass, halfway and done, with no pause between them: three passes
        // give six reports in a burst. Passes are reported as done even when the outcome chosen
        // below is a failure.
        for (int pass = 1; pass <= req.standard.passCount(); ++pass) {
            progress({pass, req.standard.passCount(), 50.0, false});
            progress({pass, req.standard.passCount(), 100.0, true});
        }
        // A cancel wins over the outcome the test asked for, but it is looked at only here, after
        // all passes have been reported.
        r.outcome = cancel.isCancelled() ? FreeSpaceOutcome::Cancelled : f.fillOutcome;
        r.unreachedBytes = f.fillUnreached;
        r.verified = f.fillVerified;
        // An arbitrary but recognisable amount; reportSaysWhatTheFillDid() expects to find it
        // again as the size of the report's item.
        r.measuredFree = 123456789;
        for (int pass = 1; pass <= req.standard.passCount(); ++pass) {
            PassReport p;
            p.pass = pass;
            // With fillPassesFilled at 1 and three passes, pass 1 is filled and passes 2 and 3 are
            // not. With -1 the first test is true for every pass.
            p.filled = f.fillPassesFilled < 0 || pass <= f.fillPassesFilled;
            r.passReports << p;
        }
        return r;
    };
    return d;
}

} // namespace

// Most tests set up a Fakes, build a workflow on fakeDeps(), run it to its finished signal and
// then compare three things: what the fakes were asked, the report the workflow kept, and the run
// written to the history database.
class TestWipeWorkflow : public QObject
{
    Q_OBJECT

    WipeDiskReport runWorkflow(WipeDiskWorkflow &w, WipeMode mode, const WipeVolume &v,
                               QList<WipeDiskProgress> *seen = nullptr, int *rescanSignals = nullptr)
    {
        // The spy must exist before start(), or a fast run could finish unseen. Its wait() also
        // runs the event loop that delivers the progress and rescan signals to this thread.
        QSignalSpy finished(&w, &WipeDiskWorkflow::finished);
        // With w as the context object the handlers run on the thread w lives in, which is the
        // test's own, so seen and the rescan counter need no lock.
        QObject::connect(&w, &WipeDiskWorkflow::progress, &w, [seen](const WipeDiskProgress &p) {
            if (seen)
                seen->append(p);
        });
        QObject::connect(&w, &WipeDiskWorkflow::rescanRequested, &w, [rescanSignals]() {
            if (rescanSignals)
                ++*rescanSignals;
        });
        // A refused start and a run that takes more than 30 seconds both give a default report, so
        // the caller's comparisons have to notice it.
        if (!w.start(mode, v))
            return {};
        if (!finished.wait(30000))
            return {};
        // Delivers whatever is still queued behind the finished signal, so seen and the counter
        // are complete when the caller looks at them.
        QCoreApplication::processEvents();
        return w.lastReport();
    }

    // The type comes first here because nearly every caller changes only that, while WipeVolume
    // itself begins with the name. The mount point follows from the name: "Win" gives
    // /media/t/Win.
    static WipeVolume volume(const QString &type, const QString &name = QStringLiteral("Data"))
    {
        return {name,      type,     QStringLiteral("/dev/fake1"), QByteArray("/media/t/") + name.toUtf8(),
                QString(), QString()};
    }

    HistoryRun lastRun()
    {
        // last() is the run with the greatest key. Without any run the result is empty, and
        // callers that use value(1) on it then compare against a default row and fail instead of
        // reading out of range.
        const HistoryRuns runs = DoDataBase::returnDoDataBase().readAll().runs;
        return runs.isEmpty() ? HistoryRun{} : runs.last();
    }

private Q_SLOTS:
    void initTestCase() { Timing::setScale(0); }

    // Qt Test calls this before every test function and again before every data row, so the
    // history starts fresh and lastRun() can only be the run the row has just made.
    void init()
    {
        QVERIFY(TestSupport::freshHistoryDatabase());
        // wholeVolume() chooses no standard itself and yet expects hmgIs5 in the history, so the
        // stored choice has to be put back each time; reportSaysWhatTheFillDid() stores another
        // one.
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 1);
        UserDefaults::setInteger(QStringLiteral("EraserTimesTag"), 0);
        SettingsFile::setWipeVolumeHistory(false);
    }

    void wholeVolume_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("volumesAfter");
        QTest::addColumn<QList<QByteArray>>("entriesAfter");
        QTest::addColumn<bool>("shredOk");
        // The seven columns above set up the volume and the fakes; from here on they are what the
        // run must have done. When fills is 0, againstTotal is not looked at.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QList<QByteArray>>("shredded");
        QTest::addColumn<int>("fills");
        QTest::addColumn<bool>("againstTotal");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("recordedItem");

        const QStringList reformat{"reformat", "/dev/fake1"};
        const QStringList fat32{"eraseVolume", "MS-DOS FAT32", "NEW", "/dev/fake1"};
        using L = QList<QByteArray>;
        // lost+found comes with a new ext4 file system, so it must not count as a leftover:
        // nothing is shredded and the fill follows directly.
        QTest::newRow("reformatted, only the file system's own items")
            << "ext4"
            << "Data" << true << 0 << QStringList{"Data"} << L{"lost+found"} << true << reformat << L{} << 1 << true
            << QString() << "磁盘擦除:Data";
        // A failed reformat says so with the tool's reason; nothing is shredded
        // or filled, and the run is recorded as failed.
        const QString busy = DiskWipeTexts::reformatFailed(
            QStringLiteral("Error: could not erase fake1: target is busy"));
        // The folder is full of entries on purpose. If the workflow went on after exit code 1,
        // a.txt and dir would turn up in the shredded list and the row would fail.
        QTest::newRow("reformat failed: a failure with the tool's reason, nothing shredded or filled")
            << "ext4"
            << "Data" << true << 1 << QStringList{"Data"} << L{"lost+found", "a.txt", ".Trashes", "dir"} << true
            << reformat << L{} << 0 << true << busy << "磁盘擦除:Data";
        // Of the four entries, lost+found and .Trashes are passed over, and a.txt and dir go to
        // the shredder in the order they were listed.
        QTest::newRow("what a reformat left is shredded, then filled")
            << "ext4"
            << "Data" << true << 0 << QStringList{"Data"} << L{"lost+found", "a.txt", ".Trashes", "dir"} << true
            << reformat << L{"a.txt", "dir"} << 1 << true << QString() << "磁盘擦除:Data";
        // The shredder is asked for a.txt and answers Incomplete, so the shredded list is not
        // empty although no fill follows.
        QTest::newRow("a leftover that cannot be shredded stops the run before the fill")
            << "ext4"
            << "Data" << true << 0 << QStringList{"Data"} << L{"a.txt"} << false << reformat << L{"a.txt"} << 0 << true
            << DiskWipeTexts::leftoversRemain() << "磁盘擦除:Data";
        // The -1 has no effect: the fake returns before it reads the exit code.
        QTest::newRow("the reformat cannot be started")
            << "ext4"
            << "Data" << false << -1 << QStringList{"Data"} << L{} << true << reformat << L{} << 0 << true
            << DiskWipeTexts::reformatNotStarted() << "磁盘擦除:Data";
        // No names means a snapshot without a file system, so the wait gives nothing and the run
        // fails after a reformat that did succeed.
        QTest::newRow("the volume does not come back")
            << "ext4"
            << "Data" << true << 0 << QStringList{} << L{} << true << reformat << L{} << 0 << true
            << DiskWipeTexts::reformattedNotFilled(DiskWipeTexts::RefindFailure::NoNewFileSystem) << "磁盘擦除:Data";
        // The volume goes in as "Win" and comes back as "NEW": the fill must get /media/t/NEW
        // while the history keeps "Win". This is also a row where the fill is not measured against
        // the total.
        QTest::newRow("NTFS becomes FAT32 \"NEW\", recorded under its old name")
            << "ntfs"
            << "Win" << true << 0 << QStringList{"NEW"} << L{} << true << fat32 << L{} << 1 << false << QString()
            << "磁盘擦除:Win";
        // The volume already has the name a successful erase would give it. Finding a mounted
        // "NEW" afterwards therefore proves nothing, and only the tool's failure keeps the fill
        // away from the old NTFS volume.
        QTest::newRow("a failed NTFS erase is never filled as if it were FAT32")
            << "ntfs"
            << "NEW" << true << 1 << QStringList{"NEW"} << L{"secret.doc"} << true << fat32 << L{} << 0 << false << busy
            << "磁盘擦除:NEW";
        // Unlike the NTFS row, this one is recorded under the name the volume has after the erase.
        QTest::newRow("exFAT \"Untitled\" comes back as NEWExFAT")
            << "exfat"
            << "Untitled" << true << 0 << QStringList{"NEWExFAT"} << L{} << true
            << QStringList{"eraseVolume", "ExFAT", "NEWExFAT", "/dev/fake1"} << L{} << 1 << true << QString()
            << "磁盘擦除:NEWExFAT";
    }

    void wholeVolume()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(bool, starts);
        QFETCH(int, exitCode);
        QFETCH(QStringList, volumesAfter);
        QFETCH(QList<QByteArray>, entriesAfter);
        QFETCH(bool, shredOk);
        QFETCH(QStringList, arguments);
        QFETCH(QList<QByteArray>, shredded);
        QFETCH(int, fills);
        QFETCH(bool, againstTotal);
        QFETCH(QString, reason);
        QFETCH(QString, recordedItem);

        Fakes f;
        f.reformatStarts = starts;
        f.reformatExit = exitCode;
        f.volumesAfter = volumesAfter;
        f.entriesAfter = entriesAfter;
        f.shredSucceeds = shredOk;
        WipeDiskWorkflow w(fakeDeps(f));
        QList<WipeDiskProgress> seen;
        int rescanSignals = 0;
        const WipeDiskReport r = runWorkflow(w, WipeMode::WholeVolume, volume(type, name), &seen, &rescanSignals);

        QCOMPARE(f.reformatArgs, arguments);
        QCOMPARE(f.shredded, shredded);
        QCOMPARE(f.fills.size(), fills);
        if (fills) {
            QCOMPARE(f.fills.first().measureAgainstTotal, againstTotal);
            // The fill goes to the place where the volume was found again, not to the mount point
            // it had when the run was started.
            QCOMPARE(f.fills.first().mountPoint, QByteArray("/media/t/") + volumesAfter.first().toUtf8());
        }
        QCOMPARE(r.succeeded(), reason.isEmpty());
        QCOMPARE(r.failureReason, reason);
        // The "Mounting disk" chunk asks for a rescan.
        if (starts)
            QCOMPARE(rescanSignals, exitCode == 0 ? 1 : 0);
        // In these rows the new volume, if there is one, is already mounted when it is found, so
        // the workflow has no reason to mount it itself.
        QCOMPARE(f.mounts, 0);
        // The reformat cannot be cancelled; the wait for the volume and the fill can.
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first().stage, WipeStage::Reformat);
        QVERIFY(!seen.first().cancellable);
        for (const WipeDiskProgress &p : std::as_const(seen))
            QCOMPARE(p.cancellable, p.stage == WipeStage::FindVolume || p.stage == WipeStage::Fill);
        if (fills)
            QVERIFY(seen.last().cancellable && seen.last().step == 2 && seen.last().fill.passDone);
        // However fast the steps go, each one the run reached reaches the
        // page, in order, and none it did not reach.
        QList<WipeStage> stages;
        // Several reports of one stage in a row count once. The row with leftovers gives Reformat,
        // FindVolume, ShredLeftovers, Fill; a failed reformat gives Reformat alone.
        for (const WipeDiskProgress &p : std::as_const(seen)) {
            if (stages.isEmpty() || stages.last() != p.stage)
                stages << p.stage;
        }
        QList<WipeStage> expected{WipeStage::Reformat};
        if (starts && exitCode == 0) {
            expected << WipeStage::FindVolume;
            if (!shredded.isEmpty())
                expected << WipeStage::ShredLeftovers;
            if (fills)
                expected << WipeStage::Fill;
        }
        QCOMPARE(stages, expected);

        QVERIFY(r.recorded());
        const HistoryRun run = lastRun();
        // A run of one volume has two entries, and the volume's own row is the one at index 1.
        QCOMPARE(run.size(), 2);
        QCOMPARE(run[1], (HistoryRow{recordedItem, EraserStandards::Standard::hmgIs5().name,
                                     DiskWipeTexts::resultText(r.succeeded())}));
        QVERIFY(WipeDiskWorkflow::hasUnseenHistory());
    }

    void freeSpace_data()
    {
        QTest::addColumn<EraserStandards::Standard>("standard");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("reason");
        QTest::newRow("one pass") << EraserStandards::Standard::hmgIs5() << int(FreeSpaceOutcome::Completed)
                                  << QString();
        QTest::newRow("three passes") << EraserStandards::Standard::dod522022M() << int(FreeSpaceOutcome::Completed)
                                      << QString();
        QTest::newRow("folder cannot be made")
            << EraserStandards::Standard::hmgIs5() << int(FreeSpaceOutcome::FolderUnavailable)
            << DiskWipeTexts::failureReason(FreeSpaceOutcome::FolderUnavailable);
        QTest::newRow("write failed") << EraserStandards::Standard::hmgIs5() << int(FreeSpaceOutcome::WriteFailed)
                                      << DiskWipeTexts::failureReason(FreeSpaceOutcome::WriteFailed);
        // Not a success with a note: the amount and why are the reason.
        QTest::newRow("reserved blocks out of reach")
            << EraserStandards::Standard::hmgIs5() << int(FreeSpaceOutcome::Unreached)
            << DiskWipeTexts::unreachedNote(5000000, false);
    }

    void freeSpace()
    {
        QFETCH(EraserStandards::Standard, standard);
        QFETCH(int, outcome);
        QFETCH(QString, reason);
        Fakes f;
        f.fillOutcome = FreeSpaceOutcome(outcome);
        // Must be the same amount as in the data row's expected note, since the failure reason is
        // compared as a whole text.
        f.fillUnreached = f.fillOutcome == FreeSpaceOutcome::Unreached ? 5000000 : 0;
        WipeDiskWorkflow w(fakeDeps(f));
        w.useStandard(standard.id);
        QList<WipeDiskProgress> seen;
        const WipeDiskReport r = runWorkflow(w, WipeMode::FreeSpace, volume(QStringLiteral("ext4")), &seen);
        const int passes = standard.passCount();
        // Wiping free space leaves the file system in place, so the disk utility must not have
        // been called at all.
        QVERIFY(f.reformatArgs.isEmpty());
        QCOMPARE(f.fills.size(), 1);
        QCOMPARE(f.fills.first().mountPoint, QByteArray("/media/t/Data"));
        QCOMPARE(f.fills.first().standard.passes, standard.passes);
        QCOMPARE(f.fills.first().standard.passCount(), passes);
        QVERIFY(!f.fills.first().measureAgainstTotal);
        QCOMPARE(r.failureReason, reason);
        QCOMPARE(r.succeeded(), reason.isEmpty());
        // Incomplete is kept for space the fill could not reach; a missing folder or a failed
        // write must end with another outcome.
        QCOMPARE(r.outcome == WipeDiskOutcome::Incomplete, f.fillOutcome == FreeSpaceOutcome::Unreached);
        // Empty in the unreached row too, because there the note is already the failure reason and
        // would otherwise be told twice.
        QVERIFY(r.unreachedNote.isEmpty());
        // Reports are coalesced to the newest; the last one always arrives,
        // and the whole run's share never falls and is 1 only at its end.
        QVERIFY(!seen.isEmpty());
        QVERIFY(seen.last().fill.passDone);
        QCOMPARE(seen.last().fill.pass, passes);
        // This holds for the failing rows as well, since the fake reports its last pass as done
        // before it returns the failure.
        QCOMPARE(seen.last().run.fraction, 1.0);
        for (int i = 1; i < seen.size(); ++i) {
            QVERIFY(seen.at(i).run.fraction >= seen.at(i - 1).run.fraction);
            QVERIFY(i == seen.size() - 1 || seen.at(i).run.fraction < 1.0);
        }
        QCOMPARE(lastRun().value(1), (HistoryRow{QStringLiteral("剩余空间擦除:Data"), standard.name,
                                                 DiskWipeTexts::resultText(r.succeeded())}));
    }

    // A cancel while the disk utility works is taken up when it has ended:
    // nothing is shredded or filled afterwards, and the run ends cancelled.
    // The report states what the fill did: the kind of wipe, the passes that
    // wrote the free space to its end (the last one too when its read-back
    // then failed), the verification as it ended, the volume.
    void reportSaysWhatTheFillDid_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("filled");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<int>("passesWritten");
        QTest::addColumn<QString>("verification");
        QTest::addColumn<QString>("runOutcome");
        QTest::newRow("all passes, read back") << int(FreeSpaceOutcome::Completed) << -1 << true << 3 << "passed"
                                               << "erased";
        // The data was written to the end of all three passes and only the read-back differed, so
        // passesWritten stays 3 while the run counts as failed.
        QTest::newRow("the last pass read back otherwise")
            << int(FreeSpaceOutcome::VerifyFailed) << -1 << false << 3 << "failed"
            << "failed";
        // Only pass 1 is marked filled, so passesWritten is 1. No verification took place, which
        // the report calls "not done" and not "failed".
        QTest::newRow("a write failed in the second pass")
            << int(FreeSpaceOutcome::WriteFailed) << 1 << false << 1 << "not done"
            << "failed";
    }
    void reportSaysWhatTheFillDid()
    {
        QFETCH(int, outcome);
        QFETCH(int, filled);
        QFETCH(bool, verified);
        QFETCH(int, passesWritten);
        QFETCH(QString, verification);
        QFETCH(QString, runOutcome);
        // Stored before the workflow is built. useStandard() is not called here, so the run has to
        // take its standard from the settings.
        EraserStandards::store(EraserStandards::StandardId::Dod522022M); // DoD 5220.22-M: three passes
        Fakes f;
        f.fillOutcome = FreeSpaceOutcome(outcome);
        f.fillPassesFilled = filled;
        f.fillVerified = verified;
        WipeDiskWorkflow w(fakeDeps(f));
        w.useStorageWarnings({});
        CertificateInfo who;
        who.organisation = QStringLiteral("示例公司");
        w.useCertificateInfo(who);
        runWorkflow(w, WipeMode::FreeSpace, volume(QStringLiteral("ext4")));
        // The greatest key belongs to the run just made, and its report is read back from the
        // database, so this checks what was saved and not what the workflow holds in memory.
        const std::optional<RunReport> r = DoDataBase::returnDoDataBase().readReport(
            DoDataBase::returnDoDataBase().readAll().runs.lastKey());
        QVERIFY(r.has_value());
        QCOMPARE(r->kind, QStringLiteral("WipeFreeSpace"));
        // The report lists all three passes of the standard even when fewer were written;
        // passesWritten tells how far the fill came.
        QCOMPARE(r->passes.size(), 3);
        QCOMPARE(r->passesWritten, passesWritten);
        QCOMPARE(r->items.first().passesWritten, passesWritten);
        QCOMPARE(r->verification, verification);
        QCOMPARE(r->outcome, runOutcome);
        QCOMPARE(r->volumeName, QStringLiteral("Data"));
        QCOMPARE(r->volumeDevice, QStringLiteral("/dev/fake1"));
        QCOMPARE(r->items.first().size, qint64(123456789));
        QCOMPARE(r->organisation, QStringLiteral("示例公司"));
        QVERIFY(r->reason.isEmpty() == (runOutcome == QLatin1String("erased")));
    }

    void cancelDuringReformat()
    {
        Fakes f;
        f.volumesAfter = {QStringLiteral("Data")};
        // A leftover is there and the reformat succeeds, so a run that ignored the cancel would be
        // seen in the shredded list or in the fills.
        f.entriesAfter = {"a.txt"};
        WipeDiskWorkflow w(fakeDeps(f));
        std::atomic<bool> reached = false;
        // Set after the workflow exists because it needs w; the fake looks it up through its
        // reference to f. It keeps the reformat busy until the cancel has been asked for, so the
        // cancel surely falls inside this step.
        f.duringReformat = [&]() {
            reached = true;
            while (!w.isCancelling())
                QThread::msleep(5);
        };
        QSignalSpy finished(&w, &WipeDiskWorkflow::finished);
        QVERIFY(w.start(WipeMode::WholeVolume, volume(QStringLiteral("ext4"))));
        // Without this wait the cancel could come before the reformat has begun, which would be a
        // different case.
        QTRY_VERIFY(reached.load());
        w.cancel();
        QVERIFY(finished.wait(10000));
        const WipeDiskReport &r = w.lastReport();
        QCOMPARE(r.outcome, WipeDiskOutcome::Cancelled);
        QCOMPARE(r.failureReason, DiskWipeTexts::failureReason(FreeSpaceOutcome::Cancelled));
        QVERIFY(f.shredded.isEmpty());
        QVERIFY(f.fills.isEmpty());
        // A cancelled run is still recorded, with the same result text as a failed one.
        QCOMPARE(lastRun().value(1).result, DiskWipeTexts::resultText(false));
    }

    // A reformat that made the new file system but could not mount it is no
    // failed reformat: the volume is mounted here and filled. When that
    // mount fails too, the run says that the old data is still there and
    // that no pass was written.
    void madeButNotMounted_data()
    {
        QTest::addColumn<bool>("mountWorks");
        QTest::addColumn<QString>("reason");
        QTest::newRow("mounted here, then filled") << true << QString();
        QTest::newRow("cannot be mounted")
            << false << DiskWipeTexts::reformattedNotFilled(DiskWipeTexts::RefindFailure::NotMounted);
    }
    void madeButNotMounted()
    {
        QFETCH(bool, mountWorks);
        QFETCH(QString, reason);
        Fakes f;
        // Exit code 1 together with madeThenFailed: the tool reports "Mounting disk", ends with an
        // error, and the device shows a file system that is mounted nowhere. The exit code alone
        // must not decide the run.
        f.reformatExit = 1;
        f.madeThenFailed = true;
        f.volumesAfter = {QStringLiteral("Data")};
        // A copy, so that mount can be replaced before the workflow takes the functions over.
        WipeDiskWorkflow::Dependencies d = fakeDeps(f);
        if (!mountWorks)
            d.refind.mount = [](const platform::BlockDevice &, QString *, QString *error) {
                *error = QStringLiteral("Not authorized to perform operation");
                return false;
            };
        WipeDiskWorkflow w(d);
        int rescans = 0;
        const WipeDiskReport r = runWorkflow(w, WipeMode::WholeVolume, volume(QStringLiteral("ext4")), nullptr,
                                             &rescans);
        // True in both rows, since the old file system is gone whether or not the new one could be
        // mounted.
        QVERIFY(r.reformatted);
        QCOMPARE(r.failureReason, reason);
        QVERIFY(!r.failureReason.contains(QLatin1String("格式化失败")));
        QCOMPARE(f.fills.size(), mountWorks ? 1 : 0);
        if (mountWorks) {
            QVERIFY(r.succeeded());
            QCOMPARE(f.fills.first().mountPoint, QByteArray("/media/t/Data"));
            // "Mounting disk", then the mount made here.
            QCOMPARE(rescans, 2);
        }
        QCOMPARE(lastRun().value(1).result, DiskWipeTexts::resultText(mountWorks));
    }

    // The wait for the new file system can be cancelled.
    void cancelWhileWaitingForTheVolume()
    {
        Fakes f;
        WipeDiskWorkflow::Dependencies d = fakeDeps(f);
        // Comes back only when stop() says so. If the cancel did not reach the wait, the worker
        // would stay here and finished.wait() below would run into its timeout.
        d.refind.waitFor = [](const platform::Disks::Condition &, int, const std::function<bool()> &stop) {
            while (!stop())
                QThread::msleep(5); // the service's own wait asks stop() at least every 50 ms
            return std::optional<platform::DiskSnapshot>();
        };
        WipeDiskWorkflow w(d);
        QSignalSpy finished(&w, &WipeDiskWorkflow::finished);
        // Cancels from the progress handler as soon as the wait is announced as cancellable, so
        // the cancel cannot hit the reformat before it.
        QObject::connect(&w, &WipeDiskWorkflow::progress, &w, [&w](const WipeDiskProgress &p) {
            if (p.stage == WipeStage::FindVolume && p.cancellable)
                w.cancel();
        });
        QVERIFY(w.start(WipeMode::WholeVolume, volume(QStringLiteral("ext4"))));
        QVERIFY(finished.wait(10000));
        QCOMPARE(w.lastReport().outcome, WipeDiskOutcome::Cancelled);
        // The cancel came after the disk utility had succeeded, and the report has to keep that
        // fact although the run ended as cancelled.
        QVERIFY(w.lastReport().reformatted);
        QVERIFY(f.fills.isEmpty());
    }

    // Destroying the workflow during a run, even before the worker has taken
    // the job up, cancels it and waits: nothing runs on a destroyed object.
    void destroyedWhileRunning()
    {
        // Twenty rounds, since the worker may be at a different point each time. Even rounds wipe
        // the whole volume and odd ones the free space.
        for (int i = 0; i < 20; ++i) {
            Fakes f;
            f.volumesAfter = {QStringLiteral("Data")};
            auto w = std::make_unique<WipeDiskWorkflow>(fakeDeps(f));
            QVERIFY(w->start(i % 2 ? WipeMode::FreeSpace : WipeMode::WholeVolume, volume(QStringLiteral("ext4"))));
            // The destructor must wait for the worker, because f dies at the end of this round and
            // the fakes still point into it.
            w.reset();
        }
    }

    void refusesWhatItCannotWorkOn()
    {
        // One workflow takes all three refusals in turn, so a refused start must also leave it
        // idle, which the last check confirms.
        Fakes f;
        WipeDiskWorkflow w(fakeDeps(f));
        WipeVolume noMount = volume(QStringLiteral("ext4"));
        noMount.mountPoint.clear();
        QVERIFY(!w.start(WipeMode::FreeSpace, noMount));
        // Each mode insists on what it works with: the free space needs a mount point to write to,
        // the whole volume a device to hand to the disk utility.
        WipeVolume noDevice = volume(QStringLiteral("ext4"));
        noDevice.device.clear();
        QVERIFY(!w.start(WipeMode::WholeVolume, noDevice));
        // The running system's volume is never reformatted, whoever asks.
        WipeVolume root = volume(QStringLiteral("ext4"));
        root.mountPoint = "/";
        QVERIFY(!w.start(WipeMode::WholeVolume, root));
        QVERIFY(f.reformatArgs.isEmpty());
        QVERIFY(!w.isRunning());
    }

    // Mount sources that are not device nodes never match a device.
    void canonicalDevice()
    {
        // A source that is no device node gives an empty string, and a roundabout path is
        // resolved, so two spellings of one device compare equal.
        QCOMPARE(WipeDiskWorkflow::canonicalDevice(QStringLiteral("tmpfs")), QString());
        QCOMPARE(WipeDiskWorkflow::canonicalDevice(QStringLiteral("/dev/../dev/null")), QStringLiteral("/dev/null"));
    }
};

// No window is needed, but an application object is: the signals from the worker thread arrive
// through its event loop.
DRAVONI_TEST_MAIN(TestWipeWorkflow, QCoreApplication)
#include "tst_wipeworkflow.moc"
