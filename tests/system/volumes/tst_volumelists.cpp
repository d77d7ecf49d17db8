// The volume layer over the real disk utility: the watcher, the Disk tools
// enumeration, the Wipe Disk scan and dravoni-cli, on loop devices.
#include "LoopImages.h"

#include "core/volumes/CVolumeMgr.h"
#include "core/volumes/VolumeNotifier.h"
#include "core/volumes/VolumeObj.h"
#include "core/volumes/WatchMountUnmount.h"
#include "core/volumes/WipeDiskVolumeScan.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace {

int countOf(const QSignalSpy &spy, const QString &mountPoint)
{
    int n = 0;
    for (const QList<QVariant> &args : spy) {
        if (args.value(0).toString() == mountPoint)
            ++n;
    }
    return n;
}

QVariantMap byPath(const QList<QVariantMap> &list, const QString &id)
{
    for (const QVariantMap &v : list) {
        if (v.value(QStringLiteral("volumePath")).toString() == id)
            return v;
    }
    return {};
}

} // namespace

class TestVolumeLists : public QObject
{
    Q_OBJECT

    LoopImages m_images;

    QString mountPointOf(const QString &name) const { return platform::volumesRoot() + QLatin1Char('/') + name; }

    std::optional<QList<QVariantMap>> enumerate()
    {
        // A second enumeration within a second of the last is refused.
        for (int i = 0; i < 100 && CVolumeMgr::isBusy(); ++i)
            QTest::qWait(50);
        CVolumeMgr mgr;
        return mgr.enumDiskVolumesInfo();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(diskUtil()), "dravoni-diskutil is not built");
        platform::setDiskUtilityPath(diskUtil());
    }

    void cleanup() { m_images.detachAll(); }
    void cleanupTestCase() { m_images.detachAll(); }

    void watcherPostsOncePerMountAndUnmount_data()
    {
        QTest::addColumn<int>("watchers");
        QTest::newRow("one watcher") << 1;
        QTest::newRow("both screens") << 2;
    }

    void watcherPostsOncePerMountAndUnmount()
    {
        QFETCH(int, watchers);
        const QString dev = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Watched"));
        QVERIFY(!dev.isEmpty());
        std::vector<std::unique_ptr<WatchMountUnmount>> w;
        for (int i = 0; i < watchers; ++i)
            w.push_back(std::make_unique<WatchMountUnmount>());
        QSignalSpy mounted(VolumeNotifier::instance(), &VolumeNotifier::MCVolumeMount);
        QSignalSpy unmounted(VolumeNotifier::instance(), &VolumeNotifier::MCVolumeUnmount);
        const QString mountPoint = mountPointOf(QStringLiteral("Watched"));

        QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        QTRY_COMPARE(countOf(mounted, mountPoint), watchers);
        QCOMPARE(countOf(unmounted, mountPoint), 0);

        QCOMPARE(diskutil({QStringLiteral("unmount"), dev}).status, 0);
        QTRY_COMPARE(countOf(unmounted, mountPoint), watchers);
        // Nothing further arrives late for the same change.
        QTest::qWait(300);
        QCOMPARE(countOf(mounted, mountPoint), watchers);
        QCOMPARE(countOf(unmounted, mountPoint), watchers);
    }

    void enumerationListsImages()
    {
        const QString photos = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Photos"));
        const QString ntfs = m_images.attach(QStringLiteral("ntfs"), QStringLiteral("WinData"));
        const QString inside = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Inside"), 64, true);
        QVERIFY(!photos.isEmpty() && !ntfs.isEmpty() && !inside.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), photos}).status, 0);
        QCOMPARE(diskutil({QStringLiteral("mount"), inside}).status, 0);

        const std::optional<QList<QVariantMap>> list = enumerate();
        QVERIFY(list);
        // Whole-disk images are volumes of their own, mounted or not.
        const QVariantMap p = byPath(*list, photos.mid(5));
        QCOMPARE(p.value(QStringLiteral("volumeName")).toString(), QStringLiteral("Photos"));
        QCOMPARE(p.value(QStringLiteral("DeviceNode")).toString(), photos);
        QCOMPARE(p.value(QStringLiteral("MountPoint")).toString(), mountPointOf(QStringLiteral("Photos")));
        QCOMPARE(p.value(QStringLiteral("FilesystemName")).toString(), QStringLiteral("ext4"));
        QCOMPARE(p.value(QStringLiteral("BusProtocol")).toString(), QStringLiteral("Disk Image"));
        QCOMPARE(p.value(QStringLiteral("TotalSize")).toString(), QStringLiteral("67108864"));
        QCOMPARE(p.value(QStringLiteral("volumeTotalSize")).toString(), QStringLiteral("67.11 MB"));
        QVERIFY(p.value(QStringLiteral("FreeSpace")).toLongLong() > 0);
        QCOMPARE(p.value(QStringLiteral("Ejectable")).toBool(), true);
        const QVariantMap n = byPath(*list, ntfs.mid(5));
        QCOMPARE(n.value(QStringLiteral("volumeName")).toString(), QStringLiteral("WinData"));
        QCOMPARE(n.value(QStringLiteral("FilesystemName")).toString(), QStringLiteral("NTFS"));
        QVERIFY(n.value(QStringLiteral("MountPoint")).toString().isEmpty());
        // A partition of a disk image is left to the Wipe Disk list.
        QVERIFY(byPath(*list, inside.mid(5)).isEmpty());
    }

    void mountedScanListsImages()
    {
        const QString photos = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Photos"));
        const QString ntfs = m_images.attach(QStringLiteral("ntfs"), QStringLiteral("Win Data"));
        const QString idle = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Idle"));
        QVERIFY(!photos.isEmpty() && !ntfs.isEmpty() && !idle.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), photos}).status, 0);
        QCOMPARE(diskutil({QStringLiteral("mount"), ntfs}).status, 0);

        WipeDiskVolumeScan scan;
        QSignalSpy finished(&scan, &WipeDiskVolumeScan::scanFinished);
        scan.getallVolumes();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        const VolumeObjList volumes = finished.first().first().value<VolumeObjList>();
        QMap<QString, VolumeObjPtr> byNode;
        for (const VolumeObjPtr &v : volumes)
            byNode.insert(v->volumePath, v);
        QVERIFY(!byNode.contains(idle));
        QVERIFY(byNode.contains(photos));
        QVERIFY(byNode.contains(ntfs));
        const VolumeObj &p = *byNode.value(photos);
        QCOMPARE(p.volumeName, QStringLiteral("Photos"));
        QCOMPARE(p.volumeType, QStringLiteral("ext4"));
        QCOMPARE(p.volRootDir, photos);
        QCOMPARE(p.volumeMountPoint, mountPointOf(QStringLiteral("Photos")));
        QCOMPARE(p.volumeTotalSizeNum, 64LL * 1024 * 1024);
        QVERIFY(p.volumeFreeSizeNum > 0 && p.volumeFreeSizeNum < p.volumeTotalSizeNum);
        QCOMPARE(p.BusProtocol, QStringLiteral("Disk Image"));
        QVERIFY(p.bCanEject);
        QCOMPARE(p.kindImageName(), QStringLiteral("ic_usb"));
        QCOMPARE(byNode.value(ntfs)->volumeType, QStringLiteral("NTFS"));
        QCOMPARE(byNode.value(ntfs)->volumeName, QStringLiteral("Win Data"));
    }

    void cliPrintsBothLists()
    {
        const QString photos = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Photos"));
        const QString ntfs = m_images.attach(QStringLiteral("ntfs"), QStringLiteral("WinData"));
        QVERIFY(!photos.isEmpty() && !ntfs.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), photos}).status, 0);
        const QString cli = TestSupport::binary(QStringLiteral("dravoni-cli"));
        QVERIFY2(QFile::exists(cli), "dravoni-cli is not built");

        const QString photosLine = QStringLiteral("volumeName=Photos\t");
        Run r = runTool({cli, QStringLiteral("volumes"), QStringLiteral("--disk-utility"), diskUtil()});
        QCOMPARE(r.status, 0);
        QString out = QString::fromUtf8(r.out);
        QVERIFY2(out.contains(photosLine + QStringLiteral("volumeType=\tdiskType=ext4\tvolumePath=") + photos.mid(5)),
                 qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("volumeName=WinData\t")));

        r = runTool({cli, QStringLiteral("volumes"), QStringLiteral("--mounted"), QStringLiteral("--disk-utility"),
                     diskUtil(), QStringLiteral("--volumes-root"), platform::volumesRoot()});
        QCOMPARE(r.status, 0);
        out = QString::fromUtf8(r.out);
        QVERIFY2(out.contains(photosLine + QStringLiteral("volumeType=ext4\tdiskType=\tvolumePath=") + photos),
                 qPrintable(out));
        QVERIFY(!out.contains(QStringLiteral("volumeName=WinData\t")));

        // Pointed at an empty volumes root, the mounted list is empty.
        QTemporaryDir empty;
        r = runTool({cli, QStringLiteral("volumes"), QStringLiteral("--mounted"), QStringLiteral("--volumes-root"),
                     empty.path()});
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.isEmpty());
    }
};

DRAVONI_TEST_MAIN(TestVolumeLists, QCoreApplication)
#include "tst_volumelists.moc"
