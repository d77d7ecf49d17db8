// dravoni-diskutil against the real UDisks2 on loop devices.
#include "LoopImages.h"

#include "core/tools/ToolRun.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// Asks blkid rather than the tool under test, so a wrong DiskUUID can't confirm itself. Only
// standard output is used: when blkid fails, the result is an empty string. The upper-casing
// matches the form in which the tool reports a UUID, since blkid prints the UUID of an ext4 volume
// in lower case.
QString uuidOf(const QString &device)
{
    return QString::fromUtf8(runTool({QStringLiteral("blkid"), QStringLiteral("-o"), QStringLiteral("value"),
                                      QStringLiteral("-s"), QStringLiteral("UUID"), device})
                                 .out)
        .trimmed()
        .toUpper();
}

QString volumesRoot()
{
    return platform::volumesRoot();
}

// Tells whether the running kernel has a driver for the type registered at this moment. An
// unreadable list counts as no driver.
bool kernelMounts(const QString &type)
{
    QFile f(QStringLiteral("/proc/filesystems"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // A line is either "nodev", a tab and the type, or just a tab and the type. Trimming drops
        // the leading tab and the last field is then the type in both forms: "nodev\tproc" gives
        // "proc", "\tvfat" gives "vfat". The empty piece after the final newline gives an empty
        // field, which matches no type asked for here.
        if (line.trimmed().split('\t').last() == type.toUtf8())
            return true;
    }
    return false;
}

// Runs the tool and keeps each piece of standard output as it arrived.
// The tool's standard output in the chunks the program's own runner hands
// over while it runs, as the whole-volume wipe and the first aid follow it.
QStringList outputChunks(const QStringList &args, int *status)
{
    QStringList chunks;
    // The callback fills the local list by reference while run() is working. The exit code is read
    // from the finished result, so both the list and the status are complete when the function
    // returns.
    const ToolResult r = ToolRun(diskUtil(), args)
                             .streamOutput([&](const QByteArray &chunk) { chunks << QString::fromUtf8(chunk); })
                             .run();
    *status = r.exitCode;
    return chunks;
}

} // namespace

// The tests share one LoopImages, but each makes its own volumes and cleanup() detaches them
// before the next test or data row starts. The usual path is to attach an image, act on it through
// the command-line tool, then check the outcome twice: in the tool's own plist description and in
// the kernel's mount table or the files on the volume. Expected mount folders are the volumes root
// plus the label, so a volume left over from an earlier test would disturb later ones that use the
// same label.
class TestDiskutil : public QObject
{
    Q_OBJECT

    LoopImages m_images;

    // For the tests that aren't driven by an fs column. It returns an empty string on failure,
    // after a warning that says which file system could not be made; the caller must still check,
    // because QVERIFY can only leave the function it stands in.
    QString attach(const char *fs, const char *label)
    {
        const QString dev = m_images.attach(QLatin1String(fs), QString::fromUtf8(label));
        if (dev.isEmpty())
            qWarning("could not make a %s image", fs);
        return dev;
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip all the test functions, so a tool that isn't built or
    // can't list disks is reported once instead of as a failure in each test.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(diskUtil()), "dravoni-diskutil is not built");
        const Run r = diskutil({QStringLiteral("list"), QStringLiteral("-plist")});
        QVERIFY2(r.status == 0, r.err.constData());
    }

    // Qt Test calls this after each test function and each data row, also after a failed check. A
    // failed QVERIFY returns from the test at once, so detaching at the end of the test body would
    // leave the devices behind.
    void cleanup() { m_images.detachAll(); }
    void cleanupTestCase() { m_images.detachAll(); }

    // The fs column is the word LoopImages uses to choose the mkfs program; filesystemName is what
    // the tool must report for the result. The two differ for all but ext4: "vfat", for example,
    // has to come back as "MS-DOS FAT32".
    void listAndInfo_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("filesystemName");
        QTest::newRow("ext4") << "ext4"
                              << "Photos"
                              << "ext4";
        QTest::newRow("ntfs") << "ntfs"
                              << "WinData"
                              << "NTFS";
        QTest::newRow("vfat") << "vfat"
                              << "FATSTICK"
                              << "MS-DOS FAT32";
        QTest::newRow("exfat") << "exfat"
                               << "EXSTICK"
                               << "ExFAT";
    }

    void listAndInfo()
    {
        QFETCH(QString, fs);
        QFETCH(QString, label);
        QFETCH(QString, filesystemName);
        const QString dev = m_images.attach(fs, label);
        QVERIFY(!dev.isEmpty());
        // Drops the five characters of "/dev/", so "/dev/loop3" becomes "loop3", the form the
        // plist uses for identifiers.
        const QString id = dev.mid(5);

        const Run list = diskutil({QStringLiteral("list"), QStringLiteral("-plist")});
        QCOMPARE(list.status, 0);
        const QVariantMap listing = Plist::parse(list.out)->toMap();
        QVariantMap disk;
        // The map stays empty when no entry has this identifier, and the check after the loop
        // turns that into a clear failure.
        for (const QVariant &d : listing.value(QStringLiteral("AllDisksAndPartitions")).toList()) {
            if (d.toMap().value(QStringLiteral("DeviceIdentifier")) == id)
                disk = d.toMap();
        }
        QVERIFY2(!disk.isEmpty(), qPrintable(id + QStringLiteral(" is not in the listing")));
        // A file system on the whole disk: no partition map, no partitions.
        QCOMPARE(disk.value(QStringLiteral("Content")).toString(), QString());
        QVERIFY(disk.value(QStringLiteral("Partitions")).toList().isEmpty());
        QCOMPARE(disk.value(QStringLiteral("VolumeName")).toString(), label);
        QVERIFY(listing.value(QStringLiteral("AllDisks")).toList().contains(id));

        // The same description by device node, identifier, volume name and
        // the volume path a Mac would use.
        for (const QString &what : {dev, id, label, QStringLiteral("/Volumes/") + label + QLatin1Char('/')}) {
            // The volume isn't mounted here, so the /Volumes path can't be resolved through the
            // file system; it has to lead to the volume by its name. The trailing slash must be
            // accepted too.
            const std::optional<QVariantMap> d = describe(what);
            QVERIFY2(d, qPrintable(what));
            QCOMPARE(d->value(QStringLiteral("DeviceIdentifier")).toString(), id);
            QCOMPARE(d->value(QStringLiteral("DeviceNode")).toString(), dev);
            // With no partition table the volume is the whole disk, so it is its own parent.
            QCOMPARE(d->value(QStringLiteral("ParentWholeDisk")).toString(), id);
            QCOMPARE(d->value(QStringLiteral("VolumeName")).toString(), label);
            QCOMPARE(d->value(QStringLiteral("FilesystemName")).toString(), filesystemName);
            QCOMPARE(d->value(QStringLiteral("BusProtocol")).toString(), QStringLiteral("Disk Image"));
            QCOMPARE(d->value(QStringLiteral("Ejectable")).toBool(), true);
            QCOMPARE(d->value(QStringLiteral("Writable")).toBool(), true);
            // The size is that of the device, not the room inside the file system: the default
            // image of 64 MiB, which is 67108864 bytes.
            QCOMPARE(d->value(QStringLiteral("TotalSize")).toLongLong(), 64LL * 1024 * 1024);
            QCOMPARE(d->value(QStringLiteral("MountPoint")).toString(), QString());
            QCOMPARE(d->value(QStringLiteral("DiskUUID")).toString(), uuidOf(dev));
            QCOMPARE(d->value(QStringLiteral("Content")).toString(), QString());
        }
        QCOMPARE(describe(uuidOf(dev))->value(QStringLiteral("DeviceIdentifier")).toString(), id);
    }

    // The rows give a missing disk in several shapes: a device node, a bare identifier, a volume
    // name with spaces and a string in the form of a UUID. They must all end in the same message,
    // whichever command is used.
    void unknownDevice_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("info") << QStringList{"info", "-plist", "/dev/nosuchdisk"};
        QTest::newRow("info by name") << QStringList{"info", "-plist", "No Such Volume"};
        QTest::newRow("mount") << QStringList{"mount", "nosuchdisk"};
        QTest::newRow("eject") << QStringList{"eject", "00000000-0000-0000-0000-000000000000"};
        QTest::newRow("rename") << QStringList{"rename", "nosuchdisk", "X"};
        QTest::newRow("reformat") << QStringList{"reformat", "nosuchdisk"};
    }

    void unknownDevice()
    {
        QFETCH(QStringList, args);
        const Run r = diskutil(args);
        QVERIFY(r.status != 0);
        // Nothing may reach standard output on failure, so that a caller reading the plist never
        // gets part of an answer.
        QVERIFY(r.out.isEmpty());
        QVERIFY(r.err.contains("Could not find disk"));
    }

    // The NTFS label has a space, which must survive into the mount folder's name and into the
    // path looked up in the mount table.
    void mountAndUnmount_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("label");
        QTest::newRow("ext4") << "ext4"
                              << "Photos";
        QTest::newRow("ntfs") << "ntfs"
                              << "Win Data";
    }

    void mountAndUnmount()
    {
        QFETCH(QString, fs);
        QFETCH(QString, label);
        const QString dev = m_images.attach(fs, label);
        QVERIFY(!dev.isEmpty());
        const QString mountPoint = volumesRoot() + QLatin1Char('/') + label;

        Run r = diskutil({QStringLiteral("mount"), dev.mid(5)});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(isMountedAt(mountPoint));
        // Looks the volume up by its mount path this time, with a trailing slash; the MountPoint
        // reported back must be without it.
        std::optional<QVariantMap> d = describe(mountPoint + QLatin1Char('/'));
        QVERIFY(d);
        QCOMPARE(d->value(QStringLiteral("DeviceNode")).toString(), dev);
        QCOMPARE(d->value(QStringLiteral("MountPoint")).toString(), mountPoint);
        // A missing FreeSpace field reads as 0, so this check also catches a description that
        // leaves it out.
        QVERIFY(d->value(QStringLiteral("FreeSpace")).toLongLong() > 0);
        QVERIFY(d->value(QStringLiteral("FreeSpace")).toLongLong()
                <= d->value(QStringLiteral("TotalSize")).toLongLong());

        r = diskutil({QStringLiteral("unmount"), dev.mid(5)});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(!isMountedAt(mountPoint));
        QCOMPARE(described(dev).value(QStringLiteral("MountPoint")).toString(), QString());
    }

    // The names carry quotes, a space and a semicolon, characters that would break a command line
    // put together as shell text. The ext4 name is exactly 16 bytes long, the most an ext4 label
    // can hold, so a longer one can't be used here.
    void renameMovesMountFolder_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("newName");
        QTest::newRow("ext4") << "ext4"
                              << "Holiday's \"Pics\"";
        QTest::newRow("ntfs") << "ntfs"
                              << "Renamed; Data";
    }

    void renameMovesMountFolder()
    {
        QFETCH(QString, fs);
        QFETCH(QString, newName);
        const QString dev = m_images.attach(fs, QStringLiteral("Photos"));
        QVERIFY(!dev.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        QVERIFY(QFile::exists(volumesRoot() + QStringLiteral("/Photos")));
        // The file marks this file system: finding it under the new folder later shows that the
        // same volume moved and wasn't made anew. It is closed before the rename because an open
        // file would keep the volume busy.
        QFile keep(volumesRoot() + QStringLiteral("/Photos/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("still here");
        keep.close();

        // The UUID names the volume without depending on the label that is about to change.
        const QString uuid = described(dev).value(QStringLiteral("DiskUUID")).toString();
        const Run r = diskutil({QStringLiteral("rename"), uuid, newName});
        QVERIFY2(r.status == 0, r.err.constData());
        const QString moved = volumesRoot() + QLatin1Char('/') + newName;
        QVERIFY(isMountedAt(moved));
        QVERIFY(!isMountedAt(volumesRoot() + QStringLiteral("/Photos")));
        QVERIFY(QFile::exists(moved + QStringLiteral("/keep.txt")));
        const std::optional<QVariantMap> d = describe(dev);
        QVERIFY(d);
        QCOMPARE(d->value(QStringLiteral("VolumeName")).toString(), newName);
        QCOMPARE(d->value(QStringLiteral("MountPoint")).toString(), moved);
    }

    // The volume is mounted when the erase starts, so the tool has to release it by itself.
    // Afterwards a different type, a new name and a new mount folder must all show, and the old
    // folder must no longer be a mount point.
    void eraseVolumeToExt4()
    {
        const QString dev = attach("ntfs", "WinData");
        QVERIFY(!dev.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        // A file on the old file system; its absence under the new mount folder shows that the
        // contents did not carry over.
        QFile old(volumesRoot() + QStringLiteral("/WinData/secret.txt"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("secret");
        old.close();

        const Run r = diskutil({QStringLiteral("eraseVolume"), QStringLiteral("ext4"), QStringLiteral("Fresh"), dev});
        QVERIFY2(r.status == 0, r.err.constData());
        const std::optional<QVariantMap> d = describe(dev);
        QCOMPARE(d->value(QStringLiteral("FilesystemName")).toString(), QStringLiteral("ext4"));
        QCOMPARE(d->value(QStringLiteral("VolumeName")).toString(), QStringLiteral("Fresh"));
        const QString mountPoint = volumesRoot() + QStringLiteral("/Fresh");
        QCOMPARE(d->value(QStringLiteral("MountPoint")).toString(), mountPoint);
        QVERIFY(isMountedAt(mountPoint));
        QVERIFY(!QFile::exists(mountPoint + QStringLiteral("/secret.txt")));
        QVERIFY(!isMountedAt(volumesRoot() + QStringLiteral("/WinData")));
    }

    // Qt Test pairs this with eraseToUncreatableTypeChangesNothing() by name, so the two need not
    // stand together. The type text matters beyond the command itself: the error message must
    // repeat it as given.
    void eraseToUncreatableTypeChangesNothing_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("HFS+") << "Journaled HFS+";
        QTest::newRow("APFS") << "APFS";
        QTest::newRow("unknown") << "ReiserFS 9";
    }

    // Two volumes with one UUID and one name (a copied image): an argument
    // that names both acts on neither.
    void ambiguousArgumentChangesNothing()
    {
        const QString first = attach("ext4", "Twin");
        QVERIFY(!first.isEmpty());
        // The first volume isn't mounted, so nothing writes to its image while it is being copied.
        const QString second = m_images.attachCopyOf(first);
        QVERIFY(!second.isEmpty());
        const QString uuid = described(first).value(QStringLiteral("DiskUUID")).toString();
        QVERIFY(!uuid.isEmpty());
        // Confirms the premise of the test: without equal UUIDs, the refusals below would prove
        // nothing about ambiguity.
        QCOMPARE(described(second).value(QStringLiteral("DiskUUID")).toString(), uuid);
        for (const QString &arg : {uuid, QStringLiteral("Twin")}) {
            const Run r = diskutil({QStringLiteral("rename"), arg, QStringLiteral("Other")});
            QVERIFY(r.status != 0);
            QVERIFY2(r.err.contains("more than one volume"), r.err.constData());
        }
        QCOMPARE(described(first).value(QStringLiteral("VolumeName")).toString(), QStringLiteral("Twin"));
        QCOMPARE(described(second).value(QStringLiteral("VolumeName")).toString(), QStringLiteral("Twin"));
        // The device node still names each one.
        QCOMPARE(diskutil({QStringLiteral("rename"), second, QStringLiteral("Other")}).status, 0);
        QCOMPARE(described(second).value(QStringLiteral("VolumeName")).toString(), QStringLiteral("Other"));
        QCOMPARE(described(first).value(QStringLiteral("VolumeName")).toString(), QStringLiteral("Twin"));
    }

    // A volume whose label is another device's kernel name: the word names
    // two volumes, so eraseVolume with it touches neither.
    void labelThatIsAKernelNameIsAmbiguous()
    {
        const QString target = attach("ext4", "Target");
        QVERIFY(!target.isEmpty());
        const QString kernelName = QFileInfo(target).fileName();
        // The target has to be attached first, because its kernel name is known only then. If it
        // became /dev/loop3, the second volume is labelled "loop3". The temporary byte array lives
        // until attach() returns, so the pointer into it stays valid for the call.
        const QString labelled = attach("ext4", kernelName.toUtf8().constData());
        QVERIFY(!labelled.isEmpty());
        QVERIFY(labelled != target);
        QCOMPARE(described(labelled).value(QStringLiteral("VolumeName")).toString(), kernelName);
        // Making a new file system gives a new UUID, so unchanged values at the end show that
        // neither volume was erased.
        const QString targetUuid = described(target).value(QStringLiteral("VolumeUUID")).toString();
        const QString labelledUuid = described(labelled).value(QStringLiteral("VolumeUUID")).toString();

        // One command that destroys, one that only reads and one that mounts: all three must
        // refuse the word before they print anything to standard output.
        for (const QStringList &args :
             {QStringList{QStringLiteral("eraseVolume"), QStringLiteral("ext4"), QStringLiteral("WIPED"), kernelName},
              QStringList{QStringLiteral("info"), QStringLiteral("-plist"), kernelName},
              QStringList{QStringLiteral("mount"), kernelName}}) {
            const Run r = diskutil(args);
            QVERIFY(r.status != 0);
            QVERIFY(r.out.isEmpty());
            QVERIFY2(r.err.contains("more than one volume"), r.err.constData());
        }
        QCOMPARE(described(target).value(QStringLiteral("VolumeUUID")).toString(), targetUuid);
        QCOMPARE(described(target).value(QStringLiteral("VolumeName")).toString(), QStringLiteral("Target"));
        QCOMPARE(described(labelled).value(QStringLiteral("VolumeUUID")).toString(), labelledUuid);
        QVERIFY(described(target).value(QStringLiteral("MountPoint")).toString().isEmpty());
        QVERIFY(described(labelled).value(QStringLiteral("MountPoint")).toString().isEmpty());
        // The device nodes still name each one.
        QCOMPARE(described(target).value(QStringLiteral("DeviceIdentifier")).toString(), kernelName);
    }

    void eraseToUncreatableTypeChangesNothing()
    {
        QFETCH(QString, type);
        const QString dev = attach("ext4", "Photos");
        QVERIFY(!dev.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        const QString before = described(dev).value(QStringLiteral("VolumeUUID")).toString();

        const Run r = diskutil({QStringLiteral("eraseVolume"), type, QStringLiteral("Other"), dev});
        QVERIFY(r.status != 0);
        // Empty output means the refusal came before any progress was reported. The old UUID, the
        // old name and the live mount checked below show that the volume was left as it was.
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(type.toUtf8()), r.err.constData());
        const std::optional<QVariantMap> d = describe(dev);
        QCOMPARE(d->value(QStringLiteral("VolumeUUID")).toString(), before);
        QCOMPARE(d->value(QStringLiteral("VolumeName")).toString(), QStringLiteral("Photos"));
        QVERIFY(isMountedAt(volumesRoot() + QStringLiteral("/Photos")));
    }

    void reformatKeepsTypeAndName()
    {
        const QString dev = attach("ext4", "Photos");
        QVERIFY(!dev.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        const QString mountPoint = volumesRoot() + QStringLiteral("/Photos");
        QFile left(mountPoint + QStringLiteral("/left.txt"));
        QVERIFY(left.open(QIODevice::WriteOnly));
        left.close();
        const QString before = described(dev).value(QStringLiteral("VolumeUUID")).toString();

        int status = -1;
        const QStringList chunks = outputChunks({QStringLiteral("reformat"), dev}, &status);
        QCOMPARE(status, 0);
        // contains() on a string list compares whole elements, so this passes only if the step
        // arrived as a chunk of its own. A single chunk holding "Mounting disk" together with
        // other text would fail. The "|" in the failure message shows where the chunks were
        // divided.
        QVERIFY2(chunks.contains(QStringLiteral("Mounting disk")), qPrintable(chunks.join(QStringLiteral("|"))));
        const std::optional<QVariantMap> d = describe(dev);
        QCOMPARE(d->value(QStringLiteral("FilesystemName")).toString(), QStringLiteral("ext4"));
        QCOMPARE(d->value(QStringLiteral("VolumeName")).toString(), QStringLiteral("Photos"));
        // Type, name and mount folder are all meant to stay the same, so the new UUID and the
        // missing file are what prove that a reformat took place.
        QVERIFY(d->value(QStringLiteral("VolumeUUID")).toString() != before);
        QVERIFY(isMountedAt(mountPoint));
        QVERIFY(!QFile::exists(mountPoint + QStringLiteral("/left.txt")));
    }

    // The verdict depends on the verb and not on the file system. The images are freshly made, yet
    // a repair must still report success in its own words. The name inside the verdict has to
    // match the label given in firstAid().
    void firstAid_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("verify ext4") << "ext4"
                                     << "verifyvolume"
                                     << "The volume Check Me appears to be OK";
        QTest::newRow("repair ext4") << "ext4"
                                     << "repairvolume"
                                     << "The volume Check Me was repaired successfully";
        QTest::newRow("verify ntfs") << "ntfs"
                                     << "verifyvolume"
                                     << "The volume Check Me appears to be OK";
        QTest::newRow("repair ntfs") << "ntfs"
                                     << "repairvolume"
                                     << "The volume Check Me was repaired successfully";
    }

    void firstAid()
    {
        QFETCH(QString, fs);
        QFETCH(QString, verb);
        QFETCH(QString, verdict);
        const QString dev = m_images.attach(fs, QStringLiteral("Check Me"));
        QVERIFY(!dev.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        const QString mountPoint = volumesRoot() + QStringLiteral("/Check Me");

        int status = -1;
        const QStringList chunks = outputChunks({verb, mountPoint + QLatin1Char('/')}, &status);
        // Joined without a separator, because a sentence may be split between two chunks.
        const QString text = chunks.join(QString());
        QVERIFY2(status == 0, qPrintable(text));
        QVERIFY2(text.contains(verdict), qPrintable(text));
        QVERIFY(text.startsWith(QStringLiteral("Started file system")));
        QVERIFY(text.trimmed().endsWith(QStringLiteral("(Check Me)")));
        // The volume is given back mounted where it was.
        QVERIFY(isMountedAt(mountPoint));
    }

    void ejectDetachesLoop()
    {
        const QString dev = attach("ext4", "Photos");
        QVERIFY(!dev.isEmpty());
        QCOMPARE(diskutil({QStringLiteral("mount"), dev}).status, 0);
        // Read before the eject, since the volume can't be described once its device is detached.
        const QString uuid = described(dev).value(QStringLiteral("DiskUUID")).toString();

        const Run r = diskutil({QStringLiteral("eject"), uuid});
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(!isMountedAt(volumesRoot() + QStringLiteral("/Photos")));
        // The loop directory in sysfs exists only while a file is bound to the device. The kernel
        // may finish detaching slightly after the tool returns, so the check is repeated for a
        // while instead of being made once.
        QTRY_VERIFY(!QFile::exists(QStringLiteral("/sys/block/%1/loop").arg(dev.mid(5))));
        QVERIFY(!describe(uuid));
    }

    void partitionedImage()
    {
        const QString part = m_images.attach(QStringLiteral("ext4"), QStringLiteral("Inside"), 64, true);
        QVERIFY(!part.isEmpty());
        // attach() returned the partition, such as "/dev/loop3p1"; the listing is searched for the
        // disk that holds it, "/dev/loop3".
        const QString disk = m_images.lastDisk();
        const QVariantMap listing =
            Plist::parse(diskutil({QStringLiteral("list"), QStringLiteral("-plist")}).out)->toMap();
        QVariantMap entry;
        for (const QVariant &d : listing.value(QStringLiteral("AllDisksAndPartitions")).toList()) {
            if (d.toMap().value(QStringLiteral("DeviceIdentifier")) == disk.mid(5))
                entry = d.toMap();
        }
        QCOMPARE(entry.value(QStringLiteral("Content")).toString(), QStringLiteral("GUID_partition_scheme"));
        const QVariantList parts = entry.value(QStringLiteral("Partitions")).toList();
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.first().toMap().value(QStringLiteral("DeviceIdentifier")).toString(), part.mid(5));
        QCOMPARE(parts.first().toMap().value(QStringLiteral("Content")).toString(), QStringLiteral("Linux Filesystem"));
        const std::optional<QVariantMap> d = describe(part);
        QCOMPARE(d->value(QStringLiteral("ParentWholeDisk")).toString(), disk.mid(5));
        QCOMPARE(d->value(QStringLiteral("WholeDisk")).toBool(), false);
        QCOMPARE(d->value(QStringLiteral("BusProtocol")).toString(), QStringLiteral("Disk Image"));
        QCOMPARE(d->value(QStringLiteral("VolumeName")).toString(), QStringLiteral("Inside"));
    }

    // kernelType is the driver's name in /proc/filesystems. expectedName differs from name for
    // FAT32, whose label must come back in upper case. filesystemName is only a prefix, so "MS-DOS
    // FAT" also accepts "MS-DOS FAT32".
    void fatAndExfatWhereTheKernelCannotMount_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("kernelType");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("filesystemName");
        QTest::newRow("FAT32") << "MS-DOS FAT32"
                               << "vfat"
                               << "my stick"
                               << "MY STICK"
                               << "MS-DOS FAT";
        QTest::newRow("ExFAT") << "ExFAT"
                               << "exfat"
                               << "Camera Card"
                               << "Camera Card"
                               << "ExFAT";
    }

    void fatAndExfatWhereTheKernelCannotMount()
    {
        QFETCH(QString, type);
        QFETCH(QString, kernelType);
        QFETCH(QString, name);
        QFETCH(QString, expectedName);
        QFETCH(QString, filesystemName);
        const QString dev = attach("ext4", "Before");
        QVERIFY(!dev.isEmpty());
        const Run r = diskutil({QStringLiteral("eraseVolume"), type, name, dev});
        // The exit status isn't checked yet, because it depends on the kernel. The new type and
        // name must be in place either way: the erase itself needs no driver, only the mount after
        // it does.
        const std::optional<QVariantMap> d = describe(dev);
        QVERIFY(d);
        QVERIFY2(d->value(QStringLiteral("FilesystemName")).toString().startsWith(filesystemName),
                 qPrintable(d->value(QStringLiteral("FilesystemName")).toString()));
        QCOMPARE(d->value(QStringLiteral("VolumeName")).toString(), expectedName);
        // Asked after the erase, so a driver module loaded by the mount attempt is counted.
        // Without a driver the tool must fail and say that mounting was the reason; the row then
        // ends as skipped, with the checks above already made.
        if (!kernelMounts(kernelType)) {
            QVERIFY(r.status != 0);
            QVERIFY(r.err.contains("could not mount"));
            QSKIP(qPrintable(QStringLiteral("this kernel has no %1 driver: the volume was erased as %2 and described, "
                                            "but mounting it, and so its free space, could not be checked")
                                 .arg(kernelType, type)));
        }
        QVERIFY2(r.status == 0, r.err.constData());
        QVERIFY(isMountedAt(volumesRoot() + QLatin1Char('/') + expectedName));
    }
};

DRAVONI_TEST_MAIN(TestDiskutil, QCoreApplication)
#include "tst_diskutil.moc"
