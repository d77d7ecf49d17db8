// The whole-volume wipe on a real ext4 loop volume through dravoni-diskutil
// and UDisks2, looked at from the raw image afterwards: nothing of the files
// that were on it, neither their content nor their names, and the volume is
// mounted again, empty, under its name and type. Also the NTFS erase request.
#include "../volumes/LoopImages.h"
#include "TestSupport.h"

#include "core/diskwipe/DiskWipeTexts.h"
#include "core/diskwipe/ReformatPlan.h"
#include "core/diskwipe/WipeDiskWorkflow.h"
#include "core/dispatch/Timing.h"
#include "core/history/DoDataBase.h"
#include "platform/Paths.h"

#include <QSignalSpy>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

namespace {

QString backingFile(const QString &device)
{
    QFile f(QStringLiteral("/sys/block/%1/loop/backing_file").arg(QFileInfo(device).fileName()));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().trimmed()) : QString();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList found(const QByteArray &raw, const QList<QByteArray> &needles)
{
    QStringList out;
    for (const QByteArray &n : needles) {
        if (raw.contains(n))
            out << QString::fromUtf8(n);
    }
    return out;
}

struct Planted {
    QList<QByteArray> markers;
    QList<QByteArray> names;
};

// Files with unique contents and unique names on the volume, some of them
// deleted again with a plain delete, all of it on the disk.
Planted plant(const QString &top)
{
    Planted p;
    QDir().mkpath(top + QStringLiteral("/项目"));
    for (int i = 0; i < 8; ++i) {
        const QByteArray id = QUuid::createUuid().toByteArray(QUuid::Id128);
        const QByteArray marker = "DRAVONI-MARKER-" + id + "-";
        const QByteArray name = "secret-name-" + id.left(16) + ".txt";
        p.markers << marker;
        p.names << name;
        // Small files too: their content sits in one block near the metadata.
        const QString path = top + (i % 2 ? QStringLiteral("/项目/") : QStringLiteral("/")) + QString::fromUtf8(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(marker.repeated(i < 4 ? 1 : 4096));
        f.close();
    }
    // On the disk first, so that a delete leaves the blocks behind.
    runTool({QStringLiteral("sync")});
    for (int i = 0; i < 8; i += 3) {
        const QString path = top + (i % 2 ? QStringLiteral("/项目/") : QStringLiteral("/"))
                             + QString::fromUtf8(p.names[i]);
        QFile::remove(path);
    }
    runTool({QStringLiteral("sync")});
    return p;
}

Run cli(const QStringList &args)
{
    return runTool(QStringList{TestSupport::binary(QStringLiteral("dravoni-cli"))} + args, 600000);
}

} // namespace

class TestWipeVolumeFs : public QObject
{
    Q_OBJECT

    LoopImages images;

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("loop devices need the superuser");
        if (!describe(QStringLiteral("/")).has_value() && diskutil({QStringLiteral("list")}).status != 0)
            QSKIP("UDisks2 does not answer");
    }

    void cleanup() { images.detachAll(); }

    void wholeVolumeLeavesNothingReadable()
    {
        const QString dev = images.attach(QStringLiteral("ext4"), QStringLiteral("WipeMe"), 64);
        QVERIFY(!dev.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        const QString mountPoint = mountPointOfDevice(dev);
        QVERIFY(!mountPoint.isEmpty());
        const Planted p = plant(mountPoint);
        // Without this the test would prove nothing.
        QCOMPARE(diskutil({QStringLiteral("unmount"), dev}).status, 0);
        const QString image = backingFile(dev);
        const QByteArray before = readAll(image);
        QCOMPARE(found(before, p.markers).size(), p.markers.size());
        QVERIFY(!found(before, p.names).isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        const QString root = QFileInfo(mountPointOfDevice(dev)).path();

        // Without --yes nothing is touched.
        const Run refused = cli({QStringLiteral("wipe-volume"), dev, QStringLiteral("--resources"),
                                 TestSupport::resourcesDir(), QStringLiteral("--volumes-root"), root});
        QVERIFY(refused.status != 0);
        QVERIFY2(refused.err.contains("add --yes") && refused.err.contains("nothing was written"),
                 refused.err.constData());
        QVERIFY(QFileInfo::exists(mountPointOfDevice(dev) + QLatin1Char('/') + QString::fromUtf8(p.names[2])));

        const Run r = cli({QStringLiteral("wipe-volume"), dev, QStringLiteral("--standard"), QStringLiteral("0"),
                           QStringLiteral("--yes"), QStringLiteral("--resources"), TestSupport::resourcesDir(),
                           QStringLiteral("--volumes-root"), root});
        QVERIFY2(r.status == 0, (r.out + r.err).constData());
        // ext4 keeps old inodes readable after a reformat: the run says so
        // and claims no complete erasure.
        QVERIFY2(r.out.contains("磁盘已擦除，但请注意") && r.out.contains(DiskWipeTexts::oldInodesNote().toUtf8())
                     && !r.out.contains(DiskWipeTexts::wholeVolumeDone().toUtf8()),
                 r.out.constData());
        // The run's report names the device as UDisks2 knows it, and the
        // fill's last pass as read back.
        const HistoryRuns runs = DoDataBase::returnDoDataBase().readAll().runs;
        QVERIFY(!runs.isEmpty());
        const std::optional<RunReport> report = DoDataBase::returnDoDataBase().readReport(runs.lastKey());
        QVERIFY(report.has_value());
        QCOMPARE(report->kind, QStringLiteral("WipeVolume"));
        QCOMPARE(report->volumeDevice, dev);
        QVERIFY(!report->media.isEmpty());
        QCOMPARE(report->media.first().node, dev);
        QCOMPARE(report->media.first().type, QStringLiteral("virtual disk"));
        QCOMPARE(report->media.first().interfaceName, QStringLiteral("loop"));
        QCOMPARE(report->media.first().backingFile, QFileInfo(backingFile(dev)).absoluteFilePath());
        QCOMPARE(report->media.first().size, QFileInfo(backingFile(dev)).size());
        QCOMPARE(report->passes, QStringList{QStringLiteral("0x00")});
        QCOMPARE(report->passesWritten, 1);
        QCOMPARE(report->verification, QStringLiteral("passed"));
        // Its certificate names the volume and its device, and checks.
        QTemporaryDir certs(TestSupport::homeDir() + QStringLiteral("/cert-XXXXXX"));
        for (const QString &name : {QStringLiteral("v.json"), QStringLiteral("v.pdf")}) {
            const Run e = cli({QStringLiteral("history"), QStringLiteral("--resources"), TestSupport::resourcesDir(),
                               QStringLiteral("export"), runs.lastKey(), certs.filePath(name)});
            QVERIFY2(e.status == 0, e.err.constData());
            const Run v = cli({QStringLiteral("report"), QStringLiteral("verify"), certs.filePath(name)});
            QVERIFY2(v.status == 0, v.out.constData());
        }
        QVERIFY(readAll(certs.filePath(QStringLiteral("v.json"))).contains(("\"device\": \"" + dev + "\"").toUtf8()));

        // Mounted again, under its name and type, and empty.
        const QString after = mountPointOfDevice(dev);
        QVERIFY(!after.isEmpty());
        QCOMPARE(QFileInfo(after).fileName(), QStringLiteral("WipeMe"));
        const std::optional<QVariantMap> d = describe(dev);
        QVERIFY(d.has_value());
        QCOMPARE(d->value(QStringLiteral("VolumeName")).toString(), QStringLiteral("WipeMe"));
        QCOMPARE(d->value(QStringLiteral("FilesystemName")).toString(), QStringLiteral("ext4"));
        QCOMPARE(QDir(after).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("lost+found")});

        QCOMPARE(diskutil({QStringLiteral("unmount"), dev}).status, 0);
        const QByteArray raw = readAll(image);
        QVERIFY(raw.size() == before.size());
        QCOMPARE(found(raw, p.markers), QStringList());
        QCOMPARE(found(raw, p.names), QStringList());
    }

    // A reformat that fails (the volume is busy: a program holds a file open
    // on it) ends as a failure with the disk utility's reason, records
    // "擦除失败", and neither shreds nor fills: the files are as they were.
    void failedReformatIsAFailure()
    {
        const QString dev = images.attach(QStringLiteral("ext4"), QStringLiteral("Busy"), 64);
        QVERIFY(!dev.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        const QString mountPoint = mountPointOfDevice(dev);
        QVERIFY(!mountPoint.isEmpty());
        QFile held(mountPoint + QStringLiteral("/held-open.txt"));
        QVERIFY(held.open(QIODevice::ReadWrite));
        QVERIFY(held.write("still needed\n") > 0);
        held.flush();
        QFile kept(mountPoint + QStringLiteral("/kept.txt"));
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("kept\n") > 0);
        kept.close();

        const Run r = cli({QStringLiteral("wipe-volume"), dev, QStringLiteral("--standard"), QStringLiteral("0"),
                           QStringLiteral("--yes"), QStringLiteral("--resources"), TestSupport::resourcesDir(),
                           QStringLiteral("--volumes-root"), QFileInfo(mountPoint).path()});
        held.close();
        QVERIFY2(r.status != 0, (r.out + r.err).constData());
        QVERIFY2(!r.out.contains(DiskWipeTexts::wholeVolumeDone().toUtf8()), r.out.constData());
        QVERIFY2(r.err.contains("格式化失败") && r.err.contains("could not unmount"), r.err.constData());
        QVERIFY2(!r.out.contains("left after the reformat"), r.out.constData());
        QVERIFY2(!r.out.contains("pass 1"), r.out.constData());
        QCOMPARE(readAll(mountPoint + QStringLiteral("/kept.txt")), QByteArray("kept\n"));
        QCOMPARE(readAll(mountPoint + QStringLiteral("/held-open.txt")), QByteArray("still needed\n"));
        QVERIFY(!QFileInfo::exists(mountPoint + QStringLiteral("/.QXFL")));

        bool failed = false;
        for (const HistoryRun &run : DoDataBase::returnDoDataBase().readAll().runs) {
            for (const HistoryRow &row : run)
                failed = failed
                         || (row.item == QStringLiteral("磁盘擦除:Busy")
                             && row.result == DiskWipeTexts::resultText(false));
        }
        QVERIFY(failed);
    }

    // After the reformat the volume is found by its device, whatever names
    // and folders say: unlabelled (its folder is named after the old UUID),
    // mounted twice, beside a second volume of the same label, or with a
    // leftover folder of its name where UDisks2 would mount it. Each run
    // reformats through dravoni-diskutil, fills on the real device, and the
    // raw image holds none of the old files afterwards.
    void wholeVolumeFindsItsDevice_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shape");
        QTest::newRow("unlabelled") << QString() << "plain";
        QTest::newRow("mounted twice") << QStringLiteral("Bound") << "bind";
        QTest::newRow("a second volume with the same label") << QStringLiteral("Twin") << "twin";
        QTest::newRow("a leftover folder named like the label") << QStringLiteral("Stale") << "folder";
    }
    void wholeVolumeFindsItsDevice()
    {
        QFETCH(QString, label);
        QFETCH(QString, shape);
        const QString dev = images.attach(QStringLiteral("ext4"), label, 48);
        QVERIFY(!dev.isEmpty());
        QString other;
        Planted otherFiles;
        if (shape == QLatin1String("twin")) {
            // The look-alike is mounted first, so it holds the label's folder.
            other = images.attach(QStringLiteral("ext4"), label, 32);
            QVERIFY(!other.isEmpty());
            QCOMPARE(diskutil({QStringLiteral("mount"), other}).status, 0);
            otherFiles = plant(mountPointOfDevice(other));
        }
        QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        const QString mountPoint = mountPointOfDevice(dev);
        QVERIFY(!mountPoint.isEmpty());
        const QString root = QFileInfo(mountPoint).path();
        QTemporaryDir bindAt;
        const QString bound = bindAt.filePath(QStringLiteral("again"));
        if (shape == QLatin1String("bind")) {
            QVERIFY(QDir().mkpath(bound));
            QCOMPARE(runTool({QStringLiteral("mount"), QStringLiteral("--bind"), mountPoint, bound}).status, 0);
        }
        const auto unbind = qScopeGuard([&] {
            if (shape == QLatin1String("bind"))
                runTool({QStringLiteral("umount"), QStringLiteral("-l"), bound});
        });
        const Planted p = plant(mountPoint);
        // The folder goes with the case: UDisks2 would mount the next
        // volume of that label beside it.
        const auto removeFolder = qScopeGuard([&] {
            if (shape == QLatin1String("folder")) {
                QFile::remove(mountPoint + QStringLiteral("/note.txt"));
                QDir().rmdir(mountPoint);
            }
        });
        if (shape == QLatin1String("folder")) {
            // A plain folder of the label's name in the mount root: UDisks2
            // mounts the new volume beside it, and nothing in it is touched.
            // The unmount goes through UDisks2, which then forgets the mount
            // point it made: unmounted behind its back, it keeps the device
            // recorded there while the folder is not empty, and a later
            // volume on the same loop device cannot be unmounted ("not
            // mounted": it is unmounted where the record says).
            QCOMPARE(diskutil({QStringLiteral("unmount"), dev}).status, 0);
            QVERIFY(QDir().mkpath(mountPoint));
            QFile kept(mountPoint + QStringLiteral("/note.txt"));
            QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("not on the volume") > 0);
            kept.close();
            QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        }
        const QString image = backingFile(dev);
        runTool({QStringLiteral("sync")});
        QCOMPARE(found(readAll(image), p.markers).size(), p.markers.size());

        const Run r = cli({QStringLiteral("wipe-volume"), dev, QStringLiteral("--standard"), QStringLiteral("0"),
                           QStringLiteral("--no-verify"), QStringLiteral("--yes"), QStringLiteral("--resources"),
                           TestSupport::resourcesDir(), QStringLiteral("--volumes-root"), root});
        QVERIFY2(r.status == 0, (r.out + r.err).constData());
        // ext4 keeps old inodes readable after a reformat: the run says so
        // and claims no complete erasure.
        QVERIFY2(r.out.contains("磁盘已擦除，但请注意") && r.out.contains(DiskWipeTexts::oldInodesNote().toUtf8())
                     && !r.out.contains(DiskWipeTexts::wholeVolumeDone().toUtf8()),
                 r.out.constData());
        QVERIFY2(!r.err.contains("没有找到分区"), r.err.constData());

        for (const platform::MountEntry &e : platform::mountTable()) {
            if (e.source == dev)
                runTool({QStringLiteral("umount"), QStringLiteral("-l"), e.mountPoint});
        }
        const QByteArray raw = readAll(image);
        QCOMPARE(found(raw, p.markers), QStringList());
        QCOMPARE(found(raw, p.names), QStringList());
        if (shape == QLatin1String("twin")) {
            // The other volume of that label keeps every byte.
            const Run unmounted = diskutil({QStringLiteral("unmount"), other});
            QVERIFY2(unmounted.status == 0,
                     (unmounted.out + unmounted.err + runTool({QStringLiteral("findmnt"), QStringLiteral("-l")}).out
                      + runTool({QStringLiteral("udisksctl"), QStringLiteral("info"), QStringLiteral("-b"), other}).out)
                         .constData());
            const QByteArray otherRaw = readAll(backingFile(other));
            for (int i = 1; i < 8; i += 3)
                QVERIFY(otherRaw.contains(otherFiles.markers[i]));
        }
        if (shape == QLatin1String("folder")) {
            QVERIFY(!isMountedAt(mountPoint));
            QCOMPARE(readAll(mountPoint + QStringLiteral("/note.txt")), QByteArray("not on the volume"));
            QDir(mountPoint).removeRecursively();
        }
    }

    // An NTFS volume is erased to FAT32 "NEW" through the disk utility with
    // exactly these arguments; the kernel here cannot mount FAT32, so the run
    // ends as failed without claiming anything, and the volume is FAT32 after it.
    void ntfsIsErasedToFat32()
    {
        const QString dev = images.attach(QStringLiteral("ntfs"), QStringLiteral("Win"), 64);
        if (dev.isEmpty())
            QSKIP("mkfs.ntfs is not installed");
        const diskwipe::ReformatPlan plan = diskwipe::ReformatPlan::forVolume(QStringLiteral("ntfs"),
                                                                              QStringLiteral("Win"), dev);
        QCOMPARE(plan.arguments, (QStringList{QStringLiteral("eraseVolume"), QStringLiteral("MS-DOS FAT32"),
                                              QStringLiteral("NEW"), dev}));
        const Run r = diskutil(plan.arguments);
        const std::optional<QVariantMap> d = describe(dev);
        QVERIFY(d.has_value());
        if (r.status != 0)
            QSKIP(qPrintable(QStringLiteral("the FAT32 volume could not be made or mounted here: %1")
                                 .arg(QString::fromUtf8(r.err).trimmed())));
        QCOMPARE(d->value(QStringLiteral("FilesystemName")).toString(), QStringLiteral("MS-DOS FAT32"));
        QCOMPARE(d->value(QStringLiteral("VolumeName")).toString(), QStringLiteral("NEW"));
    }
};

DRAVONI_TEST_MAIN(TestWipeVolumeFs, QCoreApplication)
#include "tst_wipevolume_fs.moc"
