/*
 * Checks how volumes are listed for the disk tools and for the wipe, how the disk utility is run,
 * and how mounts are noticed. A made-up snapshot of a machine goes into a fake disk service, and a
 * fake disk utility writes its arguments to a log that the tests read back. Both are installed
 * once for the whole process, then the snapshot and the logs are renewed before each test. The
 * enumeration's busy state is not renewed there, so a test that enumerates first waits for it to
 * clear. The last tests look at the running machine's own mounts and threads instead of made-up
 * ones.
 */
#include "TestSupport.h"

#include "core/volumes/CommandRunner.h"
#include "core/volumes/VolumeManager.h"
#include "core/volumes/VolumeObj.h"
#include "core/volumes/WatchMountUnmount.h"
#include "core/volumes/WipeDiskVolumeScan.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"
#include "platform/fakes/FakeDisks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using platform::BlockDevice;
using platform::fakes::FakeDisks;

QString fakeDiskUtility()
{
    // The path is joined by the preprocessor from two adjacent literals, so DRAVONI_SOURCE_DIR has
    // to expand to a quoted string.
    return QStringLiteral(DRAVONI_SOURCE_DIR "/tests/unit/volumes/fake-diskutil");
}

// Flattens a listing to one string such as "Vault@dm-0|Photos@loop0", so that a single comparison
// checks names, devices, number of rows and their order. The kernel name is needed because several
// rows may share the name for unlabelled volumes. An empty list gives an empty string.
QString namesOf(const QList<VolumeObj> &list)
{
    QStringList names;
    for (const VolumeObj &v : list)
        names << v.volumeName + QLatin1Char('@') + v.kernelName();
    return names.join(QLatin1Char('|'));
}

// The major number is fixed at 7, so the minor alone tells devices apart: two entries with minor 0
// are both 7:0, one file system mounted twice. The type is ext4 whatever the source, so a test
// that expects an entry to be ignored cannot count on the type for it.
platform::MountEntry mount(int id, unsigned minor, const QString &point, const QString &source)
{
    platform::MountEntry e;
    e.mountId = id;
    e.devMajor = 7;
    e.devMinor = minor;
    e.mountPoint = point;
    e.source = source;
    e.fsType = QStringLiteral("ext4");
    return e;
}

// Builds a bare block device with no usage, file system, label or mount point; callers add what
// they need. An empty table means the device is not partitioned. The drive path is given for whole
// disks alone, so anything on a partition has to find its drive through the partition table's
// device.
BlockDevice disk(const QString &name, const QString &table, quint64 size, const QString &drive = {})
{
    BlockDevice b;
    b.objectPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + name;
    b.device = QStringLiteral("/dev/") + name;
    b.name = name;
    b.size = size;
    b.tableType = table;
    b.drivePath = drive;
    return b;
}

// Works on its own copy of the device and returns it, so the argument stays as it was. The link to
// the disk is the disk's object path, not its name, which is why the disk has to be built first.
BlockDevice partition(BlockDevice b, const BlockDevice &on, int number, const QString &type = {})
{
    b.partition = BlockDevice::Partition{on.objectPath, type, QString(), number, false};
    return b;
}

// A machine as the disk service shows it: an internal GPT disk with its
// firmware partition, the system (unlabelled, at "/"), swap and a sliver; a
// USB stick with an unmounted unlabelled partition and a locked encrypted
// one, whose unlocked twin is mounted; a disk image with a file system on
// the whole device; a partitioned disk image; an extended partition.
platform::DiskSnapshot machine()
{
    platform::DiskSnapshot s;
    platform::DriveInfo internal;
    internal.objectPath = QStringLiteral("/drives/nvme");
    internal.vendor = QStringLiteral("Acme");
    internal.model = QStringLiteral("Fast 1TB");
    platform::DriveInfo stick;
    stick.objectPath = QStringLiteral("/drives/stick");
    stick.vendor = QStringLiteral("SanDisk");
    stick.model = QStringLiteral("Ultra");
    stick.connectionBus = QStringLiteral("usb");
    stick.removable = true;
    s.drives.insert(internal.objectPath, internal);
    s.drives.insert(stick.objectPath, stick);

    // These two are the only blocks in the snapshot with a drive path. Their partitions reach
    // vendor, model and bus by going from the partition to this object path and from there to the
    // drive.
    const BlockDevice sda = disk(QStringLiteral("sda"), QStringLiteral("gpt"), 1000000000000ULL, internal.objectPath);
    const BlockDevice sdb = disk(QStringLiteral("sdb"), QStringLiteral("dos"), 16000000000ULL, stick.objectPath);
    s.blocks << sda << sdb;
    // Labelled, formatted and mounted like a volume that is listed, and at 500 MB larger than the
    // 64 MB image that is listed too. Neither a missing label nor the size can therefore be what
    // leaves it out.
    s.blocks << partition(FakeDisks::volume(QStringLiteral("sda1"), QStringLiteral("vfat"), QStringLiteral("EFI"),
                                            QStringLiteral("AB-CD"), 500000000, {QStringLiteral("/boot/efi")}),
                          sda, 1, QStringLiteral("c12a7328-f81f-11d2-ba4b-00a0c93ec93b"));
    // The order of the mount points matters: the enumeration test expects "/" as the main one and
    // "/srv/bound" among the others.
    s.blocks << partition(FakeDisks::volume(QStringLiteral("sda2"), QStringLiteral("ext4"), QString(),
                                            QStringLiteral("1111"), 900000000000ULL,
                                            {QStringLiteral("/"), QStringLiteral("/srv/bound")}),
                          sda, 2);
    // disk() leaves usage and type empty, so both are set here to make this a recognisable swap
    // area and not merely an unformatted partition.
    BlockDevice swap = partition(disk(QStringLiteral("sda3"), QString(), 8000000000ULL), sda, 3);
    swap.usage = QStringLiteral("other");
    swap.fsType = QStringLiteral("swap");
    s.blocks << swap;
    // Has a label, a file system and a mount point, so its size is what sets it apart: 20,000,000
    // bytes, against 64,000,000 for loop0, the smallest volume expected in the list.
    s.blocks << partition(FakeDisks::volume(QStringLiteral("sda4"), QStringLiteral("ext4"), QStringLiteral("Tiny"),
                                            QStringLiteral("2222"), 20000000, {QStringLiteral("/mnt/tiny")}),
                          sda, 4);
    // In a DOS partition table the numbers 1 to 4 are primary or extended partitions and logical
    // ones start at 5. Hence sdb1 is the container while the usable partitions are sdb5 and sdb6,
    // all three attached to sdb itself.
    BlockDevice extended = partition(disk(QStringLiteral("sdb1"), QString(), 1024), sdb, 1);
    extended.partition->isContainer = true;
    s.blocks << extended;
    s.blocks << partition(FakeDisks::volume(QStringLiteral("sdb5"), QStringLiteral("exfat"), QString(),
                                            QStringLiteral("3333-4444"), 8000000000ULL),
                          sdb, 5);
    // The container has no label and no mount point while its content is open. UDisks2 writes
    // characters other than letters and digits in object paths as an underscore and their hex
    // code, so dm-0 becomes dm_2d0.
    BlockDevice locked = partition(disk(QStringLiteral("sdb6"), QString(), 7000000000ULL), sdb, 6);
    locked.usage = QStringLiteral("crypto");
    locked.fsType = QStringLiteral("crypto_LUKS");
    locked.isEncrypted = true;
    locked.cleartextPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/dm_2d0");
    s.blocks << locked;
    BlockDevice unlocked = FakeDisks::volume(QStringLiteral("dm-0"), QStringLiteral("ext4"), QStringLiteral("Vault"),
                                             QStringLiteral("5555"), 6990000000ULL,
                                             {QStringLiteral("/media/tester/Vault")});
    // The two records must point at each other: the container's cleartextPath is this object path,
    // and cryptoBackingPath leads back. The unlocked device has no drive of its own, so its drive
    // is found by going from dm-0 to sdb6, from there to sdb and then to the stick. If either path
    // differed, the chain would break.
    unlocked.objectPath = locked.cleartextPath;
    unlocked.cryptoBackingPath = locked.objectPath;
    s.blocks << unlocked;
    BlockDevice image = FakeDisks::volume(QStringLiteral("loop0"), QStringLiteral("ext4"), QStringLiteral("Photos"),
                                          QStringLiteral("6666"), 64000000, {QStringLiteral("/media/tester/Photos")});
    // The file system sits directly on the loop device, with no partition table and no drive. That
    // makes this image a row in the list, unlike the partitioned one that follows.
    image.isLoop = true;
    s.blocks << image;
    BlockDevice partedImage = disk(QStringLiteral("loop1"), QStringLiteral("gpt"), 128000000);
    partedImage.isLoop = true;
    s.blocks << partedImage;
    // The partition is not marked as a loop device itself; only loop1, the device holding its
    // table, is. It is labelled, mounted and 100 MB large, so leaving it out takes a look at the
    // parent device.
    s.blocks << partition(FakeDisks::volume(QStringLiteral("loop1p1"), QStringLiteral("ext4"), QStringLiteral("Inner"),
                                            QStringLiteral("7777"), 100000000, {QStringLiteral("/media/tester/Inner")}),
                          partedImage, 1);
    // Size 0 and no file system are what a loop device with no file behind it looks like.
    BlockDevice detached = disk(QStringLiteral("loop7"), QString(), 0);
    s.blocks << detached;
    return s;
}

} // namespace

// The tests share one process, and with it the installed disk service, the disk utility's path,
// the volumes root and the busy state of VolumeManager. A test that changes one of these has to
// put it back or wait, as the next test starts from what it finds.
class TestVolumes : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    // platform::setDisks() is given the address of this member, so it has to be taken out again
    // before the test object goes away; cleanupTestCase() does that.
    FakeDisks m_disks;

    QString logPath() const { return m_work.filePath(QStringLiteral("calls.log")); }

    // Every call the fake disk utility received, each as its argument list.
    QList<QStringList> calls() const
    {
        // One line is one call, and 0x1f separates its arguments, so blanks and quotes inside an
        // argument survive the trip. A missing log means no call was made and gives an empty list.
        // The empty piece after the last line break is skipped, or it would count as one more
        // call.
        QFile f(logPath());
        QList<QStringList> out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (!line.isEmpty())
                out << QString::fromUtf8(line).split(QChar(0x1f));
        }
        return out;
    }

    // The enumeration keeps others away for a second; tests wait that out.
    void waitUntilIdle() { QTRY_VERIFY_WITH_TIMEOUT(!VolumeManager::isBusy(), 5000); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        platform::setDiskUtilityPath(fakeDiskUtility());
        // The disk utility runs as a child process and inherits these variables, so they must be
        // set before the first test starts it.
        qputenv("FAKE_DISKUTIL_LOG", logPath().toUtf8());
        qputenv("FAKE_DISKUTIL_DIR", m_work.path().toUtf8());
        platform::setDisks(&m_disks);
    }

    void cleanupTestCase() { platform::setDisks(nullptr); }

    // Runs before each test. Removing the log lets calls() count the calls of the current test
    // alone, and the snapshot and reachable are set anew because tests may change them. Clearing
    // the program's log keeps a message of an earlier test from satisfying a later check.
    void init()
    {
        QFile::remove(logPath());
        m_disks.current = machine();
        m_disks.reachable = true;
        TestSupport::clearLog();
    }

    // Separates three outcomes a caller must not mix up: no outcome at all, an outcome whose tool
    // never started, and a tool that ran and failed. The last two both return a value, so a caller
    // has to look into the result and not just test the optional.
    void runnerKeepsStatusAndOutput()
    {
        CommandRunner &r = CommandRunner::diskToolsMountErase();

        // A tool that prints nothing.
        std::optional<CommandRunner::Outcome> o = r.run({QStringLiteral("/bin/true")});
        QVERIFY(o);
        QVERIFY(o->result.succeeded());
        QVERIFY(o->result.standardOutput.isEmpty());

        // A tool that cannot be started says so.
        o = r.run({m_work.filePath(QStringLiteral("no-such-tool"))});
        QVERIFY(o);
        QVERIFY(!o->result.started);

        // A failing tool's error text is not its output, but it is kept.
        o = r.run({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("echo gone >&2; exit 1")});
        QVERIFY(o);
        QCOMPARE(o->result.exitCode, 1);
        QCOMPARE(o->result.standardError, QByteArray("gone\n"));
        QVERIFY(o->result.standardOutput.isEmpty());

        // An empty command has no program to start, and is refused with an empty optional, not
        // with an outcome whose started is false.
        QVERIFY(!r.run({}));
    }

    void runnerStreamsAndStillKeepsTheAnswer()
    {
        CommandRunner &r = CommandRunner::reformat();
        QList<QByteArray> chunks;
        const std::optional<CommandRunner::Outcome> o = r.run(
            {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
             QStringLiteral("printf Started; sleep 0.3; printf 'Mounting disk'; sleep 0.3; printf Finished")},
            [&](const QByteArray &chunk) { chunks << chunk; });
        QVERIFY(o);
        QVERIFY(o->result.succeeded());
        QVERIFY(chunks.contains("Mounting disk"));
        QCOMPARE(o->result.standardOutput, QByteArray("StartedMounting diskFinished"));
    }

    void runnerPassesArgumentsUnaltered()
    {
        // Blanks, quotes, a semicolon, a glob and a command substitution must
        // reach the tool as one argument each, with nothing run on the way.
        const QString marker = m_work.filePath(QStringLiteral("ran"));
        // Were the arguments joined into a shell command, the semicolon or the substitution would
        // create the marker file. The last argument, 5000 characters long, shows that nothing is
        // cut off. The log holds the arguments without the utility's own path, so it can be
        // compared with this list directly.
        const QStringList args{QStringLiteral("rename"), QStringLiteral("x; touch ") + marker,
                               QStringLiteral("It's \"odd\"; $(touch ") + marker + QStringLiteral(") *"),
                               QString(5000, QLatin1Char('n'))};
        QVERIFY(CommandRunner::diskToolsRenameEject().runDiskUtility(args));
        const QList<QStringList> got = calls();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first(), args);
        QVERIFY(!QFile::exists(marker));
    }

    void enumerationOfALinuxMachine()
    {
        waitUntilIdle();
        const std::optional<QList<VolumeObj>> list = VolumeManager().enumDiskVolumesInfo();
        QVERIFY(list);
        // Left out: the firmware partition, swap, the 20 MB sliver, the
        // extended partition, the partition inside a disk image, the detached
        // loop device. The system volume has no label, the stick's partition
        // neither: neither is ever shown under a UUID.
        QCOMPARE(namesOf(*list), QStringLiteral("系统磁盘@sda2|未命名@sdb5|未命名@sdb6|Vault@dm-0|Photos@loop0"));

        const VolumeObj &system = list->at(0);
        QVERIFY(system.isSystemVolume);
        QCOMPARE(system.volumeMountPoint, QStringLiteral("/"));
        // One row for the file system, its second mount in the details.
        QCOMPARE(system.otherMountPoints, QStringList{QStringLiteral("/srv/bound")});
        QCOMPARE(system.kindImageName(), QStringLiteral("ic_os"));
        QCOMPARE(system.drive.displayModel(), QStringLiteral("Acme Fast 1TB"));
        QCOMPARE(system.parentWholeDisk, QStringLiteral("sda"));
        QVERIFY(system.isFreeSizeKnown());

        // Rows follow the order of the blocks in the snapshot, so index 1 is sdb5. The bus and the
        // right to eject come from the drive of sdb, as the partition's record has neither.
        const VolumeObj &stick = list->at(1);
        QVERIFY(stick.bCanEject);
        QCOMPARE(stick.BusProtocol, QStringLiteral("USB"));
        QCOMPARE(stick.fileSystem, QStringLiteral("ExFAT"));
        QCOMPARE(stick.diskUUID(), QStringLiteral("3333-4444"));
        // Not mounted: how much is free is not known, which is not 0.
        QVERIFY(!stick.isFreeSizeKnown());
        QCOMPARE(stick.freeSizeText(), QStringLiteral("—"));
        QCOMPARE(stick.kindImageName(), QStringLiteral("ic_usb"));

        // The unlocked device lives on the stick of its container.
        const VolumeObj &vault = list->at(3);
        QCOMPARE(vault.drive.displayModel(), QStringLiteral("SanDisk Ultra"));
        QVERIFY(vault.bCanEject);
        QCOMPARE(vault.block.cryptoBackingPath, list->at(2).block.objectPath);

        const VolumeObj &image = list->at(4);
        QCOMPARE(image.BusProtocol, QStringLiteral("Disk Image"));
        QVERIFY(!image.drive.service.isKnown());
        QCOMPARE(image.deviceNode(), QStringLiteral("/dev/loop0"));
        QCOMPARE(image.block.objectPath, QStringLiteral("/org/freedesktop/UDisks2/block_devices/loop0"));
    }

    // The busy state belongs to the class, not to an object, so the second manager is refused
    // because of the first one's run. Refusal is an empty optional, which is not the same as an
    // empty list. Since the event loop clears the state, a waiting test has to keep the loop
    // running, as the QTRY macros do; a plain sleep would not help.
    void enumerationIsThrottled()
    {
        waitUntilIdle();
        VolumeManager first;
        VolumeManager second;
        QVERIFY(first.enumDiskVolumesInfo());
        QVERIFY(!second.enumDiskVolumesInfo());
        QVERIFY(VolumeManager::isBusy());
        // Cleared by the main run loop about a second after the start.
        waitUntilIdle();
        QVERIFY(second.enumDiskVolumesInfo());
    }

    void enumerationWithoutTheService()
    {
        // Without this wait the enumeration could be refused for being busy, which also gives an
        // empty optional, and the test would not show what happens when the service is away.
        waitUntilIdle();
        m_disks.reachable = false;
        QVERIFY(!VolumeManager().enumDiskVolumesInfo());
        QVERIFY(TestSupport::logLines().contains(QStringLiteral("diskutil list error")));
    }

    void wipeDiskScanIsOneRowPerFileSystem()
    {
        // The mount table of this process decides what is mounted; the
        // service's records say what each device is.
        QTemporaryDir root;
        platform::setVolumesRoot(root.path());
        const QString photos = root.filePath(QStringLiteral("Photos"));
        const QString unnamed = root.filePath(QStringLiteral("6B2A-11F0"));
        platform::DiskSnapshot s = machine();
        // A copy taken before the mount points are changed below; its UUID is compared with the
        // finished row later.
        BlockDevice stick = *s.byDevice(QStringLiteral("/dev/sdb5"));
        for (BlockDevice &b : s.blocks) {
            if (b.name == QLatin1String("loop0"))
                b.mountPoints = {photos, root.filePath(QStringLiteral("Photos1"))};
            if (b.name == QLatin1String("sdb5"))
                b.mountPoints = {unnamed};
        }
        auto e = [](int id, unsigned minor, const QString &point, const QString &source) {
            return mount(id, minor, point, source);
        };
        const QList<platform::MountEntry> table{
            e(40, 0, photos, QStringLiteral("/dev/loop0")),
            // The same file system bound again, and mounted a second time.
            e(41, 0, root.filePath(QStringLiteral("Photos1")), QStringLiteral("/dev/loop0")),
            e(42, 0, QStringLiteral("/srv/photos"), QStringLiteral("/dev/loop0")),
            // Unlabelled: UDisks2 names its folder after the UUID.
            e(43, 21, unnamed, QStringLiteral("/dev/sdb5")),
            // A device the service does not know.
            e(44, 9, root.filePath(QStringLiteral("Odd")), QStringLiteral("/dev/vdz")),
        };
        // Five entries become three rows. The three with minor 0 are one file system: the first
        // gives the row its mount point and the other two go to otherMountPoints in table order.
        // Minor 21 is the stick's partition, and minor 9 has no record in the snapshot but still
        // gets a row, named as unlabelled and not after its folder.
        const VolumeObjList list = WipeDiskVolumeScan::mountedVolumesOf(table, s);
        QStringList rows;
        for (const VolumeObjPtr &v : list)
            rows << v->volumeName + QLatin1Char('@') + v->volumeMountPoint;
        QCOMPARE(rows, (QStringList{QStringLiteral("Photos@") + photos, QStringLiteral("未命名@") + unnamed,
                                    QStringLiteral("未命名@") + root.filePath(QStringLiteral("Odd"))}));
        QCOMPARE(list[0]->otherMountPoints,
                 (QStringList{root.filePath(QStringLiteral("Photos1")), QStringLiteral("/srv/photos")}));
        QCOMPARE(list[0]->listing, VolumeObj::Listing::WipeDisk);
        QCOMPARE(list[1]->fileSystem, QStringLiteral("ExFAT"));
        QCOMPARE(list[1]->diskUUID(), stick.uuid);
        QVERIFY(list[1]->bCanEject);
        QCOMPARE(list[2]->deviceNode(), QStringLiteral("/dev/vdz"));
        QVERIFY(list[2]->diskUUID().isEmpty());

        // Without the service every row comes from the mount table.
        const VolumeObjList bare = WipeDiskVolumeScan::mountedVolumesOf(table, std::nullopt);
        // The number of rows stays the same, because the grouping needs nothing but the mount
        // table. The label is lost, as a mount entry carries none: "Photos" turns into the name
        // for unlabelled volumes.
        QCOMPARE(bare.size(), 3);
        QCOMPARE(bare[0]->volumeName, QStringLiteral("未命名"));
        platform::setVolumesRoot(QString());
    }

    void wipeDiskScanSkipsStaleFolders()
    {
        // Folders under the volumes root that are not mount points belong to
        // the disk holding the root, not to a volume of their own.
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("Gone")));
        platform::setVolumesRoot(root.path());
        for (const VolumeObjPtr &v : WipeDiskVolumeScan::scanMountedVolumes())
            QVERIFY2(!v->volumeMountPoint.startsWith(root.path()), qPrintable(v->volumeMountPoint));

        // The scan runs as a job; a second start while it runs is ignored.
        WipeDiskVolumeScan scan;
        QSignalSpy started(&scan, &WipeDiskVolumeScan::scanStarted);
        QSignalSpy finished(&scan, &WipeDiskVolumeScan::scanFinished);
        // Both calls are made before the event loop runs again, so the second one finds the first
        // still under way. One started and one finished signal show that it was dropped and not
        // queued. The result arrives as the signal's argument once the loop runs.
        scan.getallVolumes();
        scan.getallVolumes();
        QVERIFY(scan.isScanning());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(started.size(), 1);
        QVERIFY(!scan.isScanning());
        for (const VolumeObjPtr &v : finished.first().first().value<VolumeObjList>())
            QVERIFY(!v->volumeMountPoint.startsWith(root.path()));
        platform::setVolumesRoot(QString());
    }

    void volumeNames_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("system");
        QTest::addColumn<bool>("home");
        QTest::addColumn<QString>("name");
        QTest::newRow("system without label") << "" << true << false << "系统磁盘";
        QTest::newRow("system with label") << "Debian" << true << false << "Debian";
        QTest::newRow("home without label") << "" << false << true << "个人文件夹所在磁盘";
        QTest::newRow("home with label") << "Files" << false << true << "Files";
        QTest::newRow("other without label") << "" << false << false << "未命名";
    }

    // The label wins whenever there is one; the system and home roles only choose the name used in
    // its place.
    void volumeNames()
    {
        QFETCH(QString, label);
        QFETCH(bool, system);
        QFETCH(bool, home);
        QTEST(VolumeObj::nameFor(label, system, home), "name");
    }

    void sameVolumeIsDeviceAndFileSystem_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<bool>("same");
        // The UUID differs from the chosen volume's "AB12" in case alone and must still match, so
        // the comparison ignores case. The name is changed in each row and must not matter.
        QTest::newRow("same device, same file system, other name") << "/dev/sdb1"
                                                                   << "ab12" << true;
        QTest::newRow("look-alike on another device") << "/dev/sdc1"
                                                      << "AB12" << false;
        QTest::newRow("new file system on the same device") << "/dev/sdb1"
                                                            << "CD34" << false;
    }

    void sameVolumeIsDeviceAndFileSystem()
    {
        QFETCH(QString, node);
        QFETCH(QString, uuid);
        VolumeObj chosen;
        chosen.volumeName = QStringLiteral("USB");
        chosen.block.device = QStringLiteral("/dev/sdb1");
        chosen.block.uuid = QStringLiteral("AB12");
        VolumeObj other = chosen;
        other.volumeName = QStringLiteral("Renamed");
        other.block.device = node;
        other.block.uuid = uuid;
        QTEST(chosen.isSameVolume(other), "same");
    }

    // Units are decimal, and the two lists differ in the largest one. For 2,500,000,000,000 bytes
    // the disk tools stop at GB and divide by 10^9, giving 2500.00, while the wipe list goes on to
    // TB and divides by 10^12, giving 2.50. Below 1000 both show plain bytes.
    void sizeTextsFollowTheList_data()
    {
        QTest::addColumn<qlonglong>("bytes");
        QTest::addColumn<QString>("diskTools");
        QTest::addColumn<QString>("wipeDisk");
        QTest::newRow("999") << 999LL << "999 字节"
                             << "999 字节";
        QTest::newRow("2.5 TB") << 2500000000000LL << "2500.00 GB"
                                << "2.50 TB";
    }

    void sizeTextsFollowTheList()
    {
        QFETCH(qlonglong, bytes);
        VolumeObj v;
        v.volumeTotalSizeNum = bytes;
        v.listing = VolumeObj::Listing::DiskTools;
        QTEST(v.totalSizeText(), "diskTools");
        v.listing = VolumeObj::Listing::WipeDisk;
        QTEST(v.totalSizeText(), "wipeDisk");
    }

    // Being ejectable is decided before the mount point, so a system started from a stick gets the
    // USB picture. The startup picture needs exactly "/"; a path that merely begins with it, such
    // as "/home", gets the ordinary disk.
    void kindImage_data()
    {
        QTest::addColumn<bool>("eject");
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QString>("image");
        QTest::newRow("usb at /") << true << "/"
                                  << "ic_usb";
        QTest::newRow("startup") << false << "/"
                                 << "ic_os";
        QTest::newRow("internal") << false << "/media/u/Data"
                                  << "ic_disk";
        QTest::newRow("under root") << false << "/home"
                                    << "ic_disk";
    }

    void kindImage()
    {
        QFETCH(bool, eject);
        QFETCH(QString, mountPoint);
        VolumeObj v;
        v.bCanEject = eject;
        v.volumeMountPoint = mountPoint;
        QTEST(v.kindImageName(), "image");
    }

    void mountTableChanges_data()
    {
        using Table = QList<platform::MountEntry>;
        QTest::addColumn<Table>("before");
        QTest::addColumn<Table>("after");
        QTest::addColumn<QStringList>("mounted");
        QTest::addColumn<QStringList>("unmounted");
        const auto a = mount(40, 0, QStringLiteral("/media/u/Photos"), QStringLiteral("/dev/loop0"));
        const auto b = mount(41, 1, QStringLiteral("/media/u/Win Data"), QStringLiteral("/dev/loop1"));
        const auto proc = mount(42, 0, QStringLiteral("/proc/x"), QStringLiteral("proc"));
        // The same device at the same place under a new mount id, as after a quick unmount and
        // mount. It must count as no change, so the id cannot be what entries are compared by.
        auto remount = a;
        remount.mountId = 50;
        // Keeps id and device but changes the folder. This has to be reported as both an unmount
        // of the old place and a mount of the new one, so comparing devices alone is not enough
        // either.
        auto renamed = a;
        renamed.mountPoint = QStringLiteral("/media/u/Holiday");
        QTest::newRow("mount") << Table{a} << Table{a, b} << QStringList{b.mountPoint} << QStringList{};
        QTest::newRow("unmount") << Table{a, b} << Table{b} << QStringList{} << QStringList{a.mountPoint};
        QTest::newRow("not a volume") << Table{a} << Table{a, proc} << QStringList{} << QStringList{};
        QTest::newRow("same device again") << Table{a} << Table{remount} << QStringList{} << QStringList{};
        QTest::newRow("moved") << Table{a} << Table{renamed} << QStringList{renamed.mountPoint}
                               << QStringList{a.mountPoint};
        QTest::newRow("nothing") << Table{a, b} << Table{a, b} << QStringList{} << QStringList{};
    }

    void mountTableChanges()
    {
        using Table = QList<platform::MountEntry>;
        QFETCH(Table, before);
        QFETCH(Table, after);
        const WatchMountUnmount::Changes c = WatchMountUnmount::compare(before, after);
        QTEST(c.mounted, "mounted");
        QTEST(c.unmounted, "unmounted");
    }

    void mountTableAndFstabFacts()
    {
        // Each line has two sets of options: those before the dash belong to this mount, those at
        // the end to the file system. The third line says rw for the mount but ro for the file
        // system, and a write would fail all the same, so either one makes the entry read-only.
        const QList<platform::MountEntry> t = platform::parseMountInfo(
            "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
            "29 28 7:1 / /media/u/CD ro,nosuid - iso9660 /dev/loop1 ro\n"
            "30 28 7:2 / /media/u/Stick rw - vfat /dev/loop2 ro,fmask=0022\n");
        QCOMPARE(t.size(), 3);
        QVERIFY(!t[0].readOnly);
        QVERIFY(t[1].readOnly);
        QVERIFY(t[2].readOnly); // the file system itself went read-only
        // fstab writes a blank inside a path as the octal code \040, which has to be turned back:
        // "My\040Data" is "My Data". Comments are skipped, and so is swap, whose mount point
        // "none" is no path.
        QCOMPARE(
            platform::parseFstabMountPoints("# c\nUUID=1 / ext4 defaults 0 1\n/dev/sdb1 /srv/My\\040Data ext4 rw 0 2\n"
                                            "/dev/sdc none swap sw 0 0\n"),
            (QStringList{QStringLiteral("/"), QStringLiteral("/srv/My Data")}));
        // A squashfs is read-only, an overlay is put together from other folders, and nfs4 lies on
        // another machine. By contrast, fuseblk is what Linux reports for a user-space file system
        // on a real block device, such as NTFS through ntfs-3g, and so it has to be accepted.
        QVERIFY(!WipeDiskVolumeScan::isWipeableFileSystem(QStringLiteral("squashfs")));
        QVERIFY(!WipeDiskVolumeScan::isWipeableFileSystem(QStringLiteral("overlay")));
        QVERIFY(!WipeDiskVolumeScan::isWipeableFileSystem(QStringLiteral("nfs4")));
        QVERIFY(WipeDiskVolumeScan::isWipeableFileSystem(QStringLiteral("ext4")));
        QVERIFY(WipeDiskVolumeScan::isWipeableFileSystem(QStringLiteral("fuseblk")));
    }

    // The mounts here are those of the machine running the test, not a table built by it. The
    // checks are therefore limited to what holds on any such machine, and the name is only
    // required not to be empty or "Untitled".
    void mountedScanOffersTheSystemVolume()
    {
        // "/" is on a device on every machine the tests run on.
        const VolumeObjList list = WipeDiskVolumeScan::scanMountedVolumes();
        QVERIFY(!list.isEmpty());
        const VolumeObj &first = *list.first();
        QCOMPARE(first.volumeMountPoint, QStringLiteral("/"));
        QVERIFY(first.isSystemVolume);
        QVERIFY(first.deviceNode().startsWith(QLatin1String("/dev/")));
        QVERIFY(first.volumeTotalSizeNum > 0);
        QVERIFY(!first.volumeName.isEmpty() && first.volumeName != QLatin1String("Untitled"));
    }

    void watcherStopsCleanly()
    {
        // A watcher thread blocked in poll() must end with its object: each
        // watcher adds one thread of this process, and that thread is gone
        // once the watcher is.
        const auto threads = [] {
            // Linux lists each thread of the process as a folder named after its id. Comparing the
            // sets of ids, not their sizes, keeps an unrelated thread that ends meanwhile from
            // hiding the watcher's own.
            const QStringList ids =
                QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            return QSet<QString>(ids.begin(), ids.end());
        };
        for (int i = 0; i < 3; ++i) {
            const QSet<QString> before = threads();
            QSet<QString> added;
            {
                WatchMountUnmount w;
                // Read right after construction, so the thread has to be running by the time the
                // constructor returns. The inner block then destroys the watcher before the check
                // that its id is gone, and three rounds show that a new watcher can start after an
                // old one has ended.
                added = threads() - before;
                QCOMPARE(added.size(), 1);
            }
            // A joined thread may still be listed for a moment while the
            // kernel reaps it.
            QTRY_VERIFY((threads() & added).isEmpty());
        }
    }
};

DRAVONI_TEST_MAIN(TestVolumes, QCoreApplication)
#include "tst_volumes.moc"
