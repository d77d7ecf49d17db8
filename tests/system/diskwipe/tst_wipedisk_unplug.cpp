// The Wipe Disk screen offscreen over real loop volumes, UDisks2 and the
// kernel's mount table: two volumes with one name, one of them chosen and
// then unplugged. "立即擦除" must never end up pointing at the other one.
#include "../volumes/LoopImages.h"
#include "TestSupport.h"

#include "core/dispatch/Timing.h"
#include "platform/Paths.h"
#include "ui/diskwipe/WipeDiskViewController.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QFileInfo>

namespace {

int rowOf(WipeDiskViewController &screen, const QString &device)
{
    const VolumeObjList &rows = screen.volumeModel()->volumes();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i]->deviceNode() == device)
            return i;
    }
    return -1;
}

} // namespace

class TestWipeDiskUnplug : public QObject
{
    Q_OBJECT

    LoopImages images;

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("loop devices need the superuser");
        Timing::setScale(0.1);
    }

    void cleanup() { images.detachAll(); }

    void unpluggedChoiceLeavesNothingChosen()
    {
        const QString first = images.attach(QStringLiteral("ext4"), QStringLiteral("Twin"));
        const QString second = images.attach(QStringLiteral("ext4"), QStringLiteral("Twin"));
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), first}).status, 0);
        QCOMPARE(diskutil({QStringLiteral("mount"), second}).status, 0);
        const QString root = QFileInfo(mountPointOfDevice(first)).path();
        QVERIFY(!root.isEmpty());
        platform::setVolumesRoot(root);

        WipeDiskViewController screen;
        screen.show();
        screen.changeFormatOrFreeSpaceView(2);
        QVERIFY(QTest::qWaitFor([&] { return rowOf(screen, first) >= 0 && rowOf(screen, second) >= 0; }, 30000));
        // Twins by name, apart by device.
        QCOMPARE(screen.volumeModel()->volumes()[rowOf(screen, first)]->volumeName, QStringLiteral("Twin"));
        QCOMPARE(screen.volumeModel()->volumes()[rowOf(screen, second)]->volumeName, QStringLiteral("Twin"));
        screen.selectRow(rowOf(screen, first));
        QVERIFY(screen.wipeButton()->buttonEnabled());
        QCOMPARE(screen.selectedVolume()->deviceNode(), first);

        // Unplugged: the disk image is detached, as ejecting does.
        QCOMPARE(diskutil({QStringLiteral("eject"), first}).status, 0);
        QVERIFY(QTest::qWaitFor([&] { return mountPointOfDevice(first).isEmpty(); }, 20000));
        // The screen's own watcher rescans on the unmount, and only a scan
        // after it can leave the unplugged volume out. A scan empties the
        // list until it ends.
        QVERIFY(QTest::qWaitFor(
            [&] { return !screen.isScanning() && rowOf(screen, second) >= 0 && rowOf(screen, first) < 0; }, 30000));
        QVERIFY(!screen.selectedVolume());
        QCOMPARE(screen.selectIndex(), -1);
        QVERIFY(!screen.wipeButton()->buttonEnabled());

        // The other twin is listed, unchosen, until the user picks it.
        screen.selectRow(rowOf(screen, second));
        QVERIFY(screen.selectedVolume());
        QCOMPARE(screen.selectedVolume()->deviceNode(), second);
        QVERIFY(screen.wipeButton()->buttonEnabled());
        platform::setVolumesRoot(QString());
    }
};

DRAVONI_TEST_MAIN(TestWipeDiskUnplug, QApplication)
#include "tst_wipedisk_unplug.moc"
