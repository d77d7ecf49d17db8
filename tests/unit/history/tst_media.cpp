// The media an erasure report names, read from a sysfs tree laid out as the
// kernel lays out each kind of disk: what the device is, how it is attached,
// its maker, model, serial and capacity, and a partition named as the node
// its disk was written through.
#include "TestSupport.h"

#include "platform/DeviceIdentity.h"
#include "platform/StorageCaveats.h"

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

bool put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Lays a disk out under root: its folder where the bus puts it, the files
// it holds, and class/block/<name> linking to it, as the kernel does.
bool layOut(const QString &root, const Disk &d)
{
    const QString dir = root + QStringLiteral("/devices/") + d.where + QStringLiteral("/block/") + d.name;
    for (auto it = d.files.cbegin(); it != d.files.cend(); ++it) {
        if (!put(dir + QLatin1Char('/') + it.key(), it.value()))
            return false;
    }
    QDir().mkpath(root + QStringLiteral("/class/block"));
    if (!QFile::link(dir, root + QStringLiteral("/class/block/") + d.name))
        return false;
    if (d.partition.isEmpty())
        return true;
    const QString part = dir + QLatin1Char('/') + d.partition;
    return put(part + QStringLiteral("/partition"), "1\n") && put(part + QStringLiteral("/size"), "1024\n")
           && QFile::link(part, root + QStringLiteral("/class/block/") + d.partition);
}

} // namespace

Q_DECLARE_METATYPE(Disk)

class TestMedia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { platform::setSysfsRoot(QString()); }

    void describedAsTheKernelPlacesThem_data()
    {
        QTest::addColumn<Disk>("disk");
        QTest::addColumn<QStringList>("chain");
        QTest::addColumn<QStringList>("expected"); // node, disk, type, vendor, model, serial, interface, backing file
        QTest::addColumn<qint64>("size");
        const QByteArray gib = QByteArray::number(2 * 1024 * 1024) + '\n'; // sectors of 512 bytes: 1 GiB
        QTest::newRow("a USB stick, written through its partition")
            << Disk{QStringLiteral("sdb"),
                    QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0"),
                    {{QStringLiteral("size"), gib},
                     {QStringLiteral("removable"), "1\n"},
                     {QStringLiteral("queue/rotational"), "1\n"},
                     {QStringLiteral("device/vendor"), "ACME    \n"},
                     {QStringLiteral("device/model"), "Stick 3000      \n"}},
                    QStringLiteral("sdb1")}
            << QStringList{QStringLiteral("sdb1"), QStringLiteral("sdb")}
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
        const QList<platform::Medium> media = platform::describeMedia(chain);
        // A name the tree does not hold is no medium.
        QCOMPARE(media.size(), 1);
        const platform::Medium &m = media.first();
        QCOMPARE((QStringList{m.node, m.disk, m.type, m.vendor, m.model, m.serial, m.interfaceName, m.backingFile}),
                 expected);
        QCOMPARE(m.size, size);
    }
};

DRAVONI_TEST_MAIN(TestMedia, QCoreApplication)
#include "tst_media.moc"
