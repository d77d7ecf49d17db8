// The volume layer over the real disk utility: the watcher, the Disk tools
// enumeration, the Wipe Disk scan and dravoni-cli, on loop devices.
#include "LoopImages.h"

#include "core/volumes/VolumeManager.h"
#include "core/volumes/VolumeNotifier.h"
#include "core/volumes/VolumeObj.h"
#include "core/volumes/WatchMountUnmount.h"
#include "core/volumes/WipeDiskVolumeScan.h"

#include "platform/Paths.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Counts only the emissions whose first argument is mountPoint, so a volume that comes or goes
// elsewhere on the machine during the test doesn't change the result. An emission without
// arguments reads as an empty string and isn't counted.
int countOf(const QSignalSpy &spy, const QString &mountPoint)
{
    int n = 0;
    for (const QList<QVariant> &args : spy) {
        if (args.value(0).toString() == mountPoint)
            ++n;
    }
    return n;
}

// Returns a copy of the first row for the device, or nullopt when there is none. It stops at the
// first match, so a device listed twice goes unnoticed here; a test that cares about duplicates
// has to count the rows itself.
std::optional<VolumeObj> byDevice(const QList<VolumeObj> &list, const QString &device)
{
    for (const VolumeObj &v : list) {
        if (v.deviceNode() == device)
            return v;
    }
    return std::nullopt;
}

} // namespace

// The tests share m_images and several reuse a label such as "Photos". The mount points they
// expect are built from those labels, so each test relies on cleanup() having unmounted and
// detached the images of the one before.
class TestVolumeLists : public QObject
{
    Q_OBJECT

    LoopImages m_images;

    // The expected path, put together from the label rather than looked up, so comparing with it
    // also checks that the volume was mounted under its own name.
    QString mountPointOf(const QString &name) const { return platform::volumesRoot() + QLatin1Char('/') + name; }

    // Waits at most 100 × 50 ms, five seconds, for the manager to become free, with the event loop
    // running meanwhile. It then asks in any case and passes the optional on, so callers must
    // check it before reading the list.
    std::optional<QList<VolumeObj>> enumerate()
    {
        // A second enumeration within a second of the last is refused.
        for (int i = 0; i < 100 && VolumeManager::isBusy(); ++i)
            QTest::qWait(50);
        VolumeManager mgr;
        return mgr.enumDiskVolumesInfo();
    }

private Q_SLOTS:
    // A failed check here makes Qt Test skip all the test functions. The path is set for the code
    // under test in this process; the diskutil() helper finds the binary by itself.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(diskUtil()), "dravoni-diskutil is not built");
        platform::setDiskUtilityPath(diskUtil());
    }

    // Qt Test runs this after each test function and each data row, also when a check failed and
    // returned early. The test's locals are gone by then, so watchers, spies and scope guards have
    // ended before the devices are detached.
    void cleanup() { m_images.detachAll(); }
    void cleanupTestCase() { m_images.detachAll(); }

    // Each row is a separate run of the test below, with its own image, and its number is both how
    // many watchers exist and how many posts are expected.
    void watcherPostsOncePerMountAndUnmount_data()
    {
        QTest::addColumn<int>("watchers");
        QTest::newRow("one watcher") << 1;
        QTest::newRow("both screens") << 2;
    }

    // The watchers don't share their posts: with two of them, one mount gives two MCVolumeMount
    // emissions and one unmount gives two MCVolumeUnmount emissions.
    void watcherPostsOncePerMountAndUnmount()
    {
        QFETCH(int, watchers);
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Watched"));
        QVERIFY(!dev.isEmpty());
        std::vector<std::unique_ptr<WatchMountUnmount>> w;
        for (int i = 0; i < watchers; ++i)
            w.push_back(std::make_unique<WatchMountUnmount>());
        // A spy records only what is emitted after its construction, so both must exist before the
        // mount below.
        QSignalSpy mounted(VolumeNotifier::instance(), &VolumeNotifier::MCVolumeMount);
        QSignalSpy unmounted(VolumeNotifier::instance(), &VolumeNotifier::MCVolumeUnmount);
        const QString mountPoint = mountPointOf(QStringLiteral("Watched"));

        QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        // The tool may exit before the watchers have heard of the mount, so this runs the event
        // loop until the count matches. It passes the moment the count is reached, which is why
        // the counts are taken once more after the pause at the end.
        QTRY_COMPARE(countOf(mounted, mountPoint), watchers);
        QCOMPARE(countOf(unmounted, mountPoint), 0);

        QCOMPARE(diskutil({QStringLiteral("unmount"), dev}).status, 0);
        QTRY_COMPARE(countOf(unmounted, mountPoint), watchers);
        // Nothing further arrives late for the same change.
        QTest::qWait(300);
        QCOMPARE(countOf(mounted, mountPoint), watchers);
        QCOMPARE(countOf(unmounted, mountPoint), watchers);
    }

    // Covers three cases at once: a mounted whole-disk image, an unmounted one, and a partition
    // inside an image.
    void enumerationListsImages()
    {
        const QString photos = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Photos"));
        const QString ntfs = m_images.attach(QStringLiteral("ntfs"), QStringLiteral("WinData"));
        const QString inside = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Inside"), 64, true);
        QVERIFY(!photos.isEmpty() && !ntfs.isEmpty() && !inside.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), photos}).status, 0);
        // The partition is mounted too, so its absence from the list below can't be put down to
        // its being unmounted.
        QCOMPARE(diskutil({QStringLiteral("mount"), inside}).status, 0);

        const std::optional<QList<VolumeObj>> list = enumerate();
        QVERIFY(list);
        // Whole-disk images are volumes of their own, mounted or not.
        const std::optional<VolumeObj> p = byDevice(*list, photos);
        // QVERIFY leaves the test on failure, so it has to come before the first read through the
        // optional.
        QVERIFY(p);
        QCOMPARE(p->volumeName, QStringLiteral("Photos"));
        // mid(5) drops "/dev/": "/dev/loop3" becomes "loop3", which is also the last part of the
        // UDisks2 object path.
        QCOMPARE(p->kernelName(), photos.mid(5));
        QCOMPARE(p->block.objectPath, QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + photos.mid(5));
        QCOMPARE(p->volumeMountPoint, mountPointOf(QStringLiteral("Photos")));
        QCOMPARE(p->fileSystem, QStringLiteral("ext4"));
        QCOMPARE(p->BusProtocol, QStringLiteral("Disk Image"));
        // 64 × 1024 × 1024 bytes, the whole image, since no partition table takes a share of it.
        QCOMPARE(p->volumeTotalSizeNum, 67108864LL);
        // The text uses decimal units: 67108864 / 1000000 is 67.108864, rounded to 67.11. Binary
        // units would give 64.
        QCOMPARE(p->totalSizeText(), QStringLiteral("67.11 MB"));
        QVERIFY(p->freeSize && *p->freeSize > 0);
        QCOMPARE(p->bCanEject, true);
        const std::optional<VolumeObj> n = byDevice(*list, ntfs);
        QVERIFY(n);
        QCOMPARE(n->volumeName, QStringLiteral("WinData"));
        QCOMPARE(n->fileSystem, QStringLiteral("NTFS"));
        QVERIFY(n->volumeMountPoint.isEmpty());
        // Not mounted: its free space is not known, which is not 0.
        QVERIFY(!n->freeSize);
        QCOMPARE(n->freeSizeText(), QStringLiteral("—"));
        // A partition of a disk image is left to the Wipe Disk list.
        QVERIFY(!byDevice(*list, inside));
    }

    // Unlike the enumeration, this scan must leave out the unmounted image. The label "Win Data"
    // also takes a space through mounting and scanning.
    void mountedScanListsImages()
    {
        const QString photos = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Photos"));
        const QString ntfs = m_images.attach(QStringLiteral("ntfs"), QStringLiteral("Win Data"));
        const QString idle = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Idle"));
        QVERIFY(!photos.isEmpty() && !ntfs.isEmpty() && !idle.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), photos}).status, 0);
        QCOMPARE(diskutil({QStringLiteral("mount"), ntfs}).status, 0);

        WipeDiskVolumeScan scan;
        // Connected before the scan starts, so the result is caught however soon it is emitted.
        QSignalSpy finished(&scan, &WipeDiskVolumeScan::scanFinished);
        scan.getallVolumes();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        // The first argument of the first emission. Were it of another type, value() would give an
        // empty list and the contains() checks below would fail.
        const VolumeObjList volumes = finished.first().first().value<VolumeObjList>();
        QMap<QString, VolumeObjPtr> byNode;
        for (const VolumeObjPtr &v : volumes)
            byNode.insert(v->deviceNode(), v);
        QVERIFY(!byNode.contains(idle));
        // These checks must precede the dereferences below, because value() on a missing key
        // returns a default-constructed pointer.
        QVERIFY(byNode.contains(photos));
        QVERIFY(byNode.contains(ntfs));
        const VolumeObj &p = *byNode.value(photos);
        QCOMPARE(p.volumeName, QStringLiteral("Photos"));
        QCOMPARE(p.fileSystem, QStringLiteral("ext4"));
        QCOMPARE(p.deviceNode(), photos);
        QCOMPARE(p.volumeMountPoint, mountPointOf(QStringLiteral("Photos")));
        QCOMPARE(p.volumeTotalSizeNum, 64LL * 1024 * 1024);
        QVERIFY(p.freeSize && *p.freeSize > 0 && *p.freeSize < p.volumeTotalSizeNum);
        QCOMPARE(p.BusProtocol, QStringLiteral("Disk Image"));
        QVERIFY(p.bCanEject);
        QCOMPARE(p.kindImageName(), QStringLiteral("ic_usb"));
        QCOMPARE(byNode.value(ntfs)->fileSystem, QStringLiteral("NTFS"));
        QCOMPARE(byNode.value(ntfs)->volumeName, QStringLiteral("Win Data"));
    }

    // An unlabelled volume is "未命名" in both lists and dravoni-cli (never its
    // UUID, which UDisks2 names its folder after); a volume mounted at two
    // places is one row, at its first mount, with the other in its details.
    void unlabelledAndTwiceMountedAreOneNamedRow()
    {
        const QString bare = m_images.attach(QStringLiteral("ext4"), QString());
        QVERIFY(!bare.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), bare}).status, 0);
        // Without a label the folder name can't be predicted, so it is read from the kernel's
        // mount table.
        const QString first = mountPointOfDevice(bare);
        QVERIFY(!first.isEmpty());
        const QString uuid = described(bare).value(QStringLiteral("VolumeUUID")).toString();
        QVERIFY(QFileInfo(first).fileName().compare(uuid, Qt::CaseInsensitive) == 0);
        // Declared before the scope guard, and so destroyed after it: the bind mount is gone
        // before the temporary directory is deleted recursively. In the other order the deletion
        // would reach into the mounted volume.
        QTemporaryDir bindAt;
        const QString second = bindAt.filePath(QStringLiteral("again"));
        QVERIFY(QDir().mkpath(second));
        QCOMPARE(runTool({QStringLiteral("mount"), QStringLiteral("--bind"), first, second}).status, 0);
        // Set up only once the mount has succeeded, and run on every way out of the test,
        // including a failed check.
        const auto unbind = qScopeGuard([&] { runTool({QStringLiteral("umount"), second}); });
        // The service has to see the second mount before the lists can.
        QVERIFY(platform::disks().waitFor(
            [&](const platform::DiskSnapshot &s) {
                // byDevice gives null for a device the snapshot doesn't hold, so the pointer is
                // tested before the mount points are counted.
                const platform::BlockDevice *b = s.byDevice(bare);
                return b && b->mountPoints.size() == 2;
            },
            30000));

        const std::optional<QList<VolumeObj>> tools = enumerate();
        QVERIFY(tools);
        // Counted by hand because byDevice would return the first of two rows and hide the second.
        int rows = 0;
        for (const VolumeObj &v : *tools)
            rows += v.deviceNode() == bare ? 1 : 0;
        QCOMPARE(rows, 1);
        const VolumeObj t = *byDevice(*tools, bare);
        QCOMPARE(t.volumeName, QStringLiteral("未命名"));
        QCOMPARE(t.volumeMountPoint, first);
        QCOMPARE(t.otherMountPoints, QStringList{second});

        // The scan returns pointers; copying the objects into a plain list lets byDevice search
        // them as well.
        QList<VolumeObj> mounted;
        for (const VolumeObjPtr &v : WipeDiskVolumeScan::scanMountedVolumes())
            mounted << *v;
        rows = 0;
        for (const VolumeObj &v : std::as_const(mounted))
            rows += v.deviceNode() == bare ? 1 : 0;
        QCOMPARE(rows, 1);
        const VolumeObj w = *byDevice(mounted, bare);
        QCOMPARE(w.volumeName, QStringLiteral("未命名"));
        QCOMPARE(w.volumeMountPoint, first);
        QCOMPARE(w.otherMountPoints, QStringList{second});

        const Run r = runTool({TestSupport::binary(QStringLiteral("dravoni-cli")), QStringLiteral("volumes"),
                               QStringLiteral("--mounted"), QStringLiteral("--json")});
        QCOMPARE(r.status, 0);
        // Counting instead of stopping at the first match catches a second row, and output that
        // isn't valid JSON leaves the count at 0.
        int listed = 0;
        for (const QJsonValue &v : QJsonDocument::fromJson(r.out).object().value(QLatin1String("volumes")).toArray()) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("device")).toString() != bare)
                continue;
            ++listed;
            QCOMPARE(o.value(QStringLiteral("name")).toString(), QStringLiteral("未命名"));
            QCOMPARE(o.value(QStringLiteral("otherMountPoints")).toArray(), QJsonArray{second});
        }
        QCOMPARE(listed, 1);
    }

    void cliPrintsBothLists()
    {
        const QString photos = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Photos"));
        const QString ntfs = m_images.attach(QStringLiteral("ntfs"), QStringLiteral("WinData"));
        QVERIFY(!photos.isEmpty() && !ntfs.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), photos}).status, 0);
        const QString cli = TestSupport::binary(QStringLiteral("dravoni-cli"));
        QVERIFY2(QFile::exists(cli), "dravoni-cli is not built");
        // Hides the function of the same name in this test. Records are keyed by device, so a
        // repeated device keeps only its last record, and unreadable output gives an empty map.
        const auto byDevice = [](const QByteArray &json) {
            QMap<QString, QJsonObject> out;
            for (const QJsonValue &v : QJsonDocument::fromJson(json).object().value(QLatin1String("volumes")).toArray())
                out.insert(v.toObject().value(QStringLiteral("device")).toString(), v.toObject());
            return out;
        };

        // The Disk tools list: mounted or not, in columns and as JSON alike.
        Run r = runTool({cli, QStringLiteral("volumes"), QStringLiteral("--disk-utility"), diskUtil()});
        QCOMPARE(r.status, 0);
        const QStringList lines = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.first().startsWith(QLatin1String("NAME")));
        QVERIFY(lines.first().contains(QLatin1String("MOUNT POINT"))
                && lines.first().contains(QLatin1String("DEVICE")));
        bool photosRow = false;
        for (const QString &l : lines) {
            // Skipping empty parts collapses the padding between columns. This works because
            // "Photos" has no space; a label such as "Win Data" would take two parts and shift the
            // type out of position 1.
            const QStringList cols = l.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            photosRow = photosRow
                        || (cols.value(0) == QLatin1String("Photos") && cols.value(1) == QLatin1String("ext4")
                            && cols.contains(photos) && cols.contains(mountPointOf(QStringLiteral("Photos"))));
        }
        QVERIFY2(photosRow, r.out.constData());
        r = runTool(
            {cli, QStringLiteral("volumes"), QStringLiteral("--json"), QStringLiteral("--disk-utility"), diskUtil()});
        QCOMPARE(r.status, 0);
        QMap<QString, QJsonObject> all = byDevice(r.out);
        QCOMPARE(all.value(photos).value(QStringLiteral("name")).toString(), QStringLiteral("Photos"));
        QCOMPARE(all.value(photos).value(QStringLiteral("size")).toDouble(), 64.0 * 1024 * 1024);
        QCOMPARE(all.value(ntfs).value(QStringLiteral("name")).toString(), QStringLiteral("WinData"));
        // A missing key would read as an empty string too, but the name check above has already
        // shown that the record exists.
        QCOMPARE(all.value(ntfs).value(QStringLiteral("mountPoint")).toString(), QString());
        // The listing is read from UDisks2 in dravoni-cli's own process, with
        // or without a disk utility named: the same records.
        r = runTool({cli, QStringLiteral("volumes"), QStringLiteral("--json")});
        QCOMPARE(r.status, 0);
        const QMap<QString, QJsonObject> inProcess = byDevice(r.out);
        // Whole records are compared, so a difference in one field is enough to fail. Two missing
        // records can't pass as equal, since both names were checked in the first listing.
        for (const QString &dev : {photos, ntfs})
            QCOMPARE(inProcess.value(dev), all.value(dev));

        // The mounted list: the system volume and the mounted image, not the unmounted one.
        r = runTool({cli, QStringLiteral("volumes"), QStringLiteral("--mounted"), QStringLiteral("--json"),
                     QStringLiteral("--disk-utility"), diskUtil(), QStringLiteral("--volumes-root"),
                     platform::volumesRoot()});
        QCOMPARE(r.status, 0);
        const QMap<QString, QJsonObject> mounted = byDevice(r.out);
        QCOMPARE(mounted.value(photos).value(QStringLiteral("type")).toString(), QStringLiteral("ext4"));
        QCOMPARE(mounted.value(photos).value(QStringLiteral("uuid")).toString(),
                 described(photos).value(QStringLiteral("DiskUUID")).toString());
        QVERIFY(!mounted.contains(ntfs));
        // Iterating a QMap yields its values, here the records; one of them has to be mounted at
        // "/".
        bool root = false;
        for (const QJsonObject &o : mounted)
            root = root || o.value(QStringLiteral("mountPoint")).toString() == QLatin1String("/");
        QVERIFY2(root, r.out.constData());
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
DRAVONI_TEST_MAIN(TestVolumeLists, QCoreApplication)
#include "tst_volumelists.moc"
