// The File Eraser's confirmation and dravoni-cli on real volumes: where the
// storage may keep the old bytes past an overwrite they say so before the run,
// and the run still goes ahead; where it does not, they say nothing extra.
#include "../../ui/main/LabelFit.h"
#include "LoopVolume.h"
#include "TestSupport.h"

#include "core/diskwipe/WipeDiskWorkflow.h"
#include "core/erasure/FileEraserWorkflow.h"
#include "platform/Drives.h"
#include "platform/StorageCaveats.h"
#include "ui/diskwipe/WipeDiskDialogs.h"
#include "ui/fileeraser/ConfirmEraseViewController.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

using TestSupport::LoopVolume;

namespace {

// True when the file opens and write takes the full byte count, so a short write counts as
// failure. WriteOnly truncates, which lets a test write the same fake sysfs file again with a new
// value. The file is closed when f goes out of scope, so its content can be read by path
// afterwards.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Builds the list the workflow takes from plain paths. The path goes in twice, as text for display
// and as bytes in the file system's encoding; the other fields keep their defaults.
FileObjList entriesFor(const QStringList &paths)
{
    FileObjList list;
    for (const QString &p : paths) {
        FileObj o;
        o.shownPath = p;
        o.path = QFile::encodeName(p);
        list << o;
    }
    return list;
}

// findExecutable without a directory list searches PATH, which may leave out the sbin directories,
// hence the two fixed places.
bool haveMkfsBtrfs()
{
    return !QStandardPaths::findExecutable(QStringLiteral("mkfs.btrfs")).isEmpty()
           || QFileInfo::exists(QStringLiteral("/usr/sbin/mkfs.btrfs"))
           || QFileInfo::exists(QStringLiteral("/sbin/mkfs.btrfs"));
}

} // namespace

// The tests build their own LoopVolume and share two things: shotsDir, set once in initTestCase,
// and the sysfs root inside platform, which is process-wide and is put back by cleanup.
class TestConfirmStorage : public QObject
{
    Q_OBJECT

    QString shotsDir;

    // Shows the dialog as the screen opens it, saves it as a picture and
    // checks that every label fits its box.
    void showAndShoot(ConfirmEraseViewController *dialog, const QString &name)
    {
        // The QVERIFY macros return from this helper, not from the test function that called it:
        // after a failure the test is marked failed but the caller goes on with its next line.
        PopupWindow popup(dialog);
        dialog->setSuperDelegate(&popup);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        // Lets queued layout and paint events run first, so that the picture and the geometry read
        // below are those of the settled dialog.
        QCoreApplication::processEvents();
        QVERIFY(popup.grab().save(shotsDir + QLatin1Char('/') + name + QStringLiteral(".png")));
        const QStringList bad = labelsThatDoNotFit(&popup);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
        // Nothing overlaps the buttons, which stay usable.
        QVERIFY(dialog->continueButton()->isEnabled());
        // A hidden label's geometry says nothing, so the position is checked just when the warning
        // shows. QRect::bottom() is the last row inside the box: a label at y 100 with height 50
        // ends at 149, and a button starting at 150 still passes.
        if (dialog->storageWarningLabel()->isVisible())
            QVERIFY(dialog->storageWarningLabel()->geometry().bottom() < dialog->continueButton()->geometry().top());
        // Rows count from 0, so in a dialog 400 high the button may end at row 399 at the latest.
        QVERIFY(dialog->continueButton()->geometry().bottom() < dialog->height());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the test functions too; they all mount a loop volume.
        if (!TestSupport::isRoot())
            QSKIP("loop devices need root");
        shotsDir = qEnvironmentVariableIsSet("DRAVONI_SHOTS_DIR") ? qEnvironmentVariable("DRAVONI_SHOTS_DIR")
                                                                  : TestSupport::homeDir() + QStringLiteral("/shots");
        // mkpath also succeeds when the folder is already there, so a later run can use the same
        // one.
        QVERIFY(QDir().mkpath(shotsDir));
    }

    // Runs after each test function, also after a failed one. Without it the fake tree of the ext4
    // test would stay in force for the XFS test that follows.
    void cleanup() { platform::setSysfsRoot(QString()); }

    void btrfsWarnsInDialogAndCommandLine()
    {
        if (!haveMkfsBtrfs())
            QSKIP("mkfs.btrfs is not installed (btrfs-progs)");
        // 256 << 20 is 268435456 bytes. mkfs.btrfs has a minimum volume size, so this cannot be
        // cut down at will.
        LoopVolume vol(QStringLiteral("btrfs"), 256LL << 20);
        QVERIFY(vol.ready());
        const QString file = vol.mountPoint() + QStringLiteral("/secret.bin");
        QVERIFY(writeFile(file, QByteArray(1 << 20, 's')));

        // Asked while the file exists on the mounted volume. The text must name the file system
        // and contain the Chinese term for copy-on-write; the same string then goes into the
        // dialog.
        const QString warning = FileEraserWorkflow::storageWarning(entriesFor({file}));
        QVERIFY2(warning.contains(QStringLiteral("btrfs")) && warning.contains(QStringLiteral("写时复制")),
                 qPrintable(warning));

        auto *dialog = new ConfirmEraseViewController;
        dialog->setStorageWarning(warning);
        // The dialog is not shown yet, so isVisible() would be false here. isVisibleTo(dialog)
        // tells whether the label will appear once the dialog does.
        QVERIFY(dialog->storageWarningLabel()->isVisibleTo(dialog));
        QVERIFY(dialog->storageWarningLabel()->text().contains(QStringLiteral("写时复制")));
        showAndShoot(dialog, QStringLiteral("confirm-btrfs"));

        // The wipe's confirmation says the same of the volume, both modes.
        for (const bool whole : {true, false}) {
            // The wipe's check takes the mount point as encoded bytes instead of a list of
            // entries, because a wipe concerns the volume and not chosen files.
            const QString volumeWarning = diskwipe::WipeDiskWorkflow::storageWarning(
                QFile::encodeName(vol.mountPoint()));
            QVERIFY2(volumeWarning.contains(QStringLiteral("写时复制")), qPrintable(volumeWarning));
            // Filled by hand from the loop volume, with no scan of the system's drives.
            VolumeObj btrfs;
            btrfs.volumeName = QStringLiteral("Btrfs");
            btrfs.block.device = vol.device();
            btrfs.volumeMountPoint = vol.mountPoint();
            auto *wipeDialog = new MakeSureWipeDiskViewController(whole, btrfs);
            wipeDialog->setStorageWarning(volumeWarning);
            QVERIFY(wipeDialog->storageWarningLabel()->isVisibleTo(wipeDialog));
            // The same steps as showAndShoot, written out because that helper takes a
            // ConfirmEraseViewController. Here the warning is known to be visible, so its position
            // is checked without a condition.
            PopupWindow popup(wipeDialog);
            wipeDialog->setSuperDelegate(&popup);
            popup.show();
            QVERIFY(QTest::qWaitForWindowExposed(&popup));
            QCoreApplication::processEvents();
            QVERIFY(popup.grab().save(
                shotsDir
                + (whole ? QStringLiteral("/wipe-volume-btrfs.png") : QStringLiteral("/wipe-free-btrfs.png"))));
            const QStringList bad = labelsThatDoNotFit(&popup);
            QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1Char('\n'))));
            QVERIFY(wipeDialog->storageWarningLabel()->geometry().bottom()
                    < wipeDialog->continueButton()->geometry().top());
            QVERIFY(wipeDialog->continueButton()->geometry().bottom() < wipeDialog->height());
        }

        // The command line prints it on stderr, then erases as asked.
        QProcess cli;
        // The dialogs above were shown but never confirmed, so the file is still there to be
        // erased by the command line.
        cli.start(TestSupport::binary(QStringLiteral("dravoni-cli")),
                  {QStringLiteral("erase"), QStringLiteral("--standard"), QStringLiteral("0"),
                   QStringLiteral("--resources"), TestSupport::resourcesDir(), file});
        QVERIFY(cli.waitForFinished(120000));
        // Read after the process has ended, so both buffers are complete. The streams are kept
        // apart because the checks below depend on which of them carries the warning.
        const QByteArray err = cli.readAllStandardError();
        const QByteArray out = cli.readAllStandardOutput();
        QVERIFY2(cli.exitCode() == 0, (out + err).constData());
        QVERIFY2(err.contains(QStringLiteral("写时复制").toUtf8()), err.constData());
        QVERIFY2(!out.contains(QStringLiteral("写时复制").toUtf8()), out.constData());
        // Exit code 0 alone would not show that the file has gone from the volume.
        QVERIFY(!QFileInfo::exists(file));

        // A free-space wipe of the volume says it too, and still wipes; what
        // btrfs keeps out of the fill is said, never claimed done.
        QProcess wipe;
        wipe.start(TestSupport::binary(QStringLiteral("dravoni-cli")),
                   {QStringLiteral("wipe-free"), QStringLiteral("--standard"), QStringLiteral("0"),
                    QStringLiteral("--resources"), TestSupport::resourcesDir(), vol.mountPoint()});
        QVERIFY(wipe.waitForFinished(300000));
        const QByteArray wipeErr = wipe.readAllStandardError();
        const QByteArray wipeOut = wipe.readAllStandardOutput();
        // Both outcomes are accepted, but they must be consistent. If stderr says that the free
        // space could not be wiped completely, the exit code must be 1 and stdout must lack the
        // completion message; if not, the code must be 0 and the message must be there.
        const bool unreached = wipeErr.contains(QStringLiteral("剩余空间未能全部擦除").toUtf8());
        QVERIFY2(wipe.exitCode() == (unreached ? 1 : 0), (wipeOut + wipeErr).constData());
        QVERIFY2(wipeErr.contains(QStringLiteral("写时复制").toUtf8()), wipeErr.constData());
        QVERIFY2(wipeOut.contains(QStringLiteral("剩余磁盘空间擦除完成").toUtf8()) != unreached,
                 (wipeOut + wipeErr).constData());
        // The count of bytes written is expected in both outcomes, which shows that the warning
        // did not stop the fill.
        QVERIFY2(wipeOut.contains("bytes written in"), wipeOut.constData());
    }

    // ext4 on a loop device whose image lies on a disk the fake sysfs tree
    // reports as spinning and not discarding: nothing to warn about.
    void ext4OnSpinningDiskStaysQuiet()
    {
        LoopVolume vol(QStringLiteral("ext4"), 64LL << 20);
        QVERIFY(vol.ready());
        struct stat img {
        };
        QCOMPARE(::stat(QFile::encodeName(vol.image()).constData(), &img), 0);
        // Major number 0 marks file systems without a block device of their own, such as tmpfs or
        // btrfs. The fake tree needs a real device number for the disk below the image.
        if (major(img.st_dev) == 0)
            QSKIP("the test's home is on a volume without a block device");
        // Two different numbers are used: st_dev of the image is the device the image file lies
        // on, while st_rdev of the loop node is the device the node itself stands for.
        struct stat loop {
        };
        QCOMPARE(::stat(QFile::encodeName(vol.device()).constData(), &loop), 0);
        const QString loopName = QFileInfo(vol.device()).fileName();

        // The fake tree holds what the lookup needs to walk down: dev/block/major:minor leads to a
        // device's directory, and the loop device's loop/backing_file names the image, whose own
        // device number leads to fakedisk.
        const QString root = TestSupport::homeDir() + QStringLiteral("/fakesys");
        const QString loopDir = root + QStringLiteral("/devices/virtual/block/") + loopName;
        const QString diskDir = root + QStringLiteral("/devices/pci0000:00/block/fakedisk");
        for (const QString &d : {loopDir + QStringLiteral("/loop"), loopDir + QStringLiteral("/queue"),
                                 diskDir + QStringLiteral("/queue"), root + QStringLiteral("/dev/block")})
            QVERIFY(QDir().mkpath(d));
        QVERIFY(writeFile(loopDir + QStringLiteral("/loop/backing_file"), QFile::encodeName(vol.image()) + '\n'));
        // Both levels get quiet values, since a warning from either of them would spoil the empty
        // result expected below.
        for (const QString &q : {loopDir, diskDir}) {
            QVERIFY(writeFile(q + QStringLiteral("/queue/rotational"), "1\n"));
            QVERIFY(writeFile(q + QStringLiteral("/queue/discard_max_bytes"), "0\n"));
        }
        // QFile::link takes the target first and the link's name second. A loop device with major
        // 7 and minor 0 gets the link dev/block/7:0.
        QVERIFY(QFile::link(
            loopDir, root + QStringLiteral("/dev/block/%1:%2").arg(major(loop.st_rdev)).arg(minor(loop.st_rdev))));
        QVERIFY(QFile::link(diskDir,
                            root + QStringLiteral("/dev/block/%1:%2").arg(major(img.st_dev)).arg(minor(img.st_dev))));
        // Set once the tree is complete, so that no lookup meets a half-built one.
        platform::setSysfsRoot(root);

        const QString file = vol.mountPoint() + QStringLiteral("/secret.bin");
        const QString folder = vol.mountPoint() + QStringLiteral("/folder");
        QVERIFY(writeFile(file, QByteArray(65536, 's')));
        QVERIFY(QDir().mkpath(folder));
        const platform::StorageCaveats c = platform::storageCaveats(file);
        QVERIFY2(c.examined, qPrintable(c.error));
        // The order runs from the top down, the loop device and then the disk under it. Finding
        // fakedisk shows that the lookup went through backing_file and did not stop at the loop
        // device.
        QCOMPARE(c.deviceChain, (QStringList{loopName, QStringLiteral("fakedisk")}));
        QCOMPARE(FileEraserWorkflow::storageWarning(entriesFor({file, folder})), QString());

        auto *dialog = new ConfirmEraseViewController;
        // Taken before the warning is set: an empty warning must hide the label and leave the
        // dialog's size as it was.
        const QSize plain = dialog->size();
        dialog->setStorageWarning(FileEraserWorkflow::storageWarning(entriesFor({file, folder})));
        QVERIFY(!dialog->storageWarningLabel()->isVisibleTo(dialog));
        QCOMPARE(dialog->size(), plain);
        showAndShoot(dialog, QStringLiteral("confirm-ext4-spinning"));

        // The same disk said to be solid state: the warning appears.
        QVERIFY(writeFile(diskDir + QStringLiteral("/queue/rotational"), "0\n"));
        // Just the lower disk was changed and the loop device still reports 1, so the warning for
        // flash storage has to come from further down the chain. It also shows that the values are
        // read anew.
        QVERIFY(FileEraserWorkflow::storageWarning(entriesFor({file})).contains(QStringLiteral("闪存")));
    }

    // On XFS a folder holding a file with an attribute value and an
    // immutable file: the confirmation says that the log keeps the values
    // and that the flag will be cleared, all of it fitting the dialog; the
    // command line says the same and then erases everything, flag cleared.
    void xfsAttributesAndFlagsAreSaidBeforehand()
    {
        // 300 MiB, because recent mkfs.xfs refuses to make smaller file systems.
        LoopVolume vol(QStringLiteral("xfs"), 300LL << 20);
        QVERIFY(vol.ready());
        const QString folder = vol.mountPoint() + QStringLiteral("/project");
        QVERIFY(QDir().mkpath(folder));
        const QString tagged = folder + QStringLiteral("/tagged.txt");
        const QString fixed = folder + QStringLiteral("/fixed.txt");
        QVERIFY(writeFile(tagged, QByteArray(5000, 't')));
        QVERIFY(writeFile(fixed, QByteArray(5000, 'f')));
        // 15 is the length of the value without its closing zero byte; the flags value 0 creates
        // the attribute or replaces it.
        QCOMPARE(::setxattr(QFile::encodeName(tagged).constData(), "user.origin", "a secret source", 15, 0), 0);
        // Comes after the writing, because an immutable file can be neither written nor deleted,
        // not even by root.
        QCOMPARE(LoopVolume::exec(QStringLiteral("chattr"), {QStringLiteral("+i"), fixed}), 0);

        // Just the folder is passed, so both messages must come from looking at the files inside
        // it.
        const QString warning = FileEraserWorkflow::storageWarning(entriesFor({folder}));
        QVERIFY2(warning.contains(QStringLiteral("XFS 的日志")), qPrintable(warning));
        QVERIFY2(warning.contains(QStringLiteral("会先解除这些标志")), qPrintable(warning));
        auto *dialog = new ConfirmEraseViewController;
        dialog->setStorageWarning(warning);
        showAndShoot(dialog, QStringLiteral("confirm-xfs-attributes-flags"));

        QProcess cli;
        cli.start(TestSupport::binary(QStringLiteral("dravoni-cli")),
                  {QStringLiteral("erase"), QStringLiteral("--standard"), QStringLiteral("0"),
                   QStringLiteral("--resources"), TestSupport::resourcesDir(), folder});
        QVERIFY(cli.waitForFinished(120000));
        const QByteArray err = cli.readAllStandardError();
        const QByteArray out = cli.readAllStandardOutput();
        // Stands before the check below, which returns on failure: a failed run may leave the flag
        // set, and the file could then not be deleted. The result is ignored because the file may
        // already be gone.
        if (cli.exitCode() != 0)
            LoopVolume::exec(QStringLiteral("chattr"), {QStringLiteral("-i"), fixed});
        QVERIFY2(cli.exitCode() == 0, (out + err).constData());
        QVERIFY2(err.contains(QStringLiteral("XFS 的日志").toUtf8()), err.constData());
        // The dialog said that the flags will be cleared; this says it was done, for 1 item, as
        // fixed.txt is the one file with the flag.
        QVERIFY2(err.contains(QStringLiteral("已先解除 1 项的不可更改或仅追加标志").toUtf8()), err.constData());
        QVERIFY(!QFileInfo::exists(folder));
    }
};

DRAVONI_TEST_MAIN(TestConfirmStorage, QApplication)
#include "tst_confirm_storage.moc"
