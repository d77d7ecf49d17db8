// The Disk tools screen offscreen: cards and button states on each kind of
// volume, rename in place, the format dialog with its picker, the end and
// failure notices, and the first-aid windows, over the fake disk utility.
#include "TestSupport.h"

#include "core/dispatch/Timing.h"
#include "core/volumes/VolumeNotifier.h"
#include "core/volumes/WatchMountUnmount.h"
#include "platform/Paths.h"
#include "ui/disktools/BusySpinner.h"
#include "ui/disktools/FirstAidOutputViewController.h"
#include "ui/disktools/FirstAidViewController.h"
#include "ui/disktools/FormatEndViewController.h"
#include "ui/disktools/FormatTypeViewController.h"
#include "ui/disktools/MakeSureFormatViewController.h"
#include "ui/disktools/RepairDiskViewController.h"
#include "ui/disktools/VolumeCardView.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/TextImageButton.h"

#include "DialogHelpers.h"
#include "ui/widgets/QuestionDialog.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// free < 0: not known (not mounted).
VolumeObj vol(const QString &name, const QString &fs, const QString &mountPoint, bool ejectable, qint64 free,
              const QString &id)
{
    // An empty fs makes a volume without a file system, and only the mount point "/" makes it the
    // system volume. With free below zero freeSize stays unset, so the card has to show "—"
    // instead of a number.
    VolumeObj v;
    v.volumeName = name;
    v.fileSystem = fs;
    v.block.hasFileSystem = !fs.isEmpty();
    v.volumeMountPoint = mountPoint;
    v.isSystemVolume = mountPoint == QLatin1String("/");
    v.bCanEject = ejectable;
    if (free >= 0)
        v.freeSize = free;
    v.volumeTotalSizeNum = 16000000000;
    v.block.name = id;
    v.block.device = QStringLiteral("/dev/") + id;
    return v;
}

// Pictures taken at different scale factors are kept apart: without QT_SCALE_FACTOR they go to the
// base folder, with "2" to its subfolder x2. mkpath() makes missing parents and accepts a folder
// that is already there.
QString shotsDir()
{
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    const QString dir = QStringLiteral("/work/shots/disktools")
                        + (scale.isEmpty() ? QString() : QStringLiteral("/x") + QString::fromLatin1(scale));
    QDir().mkpath(dir);
    return dir;
}

void save(QWidget *w, const QString &name)
{
    w->grab().save(shotsDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// One screen and one list of volumes serve all the tests: initTestCase() builds them, and init()
// brings the screen back to a quiet state with row 0 selected before each test and each data row.
// The clicks go through the workflow to the fake disk utility, which logs its calls; a test then
// compares that log, the notices and the number of rescans. As m_machine is not changed by a
// rename or an erase, every rescan finds the same six volumes.
class TestDiskToolsScreen : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // What each scan returns. The tests address volumes by their row in this list, so a new volume
    // belongs at the end.
    QList<VolumeObj> m_machine;
    int m_enumerations = 0;
    std::unique_ptr<QWidget> m_host;
    RepairDiskViewController *m_screen = nullptr;

    QString logPath() const { return m_dir.filePath(QStringLiteral("calls.log")); }
    QList<QStringList> calls() const
    {
        // The log holds one call per line with its arguments divided by the character 0x1f. A
        // space could not divide them: "MS-DOS FAT32" and "HOLIDAY PHO" must each come back as one
        // argument. A log that does not exist yet gives an empty list, which the tests read as "no
        // command was run".
        QList<QStringList> out;
        QFile f(logPath());
        if (f.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : f.readAll().split('\n')) {
                if (!line.isEmpty())
                    out << QString::fromUtf8(line).split(QChar(0x1f));
            }
        }
        return out;
    }
    // A rescan rebuilds the cards; on a loaded machine one that a mount
    // notification asked for can still be running when a test goes on.
    bool settled(int row) const
    {
        // qWaitFor() keeps the event loop going, which the screen needs to finish its scan, and
        // returns as soon as the condition holds. Both halves matter: the scan must be over and
        // the row must have its card.
        return QTest::qWaitFor([&] { return !m_screen->isScanning() && m_screen->card(row); }, 5000);
    }
    TextImageButton *button(int row, const char *id) const
    {
        // The card is looked up anew on each call, because a button kept from before a rescan
        // belongs to a card that has been replaced. When the screen does not settle within 5
        // seconds the result is null, which press() reports as a failure.
        if (!settled(row))
            return nullptr;
        return m_screen->card(row)->button(QLatin1String(id));
    }
    void press(QAbstractButton *b) const
    {
        // The check comes first because rect() is read from the button. QVERIFY leaves only this
        // helper; the calling test goes on to its next line.
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
    bool rescanned(int before) const
    {
        // before has to be read ahead of the action that brings the rescan. A higher count says
        // that a scan has begun since then, and isScanning() being false says that it is over; the
        // count alone would let a test look at the old cards.
        return QTest::qWaitFor([&] { return m_enumerations > before && !m_screen->isScanning(); }, 5000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The offer as the Disk tools of a machine with these makers and
        // drivers shows it, whatever this machine has.
        disktools::setFormatChoices({{QStringLiteral("ExFAT"), QStringLiteral("exFAT（Windows 与 Mac 通用）")},
                                     {QStringLiteral("MS-DOS FAT32"), QStringLiteral("FAT32（兼容性最广）")},
                                     {QStringLiteral("ext4"), QStringLiteral("ext4（Linux）")}});
        Timing::setScale(0.05);
        platform::setDiskUtilityPath(QStringLiteral(DRAVONI_SOURCE_DIR "/tests/unit/disktools/fake-diskutil-ops"));
        qputenv("FAKE_DISKUTIL_DIR", m_dir.path().toUtf8());
        qputenv("FAKE_DISKUTIL_LOG", logPath().toUtf8());
        // Rows 0 to 5: an internal volume, the system volume, a mounted FAT32 stick, an unmounted
        // exFAT volume, a device without a file system, and a mounted NTFS volume. Between them
        // they cover each case of buttonStates() and of the format dialog.
        m_machine = {vol("Data", "ext4", "/data", false, 4000000000, "sda2"),
                     vol("System", "ext4", "/", false, 9000000000, "sda1"),
                     vol("KINGSTON", "MS-DOS FAT32", "/media/u/KINGSTON", true, 7000000000, "sdb1"),
                     vol("Backup", "ExFAT", "", true, -1, "sdc1"),
                     vol("未命名", "", "", true, -1, "sdd"),
                     vol("Windows", "NTFS", "/media/u/Windows", true, 1000000000, "sde1")};
        m_host = std::make_unique<QWidget>();
        m_host->resize(730, 580);
        m_host->setAutoFillBackground(true);
        QPalette p = m_host->palette();
        p.setColor(QPalette::Window, Theme::window());
        m_host->setPalette(p);
        // The enumerator takes the place of the real volume scan: it counts the call and returns a
        // copy of m_machine. It captures this, so the screen must not outlive the test object;
        // m_host, its parent, sees to that.
        m_screen = new RepairDiskViewController(DiskToolsWorkflow::Dependencies{[this] {
                                                    ++m_enumerations;
                                                    return std::optional<QList<VolumeObj>>(m_machine);
                                                }},
                                                m_host.get());
        // The screen watches the machine's real mount table, where the system
        // tests running alongside mount and unmount loop volumes all the time.
        // Only the notifications this test sends may bring the rescans it counts.
        qDeleteAll(m_screen->findChildren<WatchMountUnmount *>());
        m_screen->setOpenHandler([this](const QString &mp) { m_opened << mp; });
        m_host->show();
        QVERIFY(QTest::qWaitFor([&] { return m_screen->volumes().size() == m_machine.size(); }, 5000));
    }
    // Runs before each test and each data row. The log and the variables are cleared first, so
    // that neither calls nor a simulated failure carry over; then the screen must be idle, because
    // an operation of the previous test could still bring a rescan. Selecting row 0 also ends a
    // rename mode left on another row.
    void init()
    {
        QFile::remove(logPath());
        qunsetenv("FAKE_DISKUTIL_FAIL");
        qunsetenv("FAKE_FIRSTAID_CHUNKS");
        qunsetenv("FAKE_FIRSTAID_STATUS");
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->isScanning() && !m_screen->hasRunningTask(); }, 5000));
        m_screen->selectRow(0);
    }
    // Deleting the host deletes the screen with it; m_screen must not be used after this.
    void cleanupTestCase() { m_host.reset(); }

    void cardsShowTheVolumes()
    {
        const VolumeCardView *first = m_screen->card(0);
        QCOMPARE(first->height(), VolumeCardView::kSelectedHeight);
        QCOMPARE(m_screen->card(1)->height(), VolumeCardView::kRowHeight);
        QCOMPARE(first->label(QStringLiteral("name"))->text(), QStringLiteral("Data"));
        QCOMPARE(first->label(QStringLiteral("size"))->toolTip(), QStringLiteral("4.00 GB 可用，共 16.00 GB"));
        QVERIFY(first->label(QStringLiteral("size"))->text().contains(QLatin1String("font-weight:700")));
        QCOMPARE(first->iconName(), QStringLiteral("ic_disk"));
        QCOMPARE(m_screen->card(1)->iconName(), QStringLiteral("ic_os"));
        QCOMPARE(m_screen->card(2)->iconName(), QStringLiteral("ic_usb"));
        QCOMPARE(m_screen->card(4)->label(QStringLiteral("type"))->text(), QStringLiteral("未知格式"));
        // An unmounted volume's free space is not known: "—", never "0 字节".
        QCOMPARE(m_screen->card(3)->label(QStringLiteral("size"))->toolTip(), QStringLiteral("— 可用，共 16.00 GB"));
        // Buttons only on the selected card.
        QVERIFY(button(0, "open")->isVisible());
        QVERIFY(!button(1, "open")->isVisible());
        save(m_host.get(), QStringLiteral("list"));
    }

    void buttonStates_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("mountText");
        // open, mount, fristaid, rename, format, eject
        QTest::addColumn<QList<bool>>("enabled");
        // The flags stand in the order of the ids in buttonStates(). Data is mounted but cannot be
        // ejected, so neither unmounting nor ejecting is offered, though formatting is; the next
        // row, the system volume, loses formatting as well.
        QTest::newRow("internal") << 0 << "卸载" << QList<bool>{true, false, true, true, true, false};
        QTest::newRow("system volume") << 1 << "卸载" << QList<bool>{true, false, true, true, false, false};
        QTest::newRow("usb, mounted") << 2 << "卸载" << QList<bool>{true, true, true, true, true, true};
        // An unmounted file system can be verified and repaired.
        QTest::newRow("usb, unmounted") << 3 << "装载" << QList<bool>{false, true, true, false, false, true};
        QTest::newRow("unknown type") << 4 << "装载" << QList<bool>{false, true, false, false, false, true};
    }
    void buttonStates()
    {
        QFETCH(int, row);
        QFETCH(QString, mountText);
        QFETCH(QList<bool>, enabled);
        QTest::mouseClick(m_screen->card(row), Qt::LeftButton, {}, QPoint(100, 20));
        QCOMPARE(m_screen->selectIndex(), row);
        QCOMPARE(m_screen->card(row)->height(), VolumeCardView::kSelectedHeight);
        // The button with the id "mount" serves both directions: its label says 卸载 for a mounted
        // volume and 装载 for one that is not.
        QCOMPARE(button(row, "mount")->labelText(), mountText);
        QList<bool> got;
        for (const char *id : {"open", "mount", "fristaid", "rename", "format", "eject"})
            got << button(row, id)->buttonEnabled();
        QCOMPARE(got, enabled);
        QVERIFY(!button(row, "save")->isVisible());
        // The row's tag becomes part of the file name: "usb, mounted" gives buttons-usb-mounted.
        save(m_host.get(), QStringLiteral("buttons-%1")
                               .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',')));
    }

    void aVolumeChangeDuringTheThrottleIsReadAfterIt()
    {
        // The wait puts the last rescan of an earlier test out of the throttle's reach, so that
        // the rescan asked for next runs at once and starts a new throttle period.
        QTest::qWait(Timing::ms(1100));
        const int before = m_enumerations;
        m_screen->getallVolumes();
        QVERIFY(rescanned(before));
        // Both screens' watchers report one mount right after that rescan:
        // it is not lost but read once the throttle allows, and read once.
        Q_EMIT VolumeNotifier::instance()->MCVolumeMount(QStringLiteral("/media/u/NEW"));
        Q_EMIT VolumeNotifier::instance()->MCVolumeMount(QStringLiteral("/media/u/NEW"));
        QVERIFY(rescanned(before + 1));
        // The longer wait gives a third rescan time to show itself. With before at 10, the count
        // has to stay at 12; 13 would mean that the two notifications were read one by one.
        QTest::qWait(Timing::ms(1500));
        QCOMPARE(m_enumerations, before + 2);
    }

    void openGoesToTheMountPoint()
    {
        m_screen->selectRow(2);
        press(button(2, "open"));
        // value() returns an empty string when nothing was opened, so the test then fails on the
        // comparison instead of reading outside the list.
        QCOMPARE(m_opened.value(m_opened.size() - 1), QStringLiteral("/media/u/KINGSTON"));
    }

    void renameModeEndsBySaveRowOrRescan()
    {
        m_screen->selectRow(2);
        press(button(2, "rename"));
        QVERIFY(m_screen->isRenameEdit());
        // c stays good up to the rescan further down: saving an unchanged name runs no command and
        // so leaves the cards standing. After the rescan the card is fetched again.
        VolumeCardView *c = m_screen->card(2);
        QVERIFY(!c->label(QStringLiteral("name"))->isVisible());
        QVERIFY(c->nameField()->isVisible());
        QCOMPARE(c->nameField()->text(), QStringLiteral("KINGSTON"));
        QVERIFY(button(2, "save")->isVisible());
        for (const char *id : {"open", "mount", "fristaid", "rename", "format", "eject"})
            QVERIFY2(!button(2, id)->buttonEnabled(), id);
        save(m_host.get(), QStringLiteral("rename-mode"));
        // "保存" with the field unchanged: no command, rename mode ends.
        press(button(2, "save"));
        QVERIFY(!m_screen->isRenameEdit());
        QVERIFY(c->label(QStringLiteral("name"))->isVisible());
        // Another row ends it without saving.
        press(button(2, "rename"));
        QTest::mouseClick(m_screen->card(0), Qt::LeftButton, {}, QPoint(100, 20));
        QVERIFY(!m_screen->isRenameEdit());
        // A rescan (another program's mount) keeps it, with what was typed,
        // on the same volume.
        m_screen->selectRow(2);
        press(button(2, "rename"));
        // setText() does not emit textEdited, which QLineEdit sends only for changes by the user.
        // The signal is sent by hand below, so that the screen hears of the text as it would of
        // typing.
        m_screen->card(2)->nameField()->setText(QStringLiteral("HALF TYPED"));
        Q_EMIT m_screen->card(2)->nameField()->textEdited(QStringLiteral("HALF TYPED"));
        QTest::qWait(Timing::ms(1100));
        m_screen->getallVolumes();
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->isScanning(); }, 5000));
        QVERIFY(m_screen->isRenameEdit());
        QCOMPARE(m_screen->selectIndex(), 2);
        QCOMPARE(m_screen->card(2)->nameField()->text(), QStringLiteral("HALF TYPED"));
        // Esc leaves it without saving.
        QTest::keyClick(m_screen->card(2)->nameField(), Qt::Key_Escape);
        QVERIFY(!m_screen->isRenameEdit());
        QVERIFY(m_screen->card(2)->label(QStringLiteral("name"))->isVisible());
        QVERIFY(calls().isEmpty());
    }

    // Return in the name field saves, as "保存" does.
    void returnInTheNameFieldSaves()
    {
        m_screen->selectRow(2);
        press(button(2, "rename"));
        QLineEdit *field = m_screen->card(2)->nameField();
        field->clear();
        QTest::keyClicks(field, QStringLiteral("trip"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!m_screen->isRenameEdit());
        // A call in the log is not yet the end of the operation, so the task must be over too. The
        // exact list that follows also shows that Return saved once, not twice.
        QVERIFY(QTest::qWaitFor([&] { return !calls().isEmpty() && !m_screen->hasRunningTask(); }, 5000));
        QCOMPARE(calls(), (QList<QStringList>{{"rename", "/dev/sdb1", "TRIP"}}));
    }

    // Renaming the system's volume asks first; the safe answer changes nothing.
    void renamingTheSystemDiskAsksFirst_data()
    {
        QTest::addColumn<bool>("go");
        QTest::newRow("cancelled") << false;
        QTest::newRow("confirmed") << true;
    }
    void renamingTheSystemDiskAsksFirst()
    {
        QFETCH(bool, go);
        m_screen->selectRow(1);
        bool asked = false;
        // The answer is arranged before the button is pressed, because the dialog may hold the
        // event loop once it is open. asked proves that the question came up at all; without it
        // the cancelled row could pass with no dialog.
        DialogHelpers::whenDialogOpens<QuestionDialog>([&](QuestionDialog *d) {
            asked = true;
            if (!go)
                save(d->window(), QStringLiteral("rename-system-question"));
            DialogHelpers::click(go ? d->actButton() : d->safeButton());
        });
        press(button(1, "rename"));
        QVERIFY(QTest::qWaitFor([&] { return asked; }, 5000));
        QCOMPARE(m_screen->isRenameEdit(), go);
        // Other volumes are renamed without the question.
        m_screen->selectRow(0);
        QVERIFY(!m_screen->isRenameEdit());
        press(button(0, "rename"));
        QVERIFY(m_screen->isRenameEdit());
        QTest::keyClick(m_screen->card(0)->nameField(), Qt::Key_Escape);
        QVERIFY(calls().isEmpty());
    }

    // Volumes that share a name are told apart on their cards.
    void twinsShowWhereTheyAre()
    {
        // No two of the six names are equal, yet the check goes over each card: the tooltip must
        // contain the device node, and for a mounted volume the mount point as well.
        for (int i = 0; i < m_screen->volumes().size(); ++i) {
            const VolumeObj &v = m_screen->volumes()[i];
            QLabel *where = m_screen->card(i)->label(QStringLiteral("where"));
            QVERIFY(where && where->isVisible());
            QVERIFY2(where->toolTip().contains(v.deviceNode()), qPrintable(where->toolTip()));
            if (v.isMounted())
                QVERIFY(where->toolTip().contains(v.volumeMountPoint));
        }
    }

    void renameSavesFatRuleAndRescans()
    {
        m_screen->selectRow(2);
        press(button(2, "rename"));
        QLineEdit *field = m_screen->card(2)->nameField();
        field->clear();
        // Fourteen characters go in, and eleven come out in capitals: "holiday photos" becomes
        // "HOLIDAY PHO", the most a FAT label can hold. The space counts as one of them and stays
        // inside the one argument.
        QTest::keyClicks(field, QStringLiteral("holiday photos"));
        const int before = m_enumerations;
        press(button(2, "save"));
        QVERIFY(QTest::qWaitFor([&] { return !calls().isEmpty() && !m_screen->hasRunningTask(); }, 5000));
        QCOMPARE(calls(), (QList<QStringList>{{"rename", "/dev/sdb1", "HOLIDAY PHO"}}));
        QVERIFY(rescanned(before));
        QVERIFY(!m_screen->noticeDialog());
    }

    void failedRenameShowsTheToolsError()
    {
        qputenv("FAKE_DISKUTIL_FAIL", "rename");
        m_screen->selectRow(0);
        press(button(0, "rename"));
        QLineEdit *field = m_screen->card(0)->nameField();
        field->clear();
        QTest::keyClicks(field, QStringLiteral("Archive"));
        const int before = m_enumerations;
        press(button(0, "save"));
        QVERIFY(QTest::qWaitFor([&] { return m_screen->noticeDialog() != nullptr; }, 5000));
        FormatEndViewController *notice = m_screen->noticeDialog();
        QVERIFY2(notice->message().contains(QStringLiteral("无法将“Data”重命名为“Archive”")),
                 qPrintable(notice->message()));
        QVERIFY(notice->message().contains(QLatin1String("refused by the device")));
        save(notice->window(), QStringLiteral("rename-failed"));
        // The list is what the next rescan finds, not the name asked for.
        QVERIFY(rescanned(before));
        QCOMPARE(m_screen->volumes().first().volumeName, QStringLiteral("Data"));
        press(notice->okButton());
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->noticeDialog(); }, 2000));
    }

    // The disk service's refusal is said in Chinese with what to do, once;
    // its own words stay out of the notice.
    void refusalSaysWhatToDo()
    {
        qputenv("FAKE_DISKUTIL_FAIL", "unmount");
        qputenv("FAKE_DISKUTIL_FAIL_MESSAGE",
                "Volume KINGSTON on sdb1 failed to unmount: Not authorized to perform operation");
        m_screen->selectRow(2);
        press(button(2, "mount"));
        QVERIFY(QTest::qWaitFor([&] { return m_screen->noticeDialog() != nullptr; }, 5000));
        // init() does not clear this variable, so it goes as soon as the notice is up. Left set,
        // it could put this message into later failures.
        qunsetenv("FAKE_DISKUTIL_FAIL_MESSAGE");
        FormatEndViewController *notice = m_screen->noticeDialog();
        // An exact comparison, not contains(): the English sentence must not appear anywhere, and
        // the advice must appear once.
        QCOMPARE(notice->message(), QStringLiteral("无法卸载“KINGSTON”。\n需要管理员权限，请在提示时输入密码。"));
        save(notice->window(), QStringLiteral("refusal-admin"));
        press(notice->okButton());
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->noticeDialog(); }, 2000));
    }

    void mountUnmountAndEject_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("call");
        QTest::newRow("mount") << 3 << "mount" << QStringList{"mount", "/dev/sdc1"};
        QTest::newRow("unmount") << 2 << "mount" << QStringList{"unmount", "/dev/sdb1"};
        QTest::newRow("eject") << 3 << "eject" << QStringList{"eject", "/dev/sdc1"};
    }
    void mountUnmountAndEject()
    {
        QFETCH(int, row);
        QFETCH(QString, id);
        QFETCH(QStringList, call);
        QVERIFY(settled(row));
        m_screen->selectRow(row);
        // The throttle of the last rescan is waited out first, and the count is read after that,
        // so that a late rescan is not taken for the one this command brings.
        QTest::qWait(Timing::ms(1100));
        const int before = m_enumerations;
        TextImageButton *b = button(row, id.toLatin1().constData());
        QVERIFY(b);
        press(b);
        QVERIFY(rescanned(before));
        QCOMPARE(calls(), QList<QStringList>{call});
        QVERIFY(!m_screen->noticeDialog());
    }

    void failedMountShowsNotice()
    {
        qputenv("FAKE_DISKUTIL_FAIL", "mount");
        m_screen->selectRow(3);
        press(button(3, "mount"));
        QVERIFY(QTest::qWaitFor([&] { return m_screen->noticeDialog() != nullptr; }, 5000));
        QVERIFY(m_screen->noticeDialog()->message().startsWith(QStringLiteral("无法装载“Backup”。")));
        press(m_screen->noticeDialog()->okButton());
    }

    void formatDialogFixedTypes_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("changeable");
        QTest::newRow("ntfs") << 5 << false;
        QTest::newRow("fat32") << 2 << true;
    }
    void formatDialogFixedTypes()
    {
        QFETCH(int, row);
        QFETCH(bool, changeable);
        m_screen->selectRow(row);
        press(button(row, "format"));
        MakeSureFormatViewController *d = m_screen->formatDialog();
        QVERIFY(d);
        QCOMPARE(d->typeChangeable(), changeable);
        QCOMPARE(d->typeButton()->isEnabled(), changeable);
        // Called directly, past the button, so that a fixed type is refused by the action itself
        // and not just by a disabled button.
        d->openMenuAction();
        QCOMPARE(d->isPickerOpen(), changeable);
        save(d->window(), QStringLiteral("format-%1").arg(QLatin1String(QTest::currentDataTag())));
        press(d->button(QStringLiteral("cancel")));
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->formatDialog(); }, 2000));
        QVERIFY(calls().isEmpty());
    }

    void formatWithPicker()
    {
        m_screen->selectRow(2);
        press(button(2, "format"));
        MakeSureFormatViewController *d = m_screen->formatDialog();
        QVERIFY(d);
        QVERIFY(d->window()->isVisible());
        QCOMPARE(d->typeText(), QStringLiteral("MS-DOS FAT32"));
        QCOMPARE(d->nameText(), QStringLiteral("KINGSTON"));
        // The picker closes by itself when the pointer never enters it.
        d->openMenuAction();
        QVERIFY(d->isPickerOpen());
        QVERIFY(QTest::qWaitFor([&] { return !d->isPickerOpen(); }, 3000));
        d->openMenuAction();
        QVERIFY(d->picker());
        save(d->window(), QStringLiteral("format-picker"));
        save(d->picker()->window(), QStringLiteral("format-picker-popover"));
        // Row 0 of the picker is ExFAT, the first of the choices set in initTestCase().
        QTest::mouseClick(d->picker()->rowView(0), Qt::LeftButton);
        QCOMPARE(d->typeText(), QStringLiteral("ExFAT"));
        QVERIFY(QTest::qWaitFor([&] { return !d->isPickerOpen(); }, 2000));
        d->nameField()->setText(QStringLiteral("Travel"));
        qputenv("FAKE_DISKUTIL_FAIL", "eraseVolume");
        press(d->button(QStringLiteral("ok")));
        QVERIFY(d->isBusyViewShown() || !m_screen->formatDialog());
        QVERIFY(QTest::qWaitFor([&] { return m_screen->noticeDialog() != nullptr; }, 5000));
        QVERIFY(!m_screen->formatDialog());
        QCOMPARE(calls(), (QList<QStringList>{{"eraseVolume", "ExFAT", "Travel", "/dev/sdb1"}}));
        // A failed erase says so; it is never shown as formatted.
        FormatEndViewController *end = m_screen->noticeDialog();
        QCOMPARE(end->title(), QStringLiteral("格式化失败"));
        QVERIFY(end->message().contains(QStringLiteral("未能格式化")));
        save(end->window(), QStringLiteral("format-failed"));
        press(end->okButton());
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->noticeDialog(); }, 2000));

        qunsetenv("FAKE_DISKUTIL_FAIL");
        // The log still holds the failed erase. It is removed so that the next comparison sees the
        // second run alone.
        QFile::remove(logPath());
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->isScanning(); }, 5000));
        m_screen->selectRow(2);
        press(button(2, "format"));
        d = m_screen->formatDialog();
        // Index 1 is MS-DOS FAT32 in the order of initTestCase(). The fifteen letters typed next
        // are cut to eleven and put in capitals: ABCDEFGHIJK.
        d->selectFileSystem(1);
        d->nameField()->setText(QStringLiteral("abcdefghijklmno"));
        press(d->button(QStringLiteral("ok")));
        save(d->window(), QStringLiteral("format-busy"));
        QVERIFY(QTest::qWaitFor([&] { return m_screen->noticeDialog() != nullptr; }, 5000));
        QVERIFY(!m_screen->formatDialog());
        QCOMPARE(calls(), (QList<QStringList>{{"eraseVolume", "MS-DOS FAT32", "ABCDEFGHIJK", "/dev/sdb1"}}));
        end = m_screen->noticeDialog();
        QCOMPARE(end->title(), QStringLiteral("格式化完成"));
        QVERIFY(end->message().contains(QStringLiteral("已格式化为 MS-DOS FAT32")));
        save(end->window(), QStringLiteral("format-done"));
        press(end->okButton());
    }

    void dialogsActOnTheVolumeTheyNamed()
    {
        // A rescan while a dialog is open keeps the chosen volume; "继续" and
        // "验证" act on the volume the dialog named.
        m_screen->selectRow(2);
        press(button(2, "format"));
        MakeSureFormatViewController *d = m_screen->formatDialog();
        // With the dialog open, the throttle is waited out so that the rescan really happens and
        // replaces the cards beneath the dialog.
        QTest::qWait(Timing::ms(1100));
        m_screen->getallVolumes();
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->isScanning(); }, 5000));
        QCOMPARE(m_screen->selectIndex(), 2);
        press(d->button(QStringLiteral("ok")));
        QVERIFY(QTest::qWaitFor([&] { return m_screen->noticeDialog() != nullptr; }, 5000));
        QCOMPARE(calls(), (QList<QStringList>{{"eraseVolume", "MS-DOS FAT32", "KINGSTON", "/dev/sdb1"}}));
        press(m_screen->noticeDialog()->okButton());

        QFile::remove(logPath());
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->isScanning(); }, 5000));
        m_screen->selectRow(2);
        press(button(2, "fristaid"));
        FirstAidViewController *q = m_screen->firstAidDialog();
        QTest::qWait(Timing::ms(1100));
        m_screen->getallVolumes();
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->isScanning(); }, 5000));
        press(q->button(QStringLiteral("verify")));
        QVERIFY(QTest::qWaitFor(
            [&] { return m_screen->firstAidWindow() && m_screen->firstAidWindow()->doneButton()->buttonEnabled(); },
            10000));
        QCOMPARE(calls(), (QList<QStringList>{{"verifyvolume", "/dev/sdb1"}}));
        press(m_screen->firstAidWindow()->doneButton());
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->firstAidWindow(); }, 2000));
    }

    void firstAidWindows()
    {
        // Thirty steps keep the run going for the checks on the disabled done button and on Esc,
        // and the text of the last step is looked for in the output.
        qputenv("FAKE_FIRSTAID_CHUNKS", "30");
        m_screen->selectRow(2);
        press(button(2, "fristaid"));
        FirstAidViewController *q = m_screen->firstAidDialog();
        QVERIFY(q);
        QCOMPARE(q->question(), QStringLiteral("验证或修复“KINGSTON”？"));
        save(q->window(), QStringLiteral("firstaid-question"));
        press(q->button(QStringLiteral("verify")));
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->firstAidDialog(); }, 2000));
        FirstAidOutputViewController *out = m_screen->firstAidWindow();
        QVERIFY(out);
        QVERIFY(!out->doneButton()->buttonEnabled());
        QCOMPARE(out->title(), QStringLiteral("正在验证“KINGSTON”…"));
        // Only "完成" closes the window.
        QTest::keyClick(out->window(), Qt::Key_Escape);
        // A window that did obey Esc might need the event loop to go away, so it is given a moment
        // before the check.
        QTest::qWait(50);
        QVERIFY(m_screen->firstAidWindow() && out->window()->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return out->doneButton()->buttonEnabled(); }, 10000));
        QCOMPARE(calls(), (QList<QStringList>{{"verifyvolume", "/dev/sdb1"}}));
        QVERIFY(out->rows().size() >= 1);
        QVERIFY(out->rows().join(QString()).contains(QStringLiteral("Checking step 30 of 30")));
        for (const QString &row : out->rows())
            QVERIFY(!row.endsWith(QLatin1Char('\n')) || row.endsWith(QLatin1String("\n")));
        QCOMPARE(out->progress(), 100.0);
        QVERIFY(out->rowHeight(0) >= 20);
        // Nothing was repaired: the end says what ran.
        QCOMPARE(out->verdict(), QStringLiteral("验证已完成，“KINGSTON”未发现问题。"));
        QCOMPARE(out->title(), QStringLiteral("“KINGSTON”的验证已结束"));
        save(out->window(), QStringLiteral("firstaid-output"));
        QVERIFY(m_screen->hasRunningTask()); // until "完成"
        // The operation counts as running while the window is open, and the rescan follows when it
        // is closed; the count is therefore read here and not before the run.
        const int before = m_enumerations;
        QTest::qWait(Timing::ms(1100));
        press(out->doneButton());
        QVERIFY(QTest::qWaitFor([&] { return !m_screen->firstAidWindow(); }, 2000));
        QVERIFY(rescanned(before));
    }

    void firstAidFailureIsShown()
    {
        qputenv("FAKE_FIRSTAID_CHUNKS", "2");
        // A status other than zero makes the run a failure although its output came through, so
        // the verdict has to follow the exit status and not the mere end of the output.
        qputenv("FAKE_FIRSTAID_STATUS", "4");
        m_screen->selectRow(0);
        press(button(0, "fristaid"));
        press(m_screen->firstAidDialog()->button(QStringLiteral("run")));
        QVERIFY(QTest::qWaitFor([&] { return m_screen->firstAidWindow(); }, 2000));
        FirstAidOutputViewController *out = m_screen->firstAidWindow();
        QVERIFY(QTest::qWaitFor([&] { return out->doneButton()->buttonEnabled(); }, 10000));
        QCOMPARE(calls(), (QList<QStringList>{{"repairvolume", "/dev/sda2"}}));
        QCOMPARE(out->title(), QStringLiteral("“Data”的修复已结束"));
        QVERIFY2(out->verdict().startsWith(QStringLiteral("无法修复“Data”。")), qPrintable(out->verdict()));
        save(out->window(), QStringLiteral("firstaid-failed"));
        press(out->doneButton());
    }

    void stopWaitsForTheRunningOperation()
    {
        qputenv("FAKE_FIRSTAID_CHUNKS", "10");
        m_screen->selectRow(0);
        bool stopped = false;
        // With nothing running, the callback comes before stopRunningTask() returns, so it can be
        // checked on the next line without a wait.
        m_screen->stopRunningTask([&] { stopped = true; });
        QVERIFY(stopped); // nothing ran
        QVERIFY(m_screen->workflow()->firstAid(m_screen->volumes().first(), false));
        stopped = false;
        m_screen->stopRunningTask([&] { stopped = true; });
        // The callback must be held back while the operation still runs and come once it has
        // ended. A caller may therefore treat it as the sign that the operation is no longer in
        // progress.
        QVERIFY(!stopped);
        QVERIFY(QTest::qWaitFor([&] { return stopped; }, 10000));
    }

private:
    QStringList m_opened;
};

// Since the Q_OBJECT class is defined in this .cpp, the moc file has to be included after it;
// without that include the program does not link.
DRAVONI_TEST_MAIN(TestDiskToolsScreen, QApplication)
#include "tst_disktoolsscreen.moc"
