// The Wipe Disk screen offscreen, over fakes of the volume list and of the
// disk utility, shredder and fill underneath its workflow: both modes through
// to each end page, cancelling, the notices, the selection rules, the step
// indicator, and the navigation lock.
#include "DialogHelpers.h"
#include "StandardListKeys.h"
#include "TestSupport.h"

#include "core/diskwipe/DiskWipeTexts.h"
#include "core/dispatch/Timing.h"
#include "core/erasure/EraseTexts.h"
#include "core/erasure/EraserStandards.h"
#include "core/history/DoDataBase.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/UserDefaults.h"
#include "core/volumes/VolumeNotifier.h"
#include "core/volumes/WatchMountUnmount.h"
#include "ui/diskwipe/StepProgressViewVC.h"
#include "ui/diskwipe/StripedProgressBar.h"
#include "ui/diskwipe/WipeDiskDialogs.h"
#include "ui/diskwipe/WipeDiskViewController.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

using namespace diskwipe;

namespace {

using DialogHelpers::click;
using DialogHelpers::whenDialogOpens;

VolumeObjList volumes(const QList<std::pair<QString, QString>> &nameAndType)
{
    // The n-th entry, counted from 1, gets the device /dev/fakeN, 8 GB in total times n and 3 GB
    // free times n, so that no two volumes and no two sizes can be confused. The second of
    // Machine's volumes is therefore "Stick" on /dev/fake2, mounted at /media/t/Stick, with 16 GB
    // of which 6 GB are free. Tests spell out these device paths.
    VolumeObjList out;
    int n = 1;
    for (const auto &[name, type] : nameAndType) {
        auto v = QSharedPointer<VolumeObj>::create();
        v->volumeName = name;
        v->fileSystem = type;
        v->block.device = QStringLiteral("/dev/fake%1").arg(n);
        v->volumeMountPoint = QStringLiteral("/media/t/") + name;
        v->volumeTotalSizeNum = 8000000000LL * n;
        v->freeSize = 3000000000LL * n;
        v->listing = VolumeObj::Listing::WipeDisk;
        ++n;
        out << v;
    }
    return out;
}

// The machine underneath the workflow.
struct Machine {
    // mutex guards list and filledAt, which a run or a scan may touch away from the test's thread.
    // The atomics are switches and counters that a test changes or reads during a run; systemNames
    // and fillOutcome have no such protection and are to be set before a run starts.
    std::mutex mutex;
    VolumeObjList list = volumes({{QStringLiteral("Data"), QStringLiteral("ext4")},
                                  {QStringLiteral("Stick"), QStringLiteral("MS-DOS FAT32")},
                                  {QStringLiteral("Win"), QStringLiteral("NTFS")}});
    QStringList systemNames{QStringLiteral("Data")};
    FreeSpaceOutcome fillOutcome = FreeSpaceOutcome::Completed;
    std::atomic<bool> holdFill = false; // the fill writes until cancelled
    // Each pass reports 0, 25, 50, 75 and 100 % a little apart, then its end.
    std::atomic<bool> steppedPasses = false;
    // A cancelled pass says its fill reached the full free size, as the real
    // sampler can just before the pass cleans up.
    std::atomic<bool> fullWhenCancelled = false;
    // True from the start of a fill until it is cancelled or let go. Tests wait for it before they
    // press cancel, so that the cancel meets a fill and not the steps ahead of it.
    std::atomic<bool> filling = false;
    std::atomic<int> reformats = 0;
    std::atomic<int> fills = 0;
    std::atomic<int> scans = 0;
    QByteArray filledAt;
};

WipeDiskViewController::Dependencies fakeScreen(Machine &m)
{
    // The functions below keep a reference to m, so the Machine must live longer than the screen
    // and any run it has started. cleanup() and the order of the members in TestWipeDisk see to
    // that.
    WipeDiskViewController::Dependencies d;
    d.scan = [&m]() {
        ++m.scans;
        std::lock_guard lock(m.mutex);
        // Each scan hands out new objects. If it shared those of the list, a test that changes a
        // device or a file system there would also change the volume the screen already holds, and
        // the rescan rules could not be tested.
        VolumeObjList copy;
        for (const auto &v : m.list)
            copy << QSharedPointer<VolumeObj>::create(*v);
        return copy;
    };
    d.isSystemVolume = [&m](const VolumeObj &v) { return m.systemNames.contains(v.volumeName); };
    d.workflow.record = true;
    // The reformat only counts itself and reports success with exit code 0. Finding the volume
    // again is left to refind below.
    d.workflow.reformat = [&m](const QStringList &, const ToolRun::ChunkHandler &chunk) {
        ++m.reformats;
        chunk("Mounting disk");
        ToolResult r;
        r.started = true;
        r.exitCode = 0;
        return r;
    };
    // After the reformat the device carries a new file system, mounted
    // again under the name it came back with.
    d.workflow.refind.waitFor = [&m](const platform::Disks::Condition &holds, int, const std::function<bool()> &) {
        // A snapshot of what the machine shows after the reformat: the same devices with new
        // identifiers, "NEW-Stick" for example. The condition is tried once; if it does not hold,
        // the answer is nullopt right away, as waiting would change nothing. An NTFS volume comes
        // back under another mount point, /media/t/NEW.
        platform::DiskSnapshot s;
        std::lock_guard lock(m.mutex);
        for (const VolumeObjPtr &v : std::as_const(m.list)) {
            platform::BlockDevice b = v->block;
            b.hasFileSystem = true;
            b.uuid = QStringLiteral("NEW-") + v->volumeName;
            b.mountPoints = {v->fileSystem.contains(QLatin1String("NTFS")) ? QStringLiteral("/media/t/NEW")
                                                                           : v->volumeMountPoint};
            s.blocks << b;
        }
        return holds(s) ? std::optional<platform::DiskSnapshot>(s) : std::nullopt;
    };
    d.workflow.refind.mount = [](const platform::BlockDevice &, QString *, QString *) { return false; };
    d.workflow.refind.listEntries = [](const QByteArray &, const QString &) -> std::optional<QList<QByteArray>> {
        return QList<QByteArray>{"lost+found"};
    };
    // The fake volumes are mounted nowhere; they are what the list says.
    d.workflow.mountedFrom = {};
    d.workflow.identify = {};
    d.workflow.shred = [](const QByteArray &, const QList<QByteArray> &, const CancelToken &,
                          const erasure::ProgressCallback &) { return QList<erasure::EntryResult>{}; };
    d.workflow.fill = [&m](const FreeSpaceWipeRequest &req, const CancelToken &cancel,
                           const FreeSpaceWipe::ProgressCallback &progress) {
        // One fill has three stages: a first report, a wait for as long as holdFill is set, and
        // then either the cancelled end or the reports of one pass after another.
        ++m.fills;
        {
            std::lock_guard lock(m.mutex);
            m.filledAt = req.mountPoint;
        }
        FreeSpaceWipeResult r;
        r.passes = req.standard.passCount();
        m.filling = true;
        // 42.5 percent of 1,000,000,000 bytes are 425,000,000; wholeVolumeToSuccess() expects
        // exactly these numbers in the label, as 425.00 MB of 1.00 GB and 42.50%.
        progress({1, req.standard.passCount(), 42.5, false, 1000000000, 425000000});
        // The cancel token is polled too, so a held fill can still be ended by cancel or by
        // cleanup(); otherwise the run would hang for good.
        while (m.holdFill && !cancel.isCancelled())
            QThread::msleep(5);
        m.filling = false;
        if (cancel.isCancelled()) {
            // Reports 100 percent for the first pass after the cancel has been asked for. cancel()
            // uses this late report to show that the page does not take it up.
            if (m.fullWhenCancelled)
                progress({1, req.standard.passCount(), 100.0, false});
            r.outcome = FreeSpaceOutcome::Cancelled;
            return r;
        }
        for (int pass = 1; pass <= req.standard.passCount(); ++pass) {
            // steppedPasses is part of the loop's condition, so without it no step is reported and
            // a pass sends its end alone. With it a pass sends 0, 25, 50, 75 and 100 and then the
            // end, which makes 18 reports for three passes.
            for (int step = 0; m.steppedPasses && step <= 4; ++step) {
                progress({pass, req.standard.passCount(), 25.0 * step, false});
                QThread::msleep(15);
            }
            progress({pass, req.standard.passCount(), 100.0, true});
        }
        r.outcome = m.fillOutcome;
        // Only an Unreached fill leaves bytes behind. freeSpaceFailure_data() builds its expected
        // message from the same 5000000, so the two must be changed together.
        r.unreachedBytes = m.fillOutcome == FreeSpaceOutcome::Unreached ? 5000000 : 0;
        return r;
    };
    return d;
}

bool onPage(QWidget *page)
{
    // Being visible is not enough: a page on its way in or out can be visible too, so it must also
    // stand at the left edge of its parent.
    return page->isVisible() && page->x() == 0;
}

} // namespace

// Each test gets its own Machine and its own screen from init(), so a test may unplug volumes or
// change their types freely. The usual course is to set the switches of the machine, call
// startWipe(), wait for a page with onPage(), and then compare the page, the history and
// lockCalls. What a test leaves running is stopped by cleanup().
class TestWipeDisk : public QObject
{
    Q_OBJECT

    std::unique_ptr<Machine> machine;
    // Declared after machine and so destroyed before it, as its functions refer to the machine.
    std::unique_ptr<WipeDiskViewController> screen;
    // Each call to the navigation lock in order: false when a wipe starts, true when it ends. A
    // full run leaves {false, true}, and a refused start leaves the list empty.
    QList<bool> lockCalls;

    void openScreen()
    {
        screen = std::make_unique<WipeDiskViewController>(fakeScreen(*machine));
        // The screen watches the machine's real mount table, where the system
        // tests running alongside mount and unmount loop volumes all the time.
        // Only the notifications this test sends may bring the rescans it counts.
        qDeleteAll(screen->findChildren<WatchMountUnmount *>());
        screen->setNavigationLock([this](bool enabled) { lockCalls << enabled; });
        screen->show();
        // The first scan has to be in before a test selects a row; entries of the list and rows of
        // the table correspond one to one.
        QTRY_COMPARE(screen->volumeModel()->rowCount(), int(machine->list.size()));
    }

    // Selects row, presses the wipe button and answers the dialog.
    void startWipe(int entry, int row, bool confirm = true)
    {
        // entry 1 is the whole volume and 2 the free space. The dialog's answer is arranged before
        // the click, because the click returns only after the confirmation is closed; so callers
        // can check isBegin() on the next line.
        screen->changeFormatOrFreeSpaceView(entry);
        screen->selectRow(row);
        whenDialogOpens<MakeSureWipeDiskViewController>(
            [confirm](MakeSureWipeDiskViewController *d) { click(confirm ? d->continueButton() : d->cancelButton()); });
        click(screen->wipeButton());
    }

    void save(QWidget *w, const QString &name)
    {
        const QString shots = QString::fromLocal8Bit(qgetenv("DRAVONI_SCREENSHOT_DIR"));
        // Without the variable no picture is taken, and the rest of each test runs the same.
        // processEvents() below lets pending layout and painting happen before the grab.
        if (shots.isEmpty())
            return;
        QDir().mkpath(shots);
        QCoreApplication::processEvents();
        QVERIFY(w->grab().save(shots + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

private Q_SLOTS:
    void initTestCase() { Timing::setScale(0.01); }

    void init()
    {
        QVERIFY(TestSupport::freshHistoryDatabase());
        // These two settings choose the standard: one pass, the one freeSpaceToSuccess() compares
        // with hmgIs5(). cancel() and progressOverAllPasses() put in others, so they are set again
        // before each test.
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 1);
        UserDefaults::setInteger(QStringLiteral("EraserTimesTag"), 0);
        SettingsFile::setWipeVolumeHistory(false);
        machine = std::make_unique<Machine>();
        lockCalls.clear();
        openScreen();
    }

    void cleanup()
    {
        // A run still holds references to the machine, so it is stopped and waited for before the
        // screen goes and before the next init() replaces the machine. cancelledConfirmation()
        // relies on this: it ends with a fill that is held.
        if (screen && screen->hasRunningTask()) {
            bool stopped = false;
            screen->stopRunningTask([&] { stopped = true; });
            QTRY_VERIFY(stopped);
        }
        screen.reset();
    }

    // No row is chosen after the first scan; the chosen volume, not its row,
    // survives a rescan, and a volume that is gone leaves nothing chosen.
    void selectionRules()
    {
        QCOMPARE(screen->selectIndex(), -1);
        QVERIFY(!screen->selectedVolume());
        QVERIFY(!screen->wipeButton()->buttonEnabled());
        screen->selectRow(1);
        QCOMPARE(screen->selectedVolume()->volumeName, QStringLiteral("Stick"));
        QVERIFY(screen->wipeButton()->buttonEnabled());
        const QModelIndex radio = screen->volumeModel()->index(1, WipeDiskVolumeModel::CheckBox);
        QVERIFY(!screen->volumeModel()->data(radio, Qt::DecorationRole).isNull());
        // Each size column says its own number, never one number twice.
        const auto cell = [&](int column) {
            return screen->volumeModel()->data(screen->volumeModel()->index(1, column), Qt::DisplayRole).toString();
        };
        QCOMPARE(cell(WipeDiskVolumeModel::TotalSize), machine->list.at(1)->totalSizeText());
        QCOMPARE(cell(WipeDiskVolumeModel::FreeSize), machine->list.at(1)->freeSizeText());
        QCOMPARE(screen->volumeModel()->headerData(WipeDiskVolumeModel::TotalSize, Qt::Horizontal, Qt::DisplayRole),
                 QVariant(QStringLiteral("总容量")));
        // Free space that cannot be told is "—".
        VolumeObj unknown = *machine->list.at(1);
        unknown.freeSize.reset();
        QCOMPARE(unknown.freeSizeText(), QStringLiteral("—"));

        {
            std::lock_guard lock(machine->mutex);
            machine->list.removeFirst(); // the volume in row 0 is unplugged
        }
        screen->getallVolumes();
        QVERIFY(!screen->wipeButton()->buttonEnabled()); // until the new list shows it
        QTRY_COMPARE(screen->volumeModel()->rowCount(), 2);
        QTRY_VERIFY(screen->wipeButton()->buttonEnabled());
        // Stick was in row 1 and is in row 0 now; had the row been kept instead of the volume, Win
        // would be selected.
        QCOMPARE(screen->selectIndex(), 0);
        QCOMPARE(screen->selectedVolume()->volumeName, QStringLiteral("Stick"));
        QCOMPARE(screen->selectedVolume()->deviceNode(), QStringLiteral("/dev/fake2"));

        {
            std::lock_guard lock(machine->mutex);
            // The stick is unplugged; a look-alike of the same name comes up
            // on another device in its row.
            machine->list.first()->block.device = QStringLiteral("/dev/fake9");
        }
        screen->getallVolumes();
        QTRY_COMPARE(screen->volumeModel()->rowCount(), 2);
        // The row count is 2 before and after, so the line above cannot tell that the new list is
        // in. Name, size and row are the same as before; the device alone, fake9 in place of
        // fake2, ends the selection.
        QTRY_VERIFY(!screen->selectedVolume());
        QCOMPARE(screen->selectIndex(), -1);
        QVERIFY(!screen->wipeButton()->buttonEnabled());
    }

    // A rescan while the confirmation is open that loses the volume: "继续"
    // starts nothing, not even on the volume now in its row.
    void confirmedVolumeGoneStartsNothing()
    {
        screen->changeFormatOrFreeSpaceView(2);
        screen->selectRow(1);
        whenDialogOpens<MakeSureWipeDiskViewController>([this](MakeSureWipeDiskViewController *d) {
            QVERIFY(d->warning()->text().contains(QStringLiteral("/dev/fake2")));
            {
                std::lock_guard lock(machine->mutex);
                machine->list.removeAt(1);
            }
            // The rescan happens while the dialog is still open. With Stick gone, row 1 holds Win,
            // the volume that a start by row number would wipe.
            screen->getallVolumes();
            QTRY_COMPARE(screen->volumeModel()->rowCount(), 2);
            click(d->continueButton());
        });
        click(screen->wipeButton());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // Gives a fill started by mistake time to be counted; a check right after the dialog could
        // pass too early.
        QTest::qWait(50);
        QCOMPARE(int(machine->fills), 0);
        QVERIFY(!screen->hasRunningTask());
        QVERIFY(!screen->wipeButton()->buttonEnabled());
    }

    // A mount or unmount anywhere brings a rescan.
    void volumeNotificationsRescan()
    {
        const int before = machine->scans;
        Q_EMIT VolumeNotifier::instance()->MCVolumeUnmount(QStringLiteral("/media/t/Gone"));
        // The count is awaited before the second notification goes out, so that each of the two
        // has to bring its own rescan. The path need not belong to a volume of the list.
        QTRY_COMPARE(machine->scans.load(), before + 1);
        Q_EMIT VolumeNotifier::instance()->MCVolumeMount(QStringLiteral("/nonexistent-volume"));
        QTRY_COMPARE(machine->scans.load(), before + 2);
        QTRY_COMPARE(screen->volumeModel()->rowCount(), int(machine->list.size()));
    }

    void modeSwitch_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("mode");
        QTest::newRow("磁盘擦除") << 1 << int(WipeDiskViewController::WholeVolumeMode);
        QTest::newRow("剩余空间擦除") << 2 << int(WipeDiskViewController::FreeSpaceMode);
        // 7 is neither of the two entries, and it has to end in a defined mode, the free-space
        // one.
        QTest::newRow("anything else") << 7 << int(WipeDiskViewController::FreeSpaceMode);
    }
    void modeSwitch()
    {
        QFETCH(int, entry);
        QFETCH(int, mode);
        screen->changeFormatOrFreeSpaceView(entry);
        QCOMPARE(screen->mode(), mode);
        QCOMPARE(screen->wipeHardNodeView()->isVisible(), mode == WipeDiskViewController::WholeVolumeMode);
        QCOMPARE(screen->wipeFreeSpaceNodeView()->isVisible(), mode == WipeDiskViewController::FreeSpaceMode);
        QVERIFY(onPage(screen->mainView()));
    }

    void stepIndicator_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("line1");
        QTest::addColumn<bool>("line2");
        QTest::addColumn<QStringList>("images");
        QTest::newRow("1") << 1 << false << false << QStringList{"step_loading", "step", "step"};
        QTest::newRow("2") << 2 << true << false << QStringList{"step_ok", "step_loading", "step"};
        QTest::newRow("3") << 3 << true << true << QStringList{"step_ok", "step_ok", "step_loading"};
    }
    void stepIndicator()
    {
        QFETCH(int, step);
        QFETCH(bool, line1);
        QFETCH(bool, line2);
        QFETCH(QStringList, images);
        StepProgressViewVC v;
        v.setLabelString(QStringLiteral("格式化"), QStringLiteral("擦除数据"), QStringLiteral("完成"));
        v.runProgressStep(step);
        v.runProgressStep(4); // changes nothing
        v.runProgressStep(0);
        QCOMPARE(v.currentStep(), step);
        QCOMPARE(v.lineDone(1), line1);
        QCOMPARE(v.lineDone(2), line2);
        QCOMPARE((QStringList{v.imageName(1), v.imageName(2), v.imageName(3)}), images);
        QCOMPARE(v.label(2), QStringLiteral("擦除数据"));
    }

    // The system-drive notice and the NTFS notice stand instead of a wipe.
    void notices_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("systemNotice");
        // Data, in row 0, is the system volume by its name in systemNames; Win, in row 2, is the
        // NTFS volume. The second refusal belongs to its mode alone: ntfsWholeVolumeConfirms()
        // shows that Win may be wiped as a whole.
        QTest::newRow("whole volume of the system's disk") << 1 << 0 << true;
        QTest::newRow("free space of NTFS") << 2 << 2 << false;
    }
    void notices()
    {
        QFETCH(int, entry);
        QFETCH(int, row);
        QFETCH(bool, systemNotice);
        screen->changeFormatOrFreeSpaceView(entry);
        screen->selectRow(row);
        bool shown = false;
        if (systemNotice) {
            whenDialogOpens<SystemEraserViewController>([&](SystemEraserViewController *d) {
                shown = d->noticeText()->text().contains(QStringLiteral("剩余空间擦除"));
                save(PopupWindow::of(d), QStringLiteral("notice-system"));
                click(d->closeButton());
            });
        } else {
            whenDialogOpens<WipeFreeNtfsViewController>([&](WipeFreeNtfsViewController *d) {
                shown = d->noticeText()->text().contains(QStringLiteral("NTFS"));
                save(PopupWindow::of(d), QStringLiteral("notice-ntfs"));
                click(d->okButton());
            });
        }
        click(screen->wipeButton());
        // The notice was opened and answered inside the click, so shown is already final. The
        // checks that follow make sure nothing has started: no page, no reformat or fill, and no
        // call to the navigation lock.
        QVERIFY(shown);
        QVERIFY(!screen->isBegin());
        QVERIFY(!screen->progressPage()->isVisible());
        QCOMPARE(machine->reformats.load() + machine->fills.load(), 0);
        QVERIFY(lockCalls.isEmpty());
    }

    // Keys pressed while the standard list is open are the list's, in both
    // confirmations: they never start the wipe.
    void standardListTakesTheKeys_data()
    {
        QTest::addColumn<int>("entry");
        QTest::newRow("确认擦除整个磁盘") << 1;
        QTest::newRow("确认擦除剩余空间") << 2;
    }

    void standardListTakesTheKeys()
    {
        QFETCH(int, entry);
        screen->changeFormatOrFreeSpaceView(entry);
        screen->selectRow(1);
        QList<StandardListKeys::Step> steps;
        whenDialogOpens<MakeSureWipeDiskViewController>([&](MakeSureWipeDiskViewController *d) {
            steps = StandardListKeys::walk(d->standardControl(), d->levelLabel(), d->pickerOpener());
            // The walk may have closed the dialog if a key got through to it, so cancel is pressed
            // only when the window is still there.
            if (PopupWindow::of(d) && PopupWindow::of(d)->isVisible())
                click(d->cancelButton());
        });
        click(screen->wipeButton());
        QCOMPARE(steps, StandardListKeys::expectedWalk());
        QVERIFY(!screen->isBegin());
        QCOMPARE(machine->reformats.load() + machine->fills.load(), 0);
    }

    // A whole-volume wipe of an NTFS volume is allowed: it opens the confirmation.
    void ntfsWholeVolumeConfirms()
    {
        bool asked = false;
        screen->changeFormatOrFreeSpaceView(1);
        screen->selectRow(2);
        whenDialogOpens<MakeSureWipeDiskViewController>([&](MakeSureWipeDiskViewController *d) {
            asked = d->isWholeVolume()
                    && d->warning()->text().contains(
                        QStringLiteral("“Win”（/dev/fake3 · /media/t/Win）将被重新格式化"));
            click(d->cancelButton());
        });
        click(screen->wipeButton());
        QVERIFY(asked);
        QVERIFY(!screen->isBegin());
        QCOMPARE(machine->reformats.load(), 0);
    }

    void freeSpaceToSuccess()
    {
        startWipe(2, 1);
        QVERIFY(screen->isBegin());
        QCOMPARE(lockCalls, QList<bool>{false});
        QCOMPARE(screen->standardLabel()->text(), EraserStandards::Standard::hmgIs5().name);
        QCOMPARE(screen->volumeNameLabel()->text(), QStringLiteral("Stick"));
        QCOMPARE(screen->stepProgress()->label(1), QStringLiteral("获取剩余空间"));
        QTRY_VERIFY(onPage(screen->successPage()));
        QCOMPARE(screen->successMessage()->text(), DiskWipeTexts::freeSpaceDone());
        // An overwrite is a Clear, and the page says so.
        QVERIFY(screen->unreachedNote(true)->isVisible());
        QCOMPARE(screen->unreachedNote(true)->text(), EraseTexts::clearLevelNote());
        QCOMPARE(screen->stepProgress()->currentStep(), 3);
        QCOMPARE(lockCalls, (QList<bool>{false, true}));
        QCOMPARE(machine->filledAt, QByteArray("/media/t/Stick"));
        QCOMPARE(screen->historyImageName(), QStringLiteral("ic_history"));
        const HistoryRuns runs = DoDataBase::returnDoDataBase().readAll().runs;
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().value(1).item, QStringLiteral("剩余空间擦除:Stick"));
        QCOMPARE(runs.first().value(1).result, QStringLiteral("擦除成功"));
        save(screen.get(), QStringLiteral("free-success"));

        // The last of the page's image buttons is the one that leads back to the list; a button
        // added behind it would be pressed instead.
        click(qobject_cast<TextImageButton *>(screen->successPage()->findChildren<TextImageButton *>().last()));
        QTRY_VERIFY(!screen->successPage()->isVisible());
        QVERIFY(onPage(screen->mainView()));
        QTRY_COMPARE(screen->volumeModel()->rowCount(), 3);
    }

    void wholeVolumeToSuccess()
    {
        // The held fill keeps the run at step 2, where the button, the label and the list can be
        // checked at leisure. It is let go further down.
        machine->holdFill = true;
        startWipe(1, 1);
        QVERIFY(screen->isBegin());
        QCOMPARE(screen->stepProgress()->label(1), QStringLiteral("格式化"));
        QTRY_VERIFY(machine->filling.load());
        QTRY_COMPARE(screen->stepProgress()->currentStep(), 2);
        QTRY_VERIFY(screen->cancelButton()->buttonEnabled());
        QCOMPARE(screen->roundLabel()->text(),
                 QStringLiteral("第 1 次，共 1 次　已处理 425.00 MB，共 1.00 GB（42.50%）"));
        QCOMPARE(screen->timeLeftLabel()->text(), QStringLiteral("正在估算…"));
        QTRY_VERIFY(onPage(screen->progressPage()));
        save(screen.get(), QStringLiteral("whole-progress"));
        // A rescan during the run keeps the running volume.
        {
            std::lock_guard lock(machine->mutex);
            machine->list.removeAt(1);
        }
        screen->getallVolumes();
        QTRY_COMPARE(screen->volumeModel()->rowCount(), 2);
        // Opposite to selectionRules(): an idle screen drops a volume that is gone, but during a
        // run the volume being wiped stays the selected one, although the list no longer has it.
        QCOMPARE(screen->selectedVolume()->volumeName, QStringLiteral("Stick"));
        machine->holdFill = false;
        QTRY_VERIFY(onPage(screen->successPage()));
        QCOMPARE(screen->successMessage()->text(), DiskWipeTexts::wholeVolumeDone());
        QCOMPARE(machine->reformats.load(), 1);
        QCOMPARE(DoDataBase::returnDoDataBase().readAll().runs.first().value(1).item, QStringLiteral("磁盘擦除:Stick"));
        save(screen.get(), QStringLiteral("whole-success"));
    }

    // A whole-volume wipe of ext4 leaves old inodes readable: it ends in the
    // warning state with that as its text, never under "所有数据均被成功擦除".
    void wholeVolumeWithACaveatEndsInTheWarningState()
    {
        {
            std::lock_guard lock(machine->mutex);
            machine->list.at(1)->fileSystem = QStringLiteral("ext4");
        }
        // The screen from init() has already read the volume as FAT32. It is opened again so that
        // its first scan finds ext4.
        screen.reset();
        openScreen();
        startWipe(1, 1);
        QTRY_VERIFY(onPage(screen->failPage()));
        QCOMPARE(screen->failMark(), QStringLiteral("ic_warning_big"));
        QCOMPARE(screen->failTitle()->text(), QStringLiteral("磁盘已擦除，但请注意"));
        QCOMPARE(screen->failMessage()->text(), DiskWipeTexts::oldInodesNote());
        QVERIFY(!screen->failPage()->findChildren<QLabel *>().isEmpty());
        for (const QLabel *l : screen->failPage()->findChildren<QLabel *>())
            QVERIFY(!l->text().contains(DiskWipeTexts::wholeVolumeDone()));
        QVERIFY(!onPage(screen->successPage()));
        save(screen.get(), QStringLiteral("whole-warning"));
    }

    void freeSpaceFailure_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("mark");
        QTest::newRow("folder unavailable")
            << int(FreeSpaceOutcome::FolderUnavailable) << DiskWipeTexts::failedTitle()
            << DiskWipeTexts::failureReason(FreeSpaceOutcome::FolderUnavailable) << "ic_fail_big";
        // Filled to the end, but bytes stayed out of reach: no completion is
        // claimed, and no red failure either: the warning, with what was left.
        QTest::newRow("reserved blocks out of reach")
            << int(FreeSpaceOutcome::Unreached) << QStringLiteral("剩余空间未能全部擦除")
            << DiskWipeTexts::unreachedNote(5000000, false) << "ic_warning_big";
    }
    void freeSpaceFailure()
    {
        QFETCH(int, outcome);
        QFETCH(QString, title);
        QFETCH(QString, message);
        machine->fillOutcome = FreeSpaceOutcome(outcome);
        startWipe(2, 1);
        QTRY_VERIFY(onPage(screen->failPage()));
        QCOMPARE(screen->failTitle()->text(), title);
        QCOMPARE(screen->failMessage()->text(), message);
        QTEST(screen->failMark(), "mark");
        // A failure reached no level; a warning overwrote what it could reach: Clear.
        QCOMPARE(screen->unreachedNote(false)->isVisible(), QString(QTest::currentDataTag()) != "folder unavailable");
        if (screen->unreachedNote(false)->isVisible())
            QCOMPARE(screen->unreachedNote(false)->text(), EraseTexts::clearLevelNote());
        QVERIFY(screen->stepProgress()->currentStep() != 3);
        QCOMPARE(lockCalls, (QList<bool>{false, true}));
        // The history has no middle state here: the warning is recorded as 擦除失败, just as the real
        // failure is.
        QCOMPARE(DoDataBase::returnDoDataBase().readAll().runs.first().value(1).result, QStringLiteral("擦除失败"));
        save(screen.get(), QStringLiteral("free-failure-%1").arg(outcome));
    }

    void cancel_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("type");
        QTest::newRow("free space") << 2 << QStringLiteral("MS-DOS FAT32");
        QTest::newRow("whole volume") << 1 << QStringLiteral("MS-DOS FAT32");
        // The fill of an ext4 volume comes with a note of what it cannot
        // reach; a cancelled run shows its one note only.
        QTest::newRow("whole volume, ext4") << 1 << QStringLiteral("ext4");
    }
    // A cancelled wipe ends "已取消" with one note that says what the cancel
    // left, and its page never reads 100 %, not even when the pass being
    // cancelled had filled the free space.
    void cancel()
    {
        QFETCH(int, entry);
        QFETCH(QString, type);
        {
            std::lock_guard lock(machine->mutex);
            machine->list.at(1)->fileSystem = type;
        }
        screen.reset();
        openScreen();
        // These settings give three passes, as the labels in progressOverAllPasses() show, so the
        // run is cancelled in the first pass of three.
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 3);
        UserDefaults::setInteger(QStringLiteral("EraserTimesTag"), 4);
        machine->holdFill = true;
        machine->fullWhenCancelled = true;
        startWipe(entry, 1);
        QStringList shown;
        double fullest = 0;
        QTimer watch;
        // The page is sampled every millisecond from the start to the end, since a 100 percent
        // shown for a moment would be gone again when the final page is checked.
        connect(&watch, &QTimer::timeout, this, [&] {
            shown << screen->roundLabel()->text();
            fullest = std::max(fullest, screen->progressBar()->value());
        });
        watch.start(1);
        QTRY_VERIFY(machine->filling.load());
        QTRY_VERIFY(screen->cancelButton()->buttonEnabled());
        QTRY_VERIFY(onPage(screen->progressPage()));
        click(screen->cancelButton());
        QVERIFY(screen->cancelNote()->isVisible());
        QVERIFY(!screen->cancelButton()->buttonEnabled());
        save(screen.get(), QStringLiteral("cancelling-%1-%2").arg(entry).arg(type.left(4)));
        QTRY_VERIFY(onPage(screen->failPage()));
        watch.stop();
        QCOMPARE(screen->failTitle()->text(), DiskWipeTexts::cancelledTitle());
        QCOMPARE(screen->failTitle()->text(), QStringLiteral("已取消"));
        QCOMPARE(screen->failMessage()->text(), DiskWipeTexts::cancelledNote(entry == 1));
        // One note: nothing else is written beside or over it.
        QVERIFY(!screen->unreachedNote(false)->isVisible());
        // Only labels placed directly on the page are looked at. Of those that are visible and
        // have text, the title and the message are the two allowed.
        for (QLabel *label : screen->failPage()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
            if (label != screen->failMessage() && label->isVisible() && !label->text().isEmpty())
                QVERIFY2(label == screen->failTitle(), qPrintable(label->text()));
        }
        // An empty list would let the loop below pass without having checked a single label.
        QVERIFY(!shown.isEmpty());
        for (const QString &text : std::as_const(shown))
            QVERIFY2(!text.contains(QStringLiteral("100%")), qPrintable(text));
        QVERIFY(fullest < 1.0);
        QVERIFY(screen->stepProgress()->currentStep() != 3);
        QCOMPARE(lockCalls, (QList<bool>{false, true}));
        // The history still says the wipe did not succeed.
        QCOMPARE(DoDataBase::returnDoDataBase().readAll().runs.first().value(1).result, QStringLiteral("擦除失败"));
        save(screen.get(), QStringLiteral("cancelled-%1-%2").arg(entry).arg(type.left(4)));
    }

    // Over several passes the bar and the label follow the whole run: they
    // never start again at a pass, the pass is named, and the end is 100 %
    // only once the last pass is done.
    void progressOverAllPasses()
    {
        UserDefaults::setInteger(QStringLiteral("EraserTimes"), 3);
        UserDefaults::setInteger(QStringLiteral("EraserTimesTag"), 4);
        machine->steppedPasses = true;
        startWipe(2, 1);
        QList<double> bar;
        QStringList labels;
        bool shotTaken = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!screen->isBegin())
                return;
            // A sample is kept only when the bar or the label has changed. The test for an empty
            // list comes first, because last() needs an element. Both lists grow together, so the
            // same index belongs to the same moment.
            if (bar.isEmpty() || bar.last() != screen->progressBar()->value()
                || labels.last() != screen->roundLabel()->text()) {
                bar << screen->progressBar()->value();
                labels << screen->roundLabel()->text();
                if (labels.last().contains(QStringLiteral("第 2 次")) && !shotTaken) {
                    shotTaken = true;
                    save(screen.get(), QStringLiteral("progress-pass-2"));
                }
            }
        });
        watch.start(1);
        QTRY_VERIFY_WITH_TIMEOUT(onPage(screen->successPage()), 10000);
        watch.stop();
        // The order proves little with a few values, so more than six samples are required. The
        // steps are 15 ms apart and the timer is set to one millisecond, which leaves room for a
        // slow machine.
        QVERIFY2(bar.size() > 6, qPrintable(labels.join(QLatin1Char('\n'))));
        // Equal neighbours are allowed, as a sample may differ in its label alone; a bar that
        // began again at the second pass would break the order. With three equal shares, a quarter
        // of the second pass is (1 + 0.25) / 3, about 0.42, and not 0.25.
        QVERIFY(std::is_sorted(bar.cbegin(), bar.cend()));
        bool second = false;
        bool third = false;
        for (int i = 0; i < labels.size(); ++i) {
            second = second || labels.at(i).contains(QStringLiteral("第 2 次，共 3 次"));
            third = third || labels.at(i).contains(QStringLiteral("第 3 次，共 3 次"));
            if (labels.at(i).contains(QStringLiteral("100%")))
                QVERIFY2(labels.at(i).contains(QStringLiteral("第 3 次")), qPrintable(labels.at(i)));
        }
        QVERIFY(second && third);
        // Passes in, the bar is past the first pass's share.
        QVERIFY(bar.last() > 2.0 / 3.0);
    }

    // Cancelling the confirmation leaves the list; the next start counts from 0:00:01.
    void cancelledConfirmation()
    {
        startWipe(2, 1, false);
        QVERIFY(!screen->isBegin());
        QVERIFY(onPage(screen->mainView()));
        QCOMPARE(machine->fills.load(), 0);
        // The fill is held so that the run cannot end before the time is read; cleanup() cancels
        // it afterwards.
        machine->holdFill = true;
        startWipe(2, 1);
        QCOMPARE(screen->elapsedLabel()->text(), QStringLiteral("0:00:01"));
    }

    // The whole-volume confirmation offers the device's own purge beside the
    // overwrite; choosing it closes the confirmation and starts no wipe.
    void wholeVolumeConfirmationOffersThePurge()
    {
        const VolumeObjList list = volumes({{QStringLiteral("Stick"), QStringLiteral("ext4")}});
        auto *dialog = new MakeSureWipeDiskViewController(true, *list.first());
        bool chosen = false;
        dialog->offerPurge([&chosen] { chosen = true; });
        dialog->setStorageWarning(QStringLiteral("此位置位于闪存设备上。\n建议：可用设备自带的清除功能擦除整个设备。"));
        QVERIFY(dialog->purgeButton());
        QCOMPARE(dialog->purgeButton()->text(), QStringLiteral("清除（设备自带）"));
        QCOMPARE(dialog->purgeButton()->y(), dialog->cancelButton()->y() + 7);
        save(dialog, QStringLiteral("wipe-confirm-purge"));
        // runModal() does not return until the dialog is closed, so the click is queued ahead of
        // it and is carried out once its event loop runs.
        QTimer::singleShot(0, dialog, [dialog] { dialog->purgeButton()->click(); });
        DialogViewController::runModal(dialog, nullptr);
        QVERIFY(chosen);
        QVERIFY(!screen->hasRunningTask());
    }

    // A desktop user's run cannot overwrite what the file system keeps for
    // the superuser: the free-space confirmation says so before the run, and
    // its buttons stay below the notes.
    void confirmationSaysTheReservedSpace()
    {
        const VolumeObjList list = volumes({{QStringLiteral("Stick"), QStringLiteral("ext4")}});
        auto *dialog = new MakeSureWipeDiskViewController(false, *list.first());
        dialog->setStorageWarning(DiskWipeTexts::reservedBeforeRun(25170000));
        QLabel *note = nullptr;
        // The label is found by its text: 25,170,000 bytes are 25.17 MB in decimal units. The
        // check for null follows before the label is used.
        for (QLabel *l : dialog->findChildren<QLabel *>()) {
            if (l->text().contains(QStringLiteral("25.17 MB")))
                note = l;
        }
        QVERIFY(note);
        QVERIFY(note->text().contains(QStringLiteral("不会被覆盖")));
        QVERIFY(dialog->cancelButton()->y() >= note->geometry().bottom());
        save(dialog, QStringLiteral("confirm-free-reserved"));
        // This dialog is not run and was given no parent, so the test has to delete it itself.
        delete dialog;
    }

    void panelsAndPages()
    {
        // Much of this is for the pictures, but the page checks hold without them: the history and
        // the level page must each come fully into place, and each must be gone again before the
        // test goes on.
        save(screen.get(), QStringLiteral("main-empty-selection"));
        screen->changeFormatOrFreeSpaceView(1);
        screen->selectRow(1);
        save(screen.get(), QStringLiteral("main-whole"));
        screen->changeFormatOrFreeSpaceView(2);
        save(screen.get(), QStringLiteral("main-free"));
        whenDialogOpens<MakeSureWipeDiskViewController>([&](MakeSureWipeDiskViewController *d) {
            save(PopupWindow::of(d), QStringLiteral("confirm-free"));
            click(d->cancelButton());
        });
        click(screen->wipeButton());
        screen->historyButtonAction();
        QTRY_VERIFY(onPage(screen->historyContainer()));
        save(screen.get(), QStringLiteral("history"));
        screen->closeHistoryView();
        QTRY_VERIFY(!screen->historyContainer()->isVisible());
        screen->setButtonAction();
        QTRY_VERIFY(onPage(screen->levelContainer()));
        save(screen.get(), QStringLiteral("level"));
        screen->closeSetEraserLevelView();
        QTRY_VERIFY(!screen->levelContainer()->isVisible());
    }
};

DRAVONI_TEST_MAIN(TestWipeDisk, QApplication)
#include "tst_wipedisk.moc"
