// One drive, one answer: a drive laid out in a sysfs tree as the kernel lays
// out each kind is named the same way by every part that asks what it is
// (the certificate's media, the purge's device facts, the volume lists), and
// what is made of a device is what keeps a purge away from it.
#include "FakeSysfs.h"
#include "TestSupport.h"

#include "core/history/RunMedia.h"
#include "core/purge/PurgeSafety.h"
#include "platform/DeviceFacts.h"
#include "platform/Drives.h"
#include "platform/fakes/FakeDisks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// A block device node of this machine: the purge's facts start from a node,
// and the fake tree decides what stands behind its number.
QString someBlockNode(dev_t *number)
{
    // QDir::System is what makes Qt list device nodes at all. Only the top level of /dev is
    // searched, and sorting by name makes the pick the same on every run of one machine.
    const QFileInfoList nodes = QDir(QStringLiteral("/dev")).entryInfoList(QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo &n : nodes) {
        struct stat st {
        };
        // lstat looks at the entry itself, so a link in /dev that leads to a disk is passed over.
        // The number wanted is st_rdev, the device the node stands for; st_dev would be the file
        // system that /dev lives on.
        if (::lstat(QFile::encodeName(n.absoluteFilePath()).constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
            *number = st.st_rdev;
            return n.absoluteFilePath();
        }
    }
    // With no block node the number stays as the caller set it, so the caller has to test the name
    // before using the number.
    return QString();
}

using FakeSysfs::Files;

} // namespace

// Each row builds its own sysfs tree in a temporary folder and points the platform code at it. The
// root and the disks object are settings of the whole process, so init() and cleanup() run around
// every row to keep one row from leaking into the next.
class TestDrives : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { platform::setDisks(&m_disks); }
    // Qt Test calls this after each row, also after a failed one. By then the temporary tree is
    // already deleted, because it was local to the test function, so the root must not go on
    // pointing there. The list is emptied because the test appends to it.
    void cleanup()
    {
        platform::setSysfsRoot(QString());
        platform::setDisks(nullptr);
        m_disks.current = {};
    }

    // Each row gives the kernel name, the folder below the device tree, the attribute files and
    // five expected words. The words stand in the order in which the test collects its answers, so
    // a new reader needs a new word at the same place in every row.
    void everyReaderNamesADriveAlike_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("where");
        QTest::addColumn<Files>("files");
        // the certificate's type and interface, the purge's media and
        // transport, the volume list's bus
        QTest::addColumn<QStringList>("expected");
        // Attribute values end in a newline, as the kernel writes them, so the readers have to
        // cope with it.
        const QByteArray spins = "1\n", still = "0\n";
        // The stick claims to rotate, yet must come out as flash: the rotational flag alone does
        // not decide the type.
        QTest::newRow("a USB stick") << QStringLiteral(
            "sdb") << QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0")
                                     << Files{{QStringLiteral("queue/rotational"), spins},
                                              {QStringLiteral("removable"), "1\n"}}
                                     << QStringList{"USB flash", "USB", "usb-flash", "usb", "USB"};
        QTest::newRow("an NVMe disk") << QStringLiteral("nvme0n1")
                                      << QStringLiteral("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0")
                                      << Files{{QStringLiteral("queue/rotational"), still},
                                               {QStringLiteral("device/model"), "Samsung SSD 980\n"}}
                                      << QStringList{"NVMe", "NVMe", "nvme", "nvme", "PCI-Express"};
        // An emulated controller still takes NVMe's own commands.
        QTest::newRow("an NVMe controller QEMU emulates")
            << QStringLiteral("nvme1n1") << QStringLiteral("pci0000:00/0000:00:04.0/nvme/nvme1")
            << Files{{QStringLiteral("queue/rotational"), still}, {QStringLiteral("device/model"), "QEMU NVMe Ctrl\n"}}
            << QStringList{"NVMe", "NVMe", "nvme", "nvme", "PCI-Express"};
        // This row and the next tell an SSD from a hard disk by the rotational flag, 0 here and 1
        // there. Neither has a model file, so a missing model must not disturb the answer.
        QTest::newRow("a SATA SSD") << QStringLiteral("sda")
                                    << QStringLiteral("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0")
                                    << Files{{QStringLiteral("queue/rotational"), still}}
                                    << QStringList{"SSD", "SATA", "sata-ssd", "sata", "SATA"};
        QTest::newRow("a spinning SATA disk")
            << QStringLiteral("sdc") << QStringLiteral("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0")
            << Files{{QStringLiteral("queue/rotational"), spins}}
            << QStringList{"HDD", "SATA", "rotational", "sata", "SATA"};
        // Flag and kind of path are those of the spinning disk above; the model text is what turns
        // the type into a virtual disk. The interface stays SATA, since that is how the disk is
        // attached.
        QTest::newRow("a disk QEMU emulates over SATA")
            << QStringLiteral("sdd") << QStringLiteral("pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0")
            << Files{{QStringLiteral("queue/rotational"), spins}, {QStringLiteral("device/model"), "QEMU HARDDISK\n"}}
            << QStringList{"virtual disk", "SATA", "virtual", "sata", "SATA"};
        QTest::newRow("a virtio disk") << QStringLiteral("vdb") << QStringLiteral("pci0000:00/0000:00:02.0/virtio1")
                                       << Files{{QStringLiteral("queue/rotational"), spins}}
                                       << QStringList{"virtual disk", "virtio", "virtual", "virtio", "VirtIO"};
        // A card gives its name in device/name where the disks above use device/model. The purge
        // files it under the same media key as a USB stick, while the certificate keeps the two
        // apart.
        QTest::newRow("a card in a built-in reader")
            << QStringLiteral("mmcblk0") << QStringLiteral("platform/mmc_host/mmc0/mmc0:0001")
            << Files{{QStringLiteral("queue/rotational"), still}, {QStringLiteral("device/name"), "SD32G\n"}}
            << QStringList{"SD card", "MMC", "usb-flash", "mmc", "Secure Digital"};
        // This row and the next have the same folder and the same flag, so only the kernel names,
        // zram0 and dm-0, can lead to different answers.
        QTest::newRow("a compressed RAM disk") << QStringLiteral("zram0") << QStringLiteral("virtual")
                                               << Files{{QStringLiteral("queue/rotational"), still}}
                                               << QStringList{"RAM disk", "memory", "virtual", "memory", "Virtual"};
        QTest::newRow("a mapped device") << QStringLiteral("dm-0") << QStringLiteral("virtual")
                                         << Files{{QStringLiteral("queue/rotational"), still}}
                                         << QStringList{"device mapper", "device mapper", "virtual", "virtual",
                                                        "Virtual"};
    }
    void everyReaderNamesADriveAlike()
    {
        QFETCH(QString, name);
        QFETCH(QString, where);
        QFETCH(Files, files);
        QFETCH(QStringList, expected);
        dev_t number = 0;
        // The node lends only its device number. The fake tree then links that number to the row's
        // drive, so the real disk behind the node plays no part in the expected answers.
        const QString node = someBlockNode(&number);
        if (node.isEmpty())
            QSKIP("this machine has no block device node to stand for the drive");
        QTemporaryDir root(TestSupport::homeDir() + QStringLiteral("/sysfs-XXXXXX"));
        // The kernel counts this size in sectors of 512 bytes whatever the drive's own block size,
        // so 2097152 sectors make 1 GiB.
        files.insert(QStringLiteral("size"), "2097152\n");
        const QString dir = FakeSysfs::addDisk(root.path(), name, where, files);
        QVERIFY(!dir.isEmpty() && FakeSysfs::addNumber(root.path(), dir, number));
        platform::setSysfsRoot(root.path());

        const QList<RunReport::Medium> media = RunMedia::ofChain({name});
        QCOMPARE(media.size(), 1);
        // This reader starts from the node's path, the one before it from the kernel name. If the
        // node is /dev/sda and the row is nvme0n1, kernelName can match only when the lookup went
        // through the device number and not through the file name.
        const platform::DeviceFacts facts = platform::readPublicFacts(node);
        QVERIFY(facts.exists);
        QCOMPARE(facts.kernelName, name);
        // The third reader starts from a disk list, so the drive is entered there under the same
        // name. The entry holds no bus or media of its own.
        platform::BlockDevice listed;
        listed.objectPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + name;
        listed.device = QStringLiteral("/dev/") + name;
        listed.name = name;
        m_disks.current.blocks << listed;
        const QString bus = platform::driveOf(m_disks.current, listed).busProtocol();
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. Comparing all five answers at once shows the whole set when one reader
        // disagrees.
        QCOMPARE((QStringList{media.first().type, media.first().interfaceName, platform::mediaTypeKey(facts.media),
                              facts.transport, bus}),
                 expected);
    }

    // A purge must never reach a device that something else is made of or
    // that holds a mounted file system; the kernel's tree says which.
    void whatIsMadeOfADeviceKeepsAPurgeAway_data()
    {
        QTest::addColumn<QString>("mountedFrom"); // the device a mount's number leads to; empty for none
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("what");
        // Nothing is mounted in this row, so the refusal can come only from the holder link to
        // dm-3.
        QTest::newRow("an unlocked container on a partition")
            << QString() << QString() << QStringLiteral("in-use") << QStringList{"/dev/dm-3"};
        // The holder link is there in this row too, so the expected answer also fixes the order: a
        // mount is reported ahead of a device that is merely in use.
        QTest::newRow("a partition mounted") << QStringLiteral("sdz1") << QStringLiteral("/media/tester/USB")
                                             << QStringLiteral("mounted") << QStringList{"/media/tester/USB"};
        // The root file system lies two steps from the disk, on dm-3 over sdz2. The system refusal
        // has to win over both the mounted and the in-use one.
        QTest::newRow("the system on the unlocked container")
            << QStringLiteral("dm-3") << QStringLiteral("/") << QStringLiteral("system-disk") << QStringList{"/"};
    }
    void whatIsMadeOfADeviceKeepsAPurgeAway()
    {
        QFETCH(QString, mountedFrom);
        QFETCH(QString, mountPoint);
        QFETCH(QString, refusal);
        QFETCH(QStringList, what);
        QTemporaryDir root(TestSupport::homeDir() + QStringLiteral("/sysfs-XXXXXX"));
        // sdz with two partitions; an unlocked container, dm-3, on the second.
        const QString disk = FakeSysfs::addDisk(root.path(), QStringLiteral("sdz"), QStringLiteral("pci0000:00/ata1"),
                                                {});
        const QString mapper = FakeSysfs::addDisk(root.path(), QStringLiteral("dm-3"), QStringLiteral("virtual"), {});
        QVERIFY(!disk.isEmpty() && !mapper.isEmpty());
        QVERIFY(FakeSysfs::addPartition(root.path(), disk, QStringLiteral("sdz1"), 1)
                && FakeSysfs::addPartition(root.path(), disk, QStringLiteral("sdz2"), 2));
        // The kernel shows stacking as a link in the holders folder of the lower device, named
        // after the upper one. The link sits on the partition, so the search has to go down into
        // partitions before it can find dm-3.
        QVERIFY(QDir().mkpath(disk + QStringLiteral("/sdz2/holders"))
                && QFile::link(mapper, disk + QStringLiteral("/sdz2/holders/dm-3")));
        const QStringList names{"sdz", "sdz1", "sdz2", "dm-3"};
        const QStringList folders{disk, disk + QStringLiteral("/sdz1"), disk + QStringLiteral("/sdz2"), mapper};
        // Both lists must stay in the same order, because the minor number is the position plus
        // one: sdz is 259:1, sdz1 259:2, sdz2 259:3 and dm-3 259:4. The mount below is tied to its
        // device by these numbers.
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(FakeSysfs::addNumber(root.path(), folders.at(i), makedev(259, i + 1)));
        platform::setSysfsRoot(root.path());

        const platform::DeviceFamily family = platform::deviceFamily(QStringLiteral("sdz"));
        QCOMPARE(family.names, (QStringList{"sdz", "sdz1", "sdz2", "dm-3"}));
        // Partitions belong to the family but do not count as stacked; only the mapped device
        // does.
        QCOMPARE(family.stacked, QStringList{"dm-3"});

        // The facts are filled in by hand, so no node is opened and the check depends on the fake
        // tree and the mounts alone.
        platform::DeviceFacts facts;
        facts.exists = true;
        facts.wholeDevice = true;
        facts.node = QStringLiteral("/dev/sdz");
        facts.kernelName = QStringLiteral("sdz");
        QList<platform::MountEntry> mounts;
        if (!mountedFrom.isEmpty()) {
            platform::MountEntry m;
            m.devMajor = 259;
            // For sdz1 the index is 1 and the minor number 2, which is what the tree was given
            // above. A name outside the list would give 0 and lead to no device, so rows may use
            // only the four names.
            m.devMinor = unsigned(names.indexOf(mountedFrom) + 1);
            m.mountPoint = mountPoint;
            m.source = QStringLiteral("/dev/") + mountedFrom;
            mounts << m;
        }
        const purge::SafetyCheck check = purge::checkDevice(facts, mounts, QByteArray(),
                                                            QStringLiteral("/home/tester"));
        QCOMPARE(purge::refusalKey(check.refusal), refusal);
        QCOMPARE(check.what, what);
    }

private:
    // It belongs to the test object and so outlives every row; the platform code holds only a
    // pointer to it between init() and cleanup().
    platform::fakes::FakeDisks m_disks;
};

DRAVONI_TEST_MAIN(TestDrives, QCoreApplication)
#include "tst_drives.moc"
