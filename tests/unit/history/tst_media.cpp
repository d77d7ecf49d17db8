// The media an erasure report names, read from a sysfs tree laid out as the
// kernel lays out each kind of disk: what the device is, how it is attached,
// its maker, model, serial and capacity, and a partition named as the node
// its disk was written through.
#include "FakeSysfs.h"
#include "TestSupport.h"

#include "core/history/RunMedia.h"
#include "platform/Drives.h"
#include "platform/fakes/FakeDisks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

struct Disk {
    QString name;                    // kernel name
    QString where;                   // its folder under devices/, as the bus places it
    QMap<QString, QByteArray> files; // relative to the disk's folder
    QString partition;               // a partition's name, empty for none
};

// Lays a disk out under root, its partition inside it.
bool layOut(const QString &root, const Disk &d)
{
    const QString dir = FakeSysfs::addDisk(root, d.name, d.where, d.files);
    return !dir.isEmpty() && (d.partition.isEmpty() || FakeSysfs::addPartition(root, dir, d.partition));
}

// A USB stick with one partition, as its maker names it.
Disk usbStick()
{
    return Disk{QStringLiteral("sdb"),
                QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0"),
                {{QStringLiteral("size"), QByteArray::number(2 * 1024 * 1024) + '\n'}, // sectors of 512 bytes: 1 GiB
                 {QStringLiteral("removable"), "1\n"},
                 {QStringLiteral("queue/rotational"), "1\n"},
                 {QStringLiteral("device/vendor"), "ACME    \n"},
                 {QStringLiteral("device/model"), "Stick 3000      \n"}},
                QStringLiteral("sdb1")};
}

} // namespace

Q_DECLARE_METATYPE(Disk)

class TestMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The disk service knows nothing unless a case says so.
    void init() { platform::setDisks(&m_disks); }
    void cleanup()
    {
        platform::setSysfsRoot(QString());
        platform::setDisks(nullptr);
        m_disks.current = {};
    }

    void describedAsTheKernelPlacesThem_data()
    {
        QTest::addColumn<Disk>("disk");
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<QStringList>("expected"); // node, disk, type, vendor, model, serial, interface, backing file
        QTest::addColumn<qint64>("size");
        const QByteArray gib = QByteArray::number(2 * 1024 * 1024) + '\n'; // sectors of 512 bytes: 1 GiB
        QTest::newRow("a USB stick, written through its partition")
            << usbStick() << QStringList{QStringLiteral("sdb1"), QStringLiteral("sdb")}
            << QStringList{"/dev/sdb1", "/dev/sdb", "USB flash", "ACME", "Stick 3000", "", "USB", ""}
            << qint64(1) * 1024 * 1024 * 1024;
        QTest::newRow("an NVMe disk") << Disk{QStringLiteral("nvme0n1"),
                                              QStringLiteral("pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0"),
                                              {{QStringLiteral("size"), gib},
                                               {QStringLiteral("queue/rotational"), "0\n"},
                                               {QStringLiteral("device/model"), "Samsung SSD 980\n"},
                                               {QStringLiteral("device/serial"), "S64DNF0R1234\n"}},
                                              QString()}
                                      << QStringList{QStringLiteral("nvme0n1")}
                                      << QStringList{"/dev/nvme0n1",    "/dev/nvme0n1", "NVMe", "",
                                                     "Samsung SSD 980", "S64DNF0R1234", "NVMe", ""}
                                      << qint64(1) * 1024 * 1024 * 1024;
        QTest::newRow("a SATA SSD") << Disk{QStringLiteral("sda"),
                                            QStringLiteral("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0"),
                                            {{QStringLiteral("size"), gib},
                                             {QStringLiteral("queue/rotational"), "0\n"},
                                             {QStringLiteral("device/vendor"), "ATA\n"},
                                             {QStringLiteral("device/model"), "CT500MX500SSD1\n"},
                                             {QStringLiteral("serial"), "2043E4B5C6D7\n"}},
                                            QString()}
                                    << QStringList{QStringLiteral("sda")}
                                    << QStringList{"/dev/sda",       "/dev/sda",     "SSD",  "ATA",
                                                   "CT500MX500SSD1", "2043E4B5C6D7", "SATA", ""}
                                    << qint64(1) * 1024 * 1024 * 1024;
        QTest::newRow("a spinning disk")
            << Disk{QStringLiteral("sdc"),
                    QStringLiteral("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0"),
                    {{QStringLiteral("size"), gib},
                     {QStringLiteral("queue/rotational"), "1\n"},
                     {QStringLiteral("device/model"), "WDC WD10EZEX\n"},
                     {QStringLiteral("serial"), "WD-1234\n"}},
                    QString()}
            << QStringList{QStringLiteral("sdc")}
            << QStringList{"/dev/sdc", "/dev/sdc", "HDD", "", "WDC WD10EZEX", "WD-1234", "SATA", ""}
            << qint64(1) * 1024 * 1024 * 1024;
        QTest::newRow("an emulated disk, however it spins")
            << Disk{QStringLiteral("sdd"),
                    QStringLiteral("pci0000:00/0000:00:1f.2/ata3/host2/target2:0:0/2:0:0:0"),
                    {{QStringLiteral("size"), gib},
                     {QStringLiteral("queue/rotational"), "1\n"},
                     {QStringLiteral("device/vendor"), "ATA\n"},
                     {QStringLiteral("device/model"), "QEMU HARDDISK\n"},
                     {QStringLiteral("serial"), "QM00001\n"}},
                    QString()}
            << QStringList{QStringLiteral("sdd")}
            << QStringList{"/dev/sdd", "/dev/sdd", "virtual disk", "ATA", "QEMU HARDDISK", "QM00001", "SATA", ""}
            << qint64(1) * 1024 * 1024 * 1024;
        // A virtio disk's vendor file holds the PCI vendor id.
        QTest::newRow("a virtio disk") << Disk{QStringLiteral("vda"),
                                               QStringLiteral("pci0000:00/0000:00:02.0/virtio1"),
                                               {{QStringLiteral("size"), gib},
                                                {QStringLiteral("queue/rotational"), "1\n"},
                                                {QStringLiteral("device/vendor"), "0x1af4\n"},
                                                {QStringLiteral("serial"), "disk-7\n"}},
                                               QString()}
                                       << QStringList{QStringLiteral("vda")}
                                       << QStringList{"/dev/vda", "/dev/vda", "virtual disk", "",
                                                      "",         "disk-7",   "virtio",       ""}
                                       << qint64(1) * 1024 * 1024 * 1024;
        QTest::newRow("a loop device and the disk its image is on")
            << Disk{QStringLiteral("loop3"),
                    QStringLiteral("virtual"),
                    {{QStringLiteral("size"), "2048\n"}, {QStringLiteral("loop/backing_file"), "/var/tmp/wipe.img\n"}},
                    QString()}
            << QStringList{QStringLiteral("loop3"), QStringLiteral("gone")}
            << QStringList{"/dev/loop3", "/dev/loop3", "virtual disk", "", "", "", "loop", "/var/tmp/wipe.img"}
            << qint64(2048) * 512;
    }
    void describedAsTheKernelPlacesThem()
    {
        QFETCH(Disk, disk);
        QFETCH(QStringList, chain);
        QFETCH(QStringList, expected);
        QFETCH(qint64, size);
        QTemporaryDir root(TestSupport::homeDir() + QStringLiteral("/sysfs-XXXXXX"));
        QVERIFY(layOut(root.path(), disk));
        platform::setSysfsRoot(root.path());
        const QList<RunReport::Medium> media = RunMedia::ofChain(chain);
        // A name the tree does not hold is no medium.
        QCOMPARE(media.size(), 1);
        const RunReport::Medium &m = media.first();
        QCOMPARE((QStringList{m.node, m.disk, m.type, m.vendor, m.model, m.serial, m.interfaceName, m.backingFile}),
                 expected);
        QCOMPARE(m.size, size);
    }

    // What the disk service probed goes before what the kernel keeps: the
    // whole model name a SCSI inquiry cuts at 16 characters, a USB stick's
    // serial that sysfs does not show. A mapped device is described as what
    // it is, never under the make and serial of the drive beneath it, which
    // the chain names on its own.
    void theDiskServiceAddsWhatItProbed_data()
    {
        QTest::addColumn<Disk>("disk");
        QTest::addColumn<QStringList>("service");         // the drive's vendor, model, serial as the service lists them
        QTest::addColumn<bool>("mapped");                 // a mapped device over the disk's partition leads the chain
        QTest::addColumn<bool>("sameDevice");             // the service's records carry the kernel's device numbers
        QTest::addColumn<QList<QStringList>>("expected"); // per medium: node, type, vendor, model, serial, interface
        const QByteArray gib = QByteArray::number(2 * 1024 * 1024) + '\n';
        const Disk sata{QStringLiteral("sda"),
                        QStringLiteral("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0"),
                        {{QStringLiteral("size"), gib},
                         {QStringLiteral("queue/rotational"), "0\n"},
                         {QStringLiteral("device/vendor"), "ATA     \n"},
                         {QStringLiteral("device/model"), "Samsung SSD 860 \n"}},
                        QString()};
        const Disk stick = usbStick();
        const QStringList stickMedium{"/dev/sdb1", "USB flash", "ACME", "Stick 3000", "4C530001230101109084", "USB"};
        QTest::newRow("a SATA disk whose model the kernel cut short")
            << sata << QStringList{"", "Samsung SSD 860 EVO 500GB", "S3Z2NB0K123456X"} << false << true
            << QList<QStringList>{{"/dev/sda", "SSD", "", "Samsung SSD 860 EVO 500GB", "S3Z2NB0K123456X", "SATA"}};
        QTest::newRow("a USB stick whose serial only the service read")
            << stick << QStringList{"ACME", "Stick 3000", "4C530001230101109084"} << false << true
            << QList<QStringList>{stickMedium};
        QTest::newRow("a mapped device over the stick's partition")
            << stick << QStringList{"ACME", "Stick 3000", "4C530001230101109084"} << true << true
            << QList<QStringList>{{"/dev/dm-0", "device mapper", "", "", "", "device mapper"}, stickMedium};
        // The service looked before the stick was pulled and a SATA disk
        // took its name: its record is of another device.
        QTest::newRow("the service's record of another device under the same name")
            << sata << QStringList{"ACME", "Stick 3000", "4C530001230101109084"} << false << false
            << QList<QStringList>{{"/dev/sda", "SSD", "ATA", "Samsung SSD 860", "", "SATA"}};
    }
    void theDiskServiceAddsWhatItProbed()
    {
        QFETCH(Disk, disk);
        QFETCH(QStringList, service);
        QFETCH(bool, mapped);
        QFETCH(bool, sameDevice);
        QFETCH(QList<QStringList>, expected);
        QTemporaryDir root(TestSupport::homeDir() + QStringLiteral("/sysfs-XXXXXX"));
        QVERIFY(layOut(root.path(), disk));
        const Disk mapper{QStringLiteral("dm-0"), QStringLiteral("virtual"), {{QStringLiteral("size"), "2048\n"}}, {}};
        if (mapped)
            QVERIFY(layOut(root.path(), mapper));
        // Each device's number, as its "dev" file says it; the service's
        // records of other devices carry others.
        const QStringList names{disk.name, disk.partition, mapper.name};
        const auto number = [&names](const QString &name, bool kernels) {
            return ::makedev(kernels ? 8 : 65, unsigned(names.indexOf(name)));
        };
        for (const QString &name : names) {
            const QString dev = root.path() + QStringLiteral("/class/block/") + name;
            if (!name.isEmpty() && QFileInfo::exists(dev))
                QVERIFY(FakeSysfs::put(dev + QStringLiteral("/dev"),
                                       QStringLiteral("8:%1\n").arg(names.indexOf(name)).toLatin1()));
        }
        platform::setSysfsRoot(root.path());

        // The service's view of the same machine: the disk on its drive, the
        // partition, and the unlocked device whose container is the partition.
        platform::DriveInfo drive;
        drive.objectPath = QStringLiteral("/org/freedesktop/UDisks2/drives/d");
        drive.vendor = service.at(0);
        drive.model = service.at(1);
        drive.serial = service.at(2);
        drive.connectionBus = disk.where.contains(QLatin1String("usb")) ? QStringLiteral("usb") : QString();
        m_disks.current.drives.insert(drive.objectPath, drive);
        const auto block = [&](const QString &name) {
            platform::BlockDevice b;
            b.deviceNumber = number(name, sameDevice);
            b.objectPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + name;
            b.device = QStringLiteral("/dev/") + name;
            b.name = name;
            return b;
        };
        platform::BlockDevice whole = block(disk.name);
        whole.drivePath = drive.objectPath;
        m_disks.current.blocks << whole;
        QStringList chain{disk.name};
        if (!disk.partition.isEmpty()) {
            platform::BlockDevice part = block(disk.partition);
            part.partition = platform::BlockDevice::Partition{whole.objectPath, QString(), QString(), 1, false};
            m_disks.current.blocks << part;
            chain.prepend(disk.partition);
            if (mapped) {
                platform::BlockDevice dm = block(mapper.name);
                dm.cryptoBackingPath = part.objectPath;
                m_disks.current.blocks << dm;
                chain.prepend(mapper.name);
            }
        }

        QList<QStringList> media;
        for (const RunReport::Medium &m : RunMedia::ofChain(chain))
            media << QStringList{m.node, m.type, m.vendor, m.model, m.serial, m.interfaceName};
        QCOMPARE(media, expected);
    }

private:
    platform::fakes::FakeDisks m_disks;
};

DRAVONI_TEST_MAIN(TestMedia, QCoreApplication)
#include "tst_media.moc"
