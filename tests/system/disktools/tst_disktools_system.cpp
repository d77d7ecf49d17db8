// The Disk tools on loop volumes with the real UDisks2 and dravoni-diskutil:
// the workflow, dravoni-cli disk and the screen offscreen.
#include "LoopImages.h"

#include "core/disktools/DiskToolsWorkflow.h"
#include "core/dispatch/Timing.h"
#include "core/volumes/VolumeManager.h"
#include "platform/Disks.h"
#include "platform/Paths.h"
#include "ui/disktools/FirstAidOutputViewController.h"
#include "ui/disktools/FirstAidViewController.h"
#include "ui/disktools/FormatEndViewController.h"
#include "ui/disktools/MakeSureFormatViewController.h"
#include "ui/disktools/RepairDiskViewController.h"
#include "ui/disktools/VolumeCardView.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "platform/PrivateDir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Takes a new snapshot on each call, so the result shows the device as it is now. The VolumeObj
// handed out is a value that does not follow later changes, which is why tests call this again
// after a mount, rename or format. Without a snapshot, a matching device or a file system on it,
// the answer is nullopt.
std::optional<VolumeObj> volumeOf(const QString &dev)
{
    const std::optional<platform::DiskSnapshot> s = platform::disks().snapshot();
    // The pointer comes out of the snapshot, so `s` has to stay alive until fromDevice() has read
    // both.
    const platform::BlockDevice *b = s ? s->byDevice(dev) : nullptr;
    if (!b || !b->holdsFileSystem())
        return std::nullopt;
    return VolumeObj::fromDevice(*s, *b, VolumeObj::Listing::DiskTools);
}

// Turns an asynchronous workflow operation into a blocking call: start() launches it, and the
// event loop then runs for up to five minutes until operationFinished arrives. If start() refuses
// or the time runs out, a default-built report comes back. Tests that expect a failure therefore
// also look at its error or report text, so that a run that never ended does not pass for one that
// was refused.
DiskToolReport runToEnd(DiskToolsWorkflow &w, const std::function<bool()> &start, QStringList *chunks = nullptr)
{
    // Both spies are connected before start(), so output sent right at the beginning is recorded
    // too. wait() only counts signals arriving after it is called, so the finish has to come
    // through the event loop and not from inside start().
    QSignalSpy done(&w, &DiskToolsWorkflow::operationFinished);
    QSignalSpy output(&w, &DiskToolsWorkflow::firstAidOutput);
    if (!start() || !done.wait(300000))
        return {};
    // Chunks are appended in the order they were emitted, behind whatever the list already holds;
    // a caller using one list for several runs clears it in between.
    if (chunks) {
        for (const auto &args : output)
            *chunks << args.at(0).toString();
    }
    return done.first().first().value<DiskToolReport>();
}

// Only builds the path where a volume of this name is expected to be mounted; it neither creates
// the folder nor checks it.
QString mountFolder(const QString &name)
{
    return platform::volumesRoot() + QLatin1Char('/') + name;
}

// Asks blkid about the device itself rather than the workflow or its snapshot, so a label the
// program merely claims to have set is caught. With "-o value -s LABEL" blkid prints the bare
// value and a newline, which trimmed() removes; a volume without a label gives an empty string.
QString labelOf(const QString &dev)
{
    return QString::fromUtf8(runTool({QStringLiteral("blkid"), QStringLiteral("-o"), QStringLiteral("value"),
                                      QStringLiteral("-s"), QStringLiteral("LABEL"), dev})
                                 .out)
        .trimmed();
}

// Like labelOf(), but for the file system type in blkid's own spelling: FAT32 is "vfat" and NTFS
// is "ntfs", not the names the format command takes.
QString typeOf(const QString &dev)
{
    return QString::fromUtf8(runTool({QStringLiteral("blkid"), QStringLiteral("-o"), QStringLiteral("value"),
                                      QStringLiteral("-s"), QStringLiteral("TYPE"), dev})
                                 .out)
        .trimmed();
}

// An ext4 image whose lost+found entry points at a cleared inode: the checker
// finds it corrupt, a repair mends it.
bool damage(const QString &dev)
{
    return runTool({QStringLiteral("debugfs"), QStringLiteral("-w"), QStringLiteral("-R"), QStringLiteral("clri <11>"),
                    dev})
               .status
           == 0;
}

// The image is probed by UDisks2 before attach() returns: one mount is enough.
bool mountWithDiskutil(const QString &dev)
{
    const Run r = diskutil({QStringLiteral("mount"), dev});
    // The tool's own message goes to the test log, because the caller's QVERIFY would only say
    // that the mount returned false.
    if (r.status != 0)
        qWarning("mount %s: %s", qPrintable(dev), r.err.constData());
    return r.status == 0;
}

// Runs the built dravoni-cli as a separate process with "disk" put in front, so cli({"mount",
// dev}) is "dravoni-cli disk mount <dev>". Tests judge it by exit status, stdout and stderr, as a
// shell script would.
Run cli(const QStringList &args)
{
    return runTool(QStringList{TestSupport::binary(QStringLiteral("dravoni-cli")), QStringLiteral("disk")} + args,
                   300000);
}

} // namespace

// Tests share nothing but m_images. Those that need a volume attach their own ext4 image with its
// own label, and since the label also names the mount folder, one test's folder is not mistaken
// for another's.
class TestDiskToolsSystem : public QObject
{
    Q_OBJECT

    LoopImages m_images;

private Q_SLOTS:
    // Runs once before the tests. When a check fails here Qt Test runs none of them, so a missing
    // tool or service shows up as one clear message instead of a failure per test.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(diskUtil()), "dravoni-diskutil is not built");
        QVERIFY2(diskutil({QStringLiteral("list"), QStringLiteral("-plist")}).status == 0, "UDisks2 is not reachable");
    }
    // Qt Test calls this after each test function and each data row, also when a QVERIFY has
    // returned early, so the loop devices are given back on failure too.
    void cleanup() { m_images.detachAll(); }

    void mountAndUnmount()
    {
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("DT Mount"));
        QVERIFY(!dev.isEmpty());
        DiskToolsWorkflow w;
        // Attaching does not mount: the volume must start out unmounted, or the mount below would
        // prove nothing.
        std::optional<VolumeObj> v = volumeOf(dev);
        QVERIFY(v);
        QVERIFY(!v->isMounted());
        DiskToolReport r = runToEnd(w, [&] { return w.mount(*v); });
        QVERIFY2(r.succeeded, qPrintable(r.error));
        QVERIFY(isMountedAt(mountFolder(QStringLiteral("DT Mount"))));
        // The first VolumeObj still describes the unmounted volume, so it is read again before
        // unmounting.
        v = volumeOf(dev);
        QVERIFY(v);
        r = runToEnd(w, [&] { return w.unmount(*v); });
        QVERIFY2(r.succeeded, qPrintable(r.error));
        QVERIFY(!isMountedAt(mountFolder(QStringLiteral("DT Mount"))));
        // A volume that has gone meanwhile: the tool's failure is reported as one.
        VolumeObj gone = *v;
        // Only the device path of the copy is changed; the rest still describes a real volume, so
        // the failure can only come from the missing device.
        gone.block.device = QStringLiteral("/dev/loop-gone");
        r = runToEnd(w, [&] { return w.mount(gone); });
        QVERIFY(!r.succeeded);
        // The error has to name the device, which also rules out the empty report runToEnd() gives
        // when nothing ran.
        QVERIFY2(r.error.contains(QLatin1String("loop-gone")), qPrintable(r.error));
        QVERIFY(DiskToolsWorkflow::reportText(r).startsWith(QStringLiteral("无法装载")));
    }

    void renameMovesTheMountFolder()
    {
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("DT Old"));
        QVERIFY(!dev.isEmpty());
        QVERIFY(mountWithDiskutil(dev));
        DiskToolsWorkflow w;
        const std::optional<VolumeObj> v = volumeOf(dev);
        QVERIFY(v);
        const DiskToolReport r = runToEnd(w, [&] { return w.rename(*v, QStringLiteral("DT New")); });
        QVERIFY2(r.succeeded, qPrintable(r.error));
        // The rename is checked from three sides: the label on the device, the mount folder, which
        // must have moved and not been doubled, and a new snapshot.
        QCOMPARE(labelOf(dev), QStringLiteral("DT New"));
        QVERIFY(isMountedAt(mountFolder(QStringLiteral("DT New"))));
        QVERIFY(!isMountedAt(mountFolder(QStringLiteral("DT Old"))));
        QCOMPARE(volumeOf(dev).value_or(VolumeObj()).volumeName, QStringLiteral("DT New"));

        // A name longer than ext4 keeps (16 bytes) is refused before anything
        // is touched, instead of being cut and reported as typed.
        const std::optional<VolumeObj> renamed = volumeOf(dev);
        // Read again because `v` still carries the old name. The refused rename below changes
        // nothing, so this same object also serves for the one that fits.
        QVERIFY(renamed);
        const QString tooLong = QStringLiteral("Seventeen chars!!");
        // The limit counts UTF-8 bytes, not characters. These names are plain ASCII, so 17
        // characters are 17 bytes, one too many; six Chinese characters would already take 18.
        QCOMPARE(tooLong.toUtf8().size(), 17);
        const DiskToolReport refused = runToEnd(w, [&] { return w.rename(*renamed, tooLong); });
        QVERIFY(!refused.succeeded);
        QVERIFY2(refused.error.contains(QLatin1String("at most 16")), qPrintable(refused.error));
        // The text shown to the user must not claim a rename ("已重命名") that was refused.
        QVERIFY(!DiskToolsWorkflow::reportText(refused).contains(QStringLiteral("已重命名")));
        QCOMPARE(labelOf(dev), QStringLiteral("DT New"));
        QVERIFY(isMountedAt(mountFolder(QStringLiteral("DT New"))));
        // Exactly 16 bytes fit, and the report names the label that was set.
        const DiskToolReport ok = runToEnd(w, [&] { return w.rename(*renamed, QStringLiteral("Sixteen chars!!!")); });
        QVERIFY2(ok.succeeded, qPrintable(ok.error));
        // The report's name is compared with the typed one and the device's label with both, so a
        // name cut short in either place would show.
        QCOMPARE(ok.newName, QStringLiteral("Sixteen chars!!!"));
        QCOMPARE(labelOf(dev), QStringLiteral("Sixteen chars!!!"));
    }

    // While one operation holds a volume, a second on the same volume is
    // refused and changes nothing.
    void oneOperationPerVolume()
    {
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("DT Lock"));
        QVERIFY(!dev.isEmpty());
        QVERIFY(mountWithDiskutil(dev));
        // The lock file is named after the device's number, not its path. st_rdev is the number of
        // the device the node stands for, where st_dev would be that of the file system holding
        // /dev. Loop devices have major 7, so /dev/loop3 gives "diskutil-7-3.lock".
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(dev).constData(), &st), 0);
        const QString lockPath = QStringLiteral("%1/diskutil-%2-%3.lock")
                                     .arg(platform::privateRuntimeDir())
                                     .arg(major(st.st_rdev))
                                     .arg(minor(st.st_rdev));
        // O_CREAT because no operation may have made the file yet. O_CLOEXEC keeps the descriptor
        // out of the diskutil process started below: an flock belongs to the open file, so an
        // inherited descriptor would keep the lock held after the close() here.
        const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        // LOCK_NB makes this fail at once, rather than hang the test, if something else holds the
        // lock.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0); // as a running format holds it
        // The result is kept and the lock released before anything is checked, so a failing check
        // does not leave the device locked.
        const Run r = diskutil({QStringLiteral("rename"), dev, QStringLiteral("DT Other")});
        ::close(fd);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("Another disk operation is running"), r.err.constData());
        // The refusal must come before the label is written, not after.
        QCOMPARE(labelOf(dev), QStringLiteral("DT Lock"));
        // Released, the same call goes through.
        QCOMPARE(diskutil({QStringLiteral("rename"), dev, QStringLiteral("DT Other")}).status, 0);
        QCOMPARE(labelOf(dev), QStringLiteral("DT Other"));
    }

    // Three spellings of one type: what format() is asked for, what blkid reports, and what
    // VolumeObj::fileSystem shows. For NTFS the second differs from the other two.
    void formatToWhatThisMachineCan_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("blkidType");
        QTest::addColumn<QString>("described");
        QTest::newRow("ext4") << "ext4"
                              << "ext4"
                              << "ext4";
        // findExecutable() returns an empty string when the program is not in PATH; the NTFS row
        // is then left out instead of failing on a machine that cannot make it.
        if (!QStandardPaths::findExecutable(QStringLiteral("mkfs.ntfs")).isEmpty())
            QTest::newRow("ntfs") << "NTFS"
                                  << "ntfs"
                                  << "NTFS";
    }
    void formatToWhatThisMachineCan()
    {
        QFETCH(QString, type);
        QFETCH(QString, blkidType);
        QFETCH(QString, described);
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("DT Before"));
        QVERIFY(!dev.isEmpty());
        QVERIFY(mountWithDiskutil(dev));
        // A file on the old file system tells a real format from a mere relabel: it would survive
        // the second.
        QFile marker(mountFolder(QStringLiteral("DT Before")) + QStringLiteral("/marker.txt"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write("old data");
        // Closing writes the data out and lets go of the volume; a file still open would keep it
        // busy when the format has to unmount it.
        marker.close();
        DiskToolsWorkflow w;
        const std::optional<VolumeObj> v = volumeOf(dev);
        QVERIFY(v);
        const DiskToolReport r = runToEnd(w, [&] { return w.format(*v, QStringLiteral("DT After"), type); });
        // The tool's output is printed beside the error, since the cause of a failed format often
        // stands only there.
        QVERIFY2(r.succeeded, qPrintable(r.error + r.output));
        QCOMPARE(typeOf(dev), blkidType);
        QCOMPARE(labelOf(dev), QStringLiteral("DT After"));
        const std::optional<VolumeObj> after = volumeOf(dev);
        QVERIFY(after);
        QCOMPARE(after->fileSystem, described);
        QCOMPARE(after->volumeName, QStringLiteral("DT After"));
        QVERIFY(isMountedAt(mountFolder(QStringLiteral("DT After"))));
        // The same file is looked for under the new name. The mount was checked just before, so
        // its absence means an empty file system and not merely an empty folder.
        QVERIFY(!QFile::exists(mountFolder(QStringLiteral("DT After")) + QStringLiteral("/marker.txt")));
        QVERIFY(DiskToolsWorkflow::reportText(r).contains(QStringLiteral("已格式化")));
    }

    void formatToFat32()
    {
        // This kernel may make FAT but not mount it: the volume is then
        // formatted, and the report says so and that it is not mounted.
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("DT Fat"));
        QVERIFY(!dev.isEmpty());
        DiskToolsWorkflow w;
        const std::optional<VolumeObj> v = volumeOf(dev);
        QVERIFY(v);
        const DiskToolReport r = runToEnd(
            w, [&] { return w.format(*v, QStringLiteral("FATVOL"), QStringLiteral("MS-DOS FAT32")); });
        // Type and label are checked before looking at `succeeded`, because the volume must have
        // become FAT whether or not it could be mounted afterwards.
        QCOMPARE(typeOf(dev), QStringLiteral("vfat"));
        QCOMPARE(labelOf(dev), QStringLiteral("FATVOL"));
        // `erased` is separate from `succeeded`: when only the remount fails, the old data is gone
        // although the operation as a whole did not succeed.
        QVERIFY(r.erased);
        const QString text = DiskToolsWorkflow::reportText(r);
        if (r.succeeded) {
            QVERIFY(isMountedAt(mountFolder(QStringLiteral("FATVOL"))));
        } else {
            // Here the text must say that mounting again failed ("无法重新装载"), and the volume must
            // really not be mounted.
            QVERIFY2(text.contains(QStringLiteral("无法重新装载")), qPrintable(text));
            QVERIFY(!isMountedAt(mountFolder(QStringLiteral("FATVOL"))));
        }
    }

    void formatToATypeThisMachineCannotMakeChangesNothing()
    {
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("DT Keep"));
        QVERIFY(!dev.isEmpty());
        // Taken once before the loop, so both refused types are compared with the same starting
        // state.
        const QString uuidBefore = volumeOf(dev).value_or(VolumeObj()).diskUUID();
        DiskToolsWorkflow w;
        for (const QString &type : {QStringLiteral("Journaled HFS+"), QStringLiteral("APFS")}) {
            const std::optional<VolumeObj> v = volumeOf(dev);
            QVERIFY(v);
            const DiskToolReport r = runToEnd(w, [&] { return w.format(*v, QStringLiteral("DT Gone"), type); });
            QVERIFY(!r.succeeded);
            // An empty error would leave the user without a reason; it would also be the sign of a
            // run that never started or never ended.
            QVERIFY2(!r.error.isEmpty(), qPrintable(type));
            QVERIFY(DiskToolsWorkflow::reportText(r).contains(QStringLiteral("未能格式化")));
            QCOMPARE(labelOf(dev), QStringLiteral("DT Keep"));
            QCOMPARE(volumeOf(dev).value_or(VolumeObj()).diskUUID(), uuidBefore);
        }
    }

    void verifyAndRepairADamagedImage()
    {
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("DT Broken"));
        QVERIFY(!dev.isEmpty());
        // The volume is not mounted at this point, so debugfs has the device to itself. Its "<11>"
        // means inode number 11, which is lost+found on a newly made ext4, and not a file of that
        // name.
        QVERIFY(damage(dev));
        DiskToolsWorkflow w;
        const std::optional<VolumeObj> v = volumeOf(dev);
        QVERIFY(v);
        QStringList chunks;
        // The flag of firstAid() chooses between checking (false) and repairing (true). The three
        // runs go check, repair, check, so the last one shows that the repair lasted and was not
        // just reported.
        DiskToolReport r = runToEnd(
            w, [&] { return w.firstAid(*v, false); }, &chunks);
        QVERIFY(!r.succeeded); // the checker's verdict: corrupt
        QVERIFY2(chunks.join(QString()).contains(QLatin1String("was found corrupt")),
                 qPrintable(chunks.join(QString())));
        // runToEnd() appends, so without clearing, lines of the earlier run could satisfy the next
        // check.
        chunks.clear();
        r = runToEnd(
            w, [&] { return w.firstAid(*v, true); }, &chunks);
        QVERIFY2(r.succeeded, qPrintable(r.error));
        QVERIFY(chunks.join(QString()).contains(QLatin1String("was repaired successfully")));
        chunks.clear();
        r = runToEnd(
            w, [&] { return w.firstAid(*v, false); }, &chunks);
        QVERIFY(r.succeeded);
        QVERIFY(chunks.join(QString()).contains(QLatin1String("appears to be OK")));
        // The image itself is clean now.
        QCOMPARE(runTool({QStringLiteral("e2fsck"), QStringLiteral("-n"), QStringLiteral("-f"), dev}).status, 0);
    }

    void ejectDetaches()
    {
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("DT Eject"));
        QVERIFY(!dev.isEmpty());
        QVERIFY(mountWithDiskutil(dev));
        DiskToolsWorkflow w;
        const std::optional<VolumeObj> v = volumeOf(dev);
        QVERIFY(v);
        const DiskToolReport r = runToEnd(w, [&] { return w.eject(*v); });
        QVERIFY2(r.succeeded, qPrintable(r.error));
        QVERIFY(!isMountedAt(mountFolder(QStringLiteral("DT Eject"))));
        // mid(5) drops "/dev/", so /dev/loop7 becomes /sys/block/loop7/loop. The kernel shows that
        // folder only while an image is bound to the loop device. It is polled because the detach
        // may finish a little after the eject has reported success.
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(QStringLiteral("/sys/block/%1/loop").arg(dev.mid(5))); },
                                10000));
    }

    // The tests here and below also fix the exit statuses scripts can rely on: 0 for success, 1
    // for an operation that failed or a volume found damaged, 2 for a wrong command or an
    // ambiguous name, 3 for the startup volume and 5 for a volume that does not exist.
    void commandLine()
    {
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("DT Cli"));
        QVERIFY(!dev.isEmpty());
        Run r = cli({QStringLiteral("mount"), dev});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(isMountedAt(mountFolder(QStringLiteral("DT Cli"))));
        r = cli({QStringLiteral("rename"), dev, QStringLiteral("DT Cli Two")});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(r.out.contains("renamed to DT Cli Two"));
        QVERIFY(isMountedAt(mountFolder(QStringLiteral("DT Cli Two"))));
        // By its name, as a user types it.
        r = cli({QStringLiteral("unmount"), QStringLiteral("DT Cli Two")});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(!isMountedAt(mountFolder(QStringLiteral("DT Cli Two"))));

        // Done after the unmount above, so the damage is written with no mounted file system in
        // the way.
        QVERIFY(damage(dev));
        r = cli({QStringLiteral("verify"), dev});
        // The check itself ran, yet a damaged volume gives status 1, so a script need not read the
        // text. The verdict is a result and goes to stdout, not stderr.
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("卷“DT Cli Two”已损坏，需要修复"), r.out.constData());
        r = cli({QStringLiteral("repair"), dev});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY2(r.out.contains("卷“DT Cli Two”已修复"), r.out.constData());

        r = cli({QStringLiteral("format"), dev, QStringLiteral("Journaled HFS+"), QStringLiteral("X"),
                 QStringLiteral("--yes")});
        QCOMPARE(r.status, 1);
        QVERIFY(!r.err.isEmpty());
        // The refused format must leave the label from the rename in place.
        QCOMPARE(labelOf(dev), QStringLiteral("DT Cli Two"));

        r = cli({QStringLiteral("mount"), QStringLiteral("/dev/no-such-volume")});
        QCOMPARE(r.status, 5);
        QVERIFY2(r.err.contains("no volume '/dev/no-such-volume'"), r.err.constData());
        // "shrink" is not a disk command, so it is refused as wrong usage and not as a failed
        // operation.
        r = cli({QStringLiteral("shrink"), dev});
        QCOMPARE(r.status, 2);
    }

    void aNameTwoVolumesShareIsRefused()
    {
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("DT Twin"));
        QVERIFY(!dev.isEmpty());
        // The copy has the same label as the first image, as the checks below confirm, so the name
        // alone cannot choose between them.
        const QString copy = m_images.attachCopyOf(dev);
        QVERIFY(!copy.isEmpty());
        Run r = cli({QStringLiteral("format"), QStringLiteral("DT Twin"), QStringLiteral("ext4"),
                     QStringLiteral("Gone"), QStringLiteral("--yes")});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains("names more than one volume"), r.err.constData());
        // Both labels are checked: formatting either one would be wrong, whichever the name
        // happened to find first.
        QCOMPARE(labelOf(dev), QStringLiteral("DT Twin"));
        QCOMPARE(labelOf(copy), QStringLiteral("DT Twin"));
        // The device node names one of them; only that one is checked.
        r = cli({QStringLiteral("verify"), copy});
        QVERIFY2(r.status == 0, r.err.constData());
        // With a shared name the report adds the device's short name in brackets, for example “DT
        // Twin”（loop4） for /dev/loop4; that makes it possible to tell here which volume was
        // checked.
        QVERIFY2(r.out.contains("“DT Twin”（" + QFileInfo(copy).fileName().toUtf8() + "）"), r.out.constData());
        QVERIFY(!r.out.contains("“DT Twin”（" + QFileInfo(dev).fileName().toUtf8() + "）"));
    }

    void startupVolumeIsNeverFormattedFromTheCommandLine()
    {
        // The volume at "/", named by its mount point; the disk utility is a
        // fake that would only log what it was asked.
        const std::optional<platform::DiskSnapshot> snapshot = platform::disks().snapshot();
        // A failed snapshot counts as an empty list, so `known` stays false and the test is
        // skipped, not failed. This can happen in a container, where "/" need not lie on a block
        // device of its own.
        bool known = false;
        for (const platform::BlockDevice &b : snapshot ? snapshot->blocks : QList<platform::BlockDevice>())
            known = known || b.mountPoints.contains(QStringLiteral("/"));
        if (!known)
            QSKIP("UDisks2 does not know the device of \"/\" here");
        QTemporaryDir logDir;
        const QString log = logDir.filePath(QStringLiteral("calls"));
        // "env" sets the variable for dravoni-cli alone, and the fake would inherit it from there.
        // The log therefore exists only if the command line got as far as calling the disk
        // utility.
        Run r = runTool({QStringLiteral("env"), QStringLiteral("FAKE_DISKUTIL_LOG=") + log,
                         TestSupport::binary(QStringLiteral("dravoni-cli")), QStringLiteral("disk"),
                         QStringLiteral("format"), QStringLiteral("/"), QStringLiteral("ExFAT"), QStringLiteral("X"),
                         QStringLiteral("--yes"), QStringLiteral("--disk-utility"),
                         QStringLiteral(DRAVONI_SOURCE_DIR "/tests/unit/disktools/fake-diskutil-ops")});
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.contains("startup volume"), r.err.constData());
        QVERIFY(!QFile::exists(log));
    }

    void screenOnRealVolumes()
    {
        Timing::setScale(0.2);
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("DT Screen"));
        QVERIFY(!dev.isEmpty());
        // Disk images are left out of the Disk tools list, as on a Mac; the
        // screen is shown this machine's loop volume in their place.
        RepairDiskViewController screen(DiskToolsWorkflow::Dependencies{[dev] {
                                            // Called again whenever the screen asks for its
                                            // volumes, so the cards follow the real device. If it
                                            // holds no file system at that moment the answer is an
                                            // empty list, not a missing one.
                                            std::optional<VolumeObj> v = volumeOf(dev);
                                            return std::optional<QList<VolumeObj>>(v ? QList<VolumeObj>{*v}
                                                                                     : QList<VolumeObj>{});
                                        }},
                                        nullptr);
        screen.show();
        // Waits until no scan and no task is running and there is a card to press; it returns
        // false after 20 seconds, so callers wrap it in QVERIFY. It is used before steps that need
        // the screen at rest.
        auto settled = [&] {
            return QTest::qWaitFor([&] { return !screen.isScanning() && !screen.hasRunningTask() && screen.card(0); },
                                   20000);
        };
        // Sends a real click to the middle of the button, so a disabled button does not react, as
        // for a user. The button must exist, since its rect() is read first.
        auto press = [](QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); };
        QVERIFY(settled());
        // One button serves both directions: it reads "装载" while the volume is unmounted and "卸载"
        // once it is mounted.
        QCOMPARE(screen.card(0)->button(QStringLiteral("mount"))->labelText(), QStringLiteral("装载"));
        press(screen.card(0)->button(QStringLiteral("mount")));
        QVERIFY(QTest::qWaitFor([&] { return isMountedAt(mountFolder(QStringLiteral("DT Screen"))); }, 20000));
        // The mount itself comes first and the card catches up with a later scan, hence two waits.
        // card(0) is asked for anew on each try, and checked for null, because a rescan may
        // replace the cards.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return screen.card(0)
                       && screen.card(0)->button(QStringLiteral("mount"))->labelText() == QStringLiteral("卸载");
            },
            20000));
        QVERIFY(settled());

        press(screen.card(0)->button(QStringLiteral("rename")));
        // The field is used only until "save" is pressed; after that the card is asked for again.
        QLineEdit *field = screen.card(0)->nameField();
        field->clear();
        QTest::keyClicks(field, QStringLiteral("DT Shown"));
        press(screen.card(0)->button(QStringLiteral("save")));
        QVERIFY(QTest::qWaitFor(
            [&] { return screen.card(0) && screen.card(0)->volume().volumeName == QStringLiteral("DT Shown"); },
            20000));
        // The rename unmounts and mounts again, and the screen rescans on each;
        // the new name can show before the volume is back. Once the task has
        // ended it is mounted at the folder of its new name.
        QVERIFY(settled());
        QVERIFY(isMountedAt(mountFolder(QStringLiteral("DT Shown"))));

        // First aid on the damaged, mounted volume: the checker's own lines and verdict.
        press(screen.card(0)->button(QStringLiteral("fristaid")));
        QVERIFY(screen.firstAidDialog());
        QCOMPARE(screen.firstAidDialog()->question(), QStringLiteral("验证或修复“DT Shown”？"));
        QVERIFY(
            damage(dev)); // debugfs writes the device under the mounted file system's feet; the check unmounts first
        press(screen.firstAidDialog()->button(QStringLiteral("run")));
        QVERIFY(QTest::qWaitFor([&] { return screen.firstAidWindow(); }, 5000));
        FirstAidOutputViewController *out = screen.firstAidWindow();
        // The Done button becoming enabled marks the end of the repair; rows, verdict and progress
        // are read only after that.
        QVERIFY(QTest::qWaitFor([&] { return out->doneButton()->buttonEnabled(); }, 120000));
        const QString rows = out->rows().join(QLatin1Char('\n'));
        QVERIFY2(rows.contains(QStringLiteral("开始修复“DT Shown”")), qPrintable(rows));
        QVERIFY2(rows.contains(QStringLiteral("卷“DT Shown”已修复")), qPrintable(rows));
        // Every line the disk utility wrote is said in Chinese.
        for (const char *english : {"file system", "File system", "disk", "volume", "repair"})
            QVERIFY2(!rows.contains(QLatin1String(english)), qPrintable(rows));
        QCOMPARE(out->title(), QStringLiteral("“DT Shown”的修复已结束"));
        QVERIFY2(out->verdict().startsWith(QStringLiteral("修复已完成")), qPrintable(out->verdict()));
        QCOMPARE(out->progress(), 100.0);
        // The pictures are for looking at. Neither mkpath() nor save() is checked, so a machine
        // where /work cannot be written still passes.
        QDir().mkpath(QStringLiteral("/work/shots/disktools"));
        out->window()->grab().save(QStringLiteral("/work/shots/disktools/system-firstaid-repair.png"));
        press(out->doneButton());
        QVERIFY(QTest::qWaitFor([&] { return !screen.firstAidWindow(); }, 5000));
        // The check had to unmount the volume, so its being mounted again is part of a complete
        // repair.
        QVERIFY(isMountedAt(mountFolder(QStringLiteral("DT Shown"))));
        QVERIFY(settled());

        // The list follows the check's unmount and remount to the end.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !screen.isScanning() && screen.card(0)
                       && screen.card(0)->button(QStringLiteral("format"))->buttonEnabled();
            },
            20000));
        // Format through the dialog: the volume comes back with the new name.
        press(screen.card(0)->button(QStringLiteral("format")));
        MakeSureFormatViewController *d = screen.formatDialog();
        QVERIFY(d);
        // setText() replaces whatever name the dialog offered.
        d->nameField()->setText(QStringLiteral("DT Formatted"));
        press(d->button(QStringLiteral("ok")));
        // The notice appears when the format has ended. Its title is compared next, because
        // waiting for a dialog alone would not tell success from another message.
        QVERIFY(QTest::qWaitFor([&] { return screen.noticeDialog() != nullptr; }, 120000));
        QCOMPARE(screen.noticeDialog()->title(), QStringLiteral("格式化完成"));
        screen.noticeDialog()->window()->grab().save(QStringLiteral("/work/shots/disktools/system-format-done.png"));
        press(screen.noticeDialog()->okButton());
        QVERIFY(QTest::qWaitFor(
            [&] { return screen.card(0) && screen.card(0)->volume().volumeName == QStringLiteral("DT Formatted"); },
            20000));
        // The card shows what the snapshot says; blkid confirms that the name is on the device as
        // well.
        QCOMPARE(labelOf(dev), QStringLiteral("DT Formatted"));
        QVERIFY(settled());
        Timing::setScale(1.0);
    }
};

// QApplication rather than a plain core application, because the last test shows real widgets.
DRAVONI_TEST_MAIN(TestDiskToolsSystem, QApplication)
#include "tst_disktools_system.moc"
