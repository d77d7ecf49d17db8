#include "platform/DeviceIdentity.h"

#include "platform/Disks.h"
#include "platform/StorageCaveats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace platform {

DeviceIdentity deviceIdentity(const QString &device)
{
    DeviceIdentity id;
    id.device = device;
    if (device.isEmpty())
        return id;
    // The same record every volume list reads: the block's size, its
    // drive's vendor, model and serial.
    const std::optional<DiskSnapshot> snapshot = disks().snapshot();
    const BlockDevice *block = snapshot ? snapshot->byDevice(device) : nullptr;
    if (!block)
        return id;
    id.known = true;
    id.size = qint64(block->size);
    if (const DriveInfo *drive = snapshot->driveOf(*block); drive && !snapshot->isDiskImage(*block)) {
        id.model = drive->displayModel();
        id.serial = drive->serial.trimmed();
    }
    return id;
}

namespace {

QString readSysfs(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.read(4096)).trimmed();
}

// The first of the files that says something.
QString firstOf(const QStringList &files)
{
    for (const QString &f : files) {
        const QString v = readSysfs(f);
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

// What kind of device a disk is and how it is attached, from its name and
// where the kernel placed it: the sysfs path of a USB stick runs through the
// USB controller, a virtio disk's through virtio. A rotational flag alone
// cannot tell (many USB sticks claim to spin).
void classify(const QString &name, const QString &dir, Medium &m)
{
    const QString where = QFileInfo(dir).canonicalFilePath();
    const bool spinning = readSysfs(dir + QStringLiteral("/queue/rotational")) == QLatin1String("1");
    const bool removable = readSysfs(dir + QStringLiteral("/removable")) == QLatin1String("1");
    auto set = [&m](const char *type, const char *bus) {
        m.type = QString::fromLatin1(type);
        m.interfaceName = QString::fromLatin1(bus);
    };
    if (name.startsWith(QLatin1String("loop"))) {
        set("virtual disk", "loop");
        m.backingFile = readSysfs(dir + QStringLiteral("/loop/backing_file"));
    } else if (name.startsWith(QLatin1String("zram")) || name.startsWith(QLatin1String("ram"))) {
        set("RAM disk", "memory");
    } else if (name.startsWith(QLatin1String("dm-"))) {
        set("device mapper", "device mapper");
    } else if (name.startsWith(QLatin1String("md"))) {
        set("RAID", "md");
    } else if (name.startsWith(QLatin1String("nvme"))) {
        set("NVMe", "NVMe");
    } else if (name.startsWith(QLatin1String("mmcblk"))) {
        set("SD card", "MMC");
    } else if (where.contains(QLatin1String("/virtio"))) {
        set("virtual disk", "virtio");
    } else if (where.contains(QLatin1String("/usb"))) {
        m.interfaceName = QStringLiteral("USB");
        m.type = removable || !spinning ? QStringLiteral("USB flash") : QStringLiteral("HDD");
    } else {
        m.interfaceName = where.contains(QLatin1String("/ata")) ? QStringLiteral("SATA") : QStringLiteral("SCSI");
        m.type = spinning ? QStringLiteral("HDD") : QStringLiteral("SSD");
    }
    // Emulated disks name their maker: a QEMU disk is no hard disk however it spins.
    if (m.vendor.contains(QLatin1String("QEMU"), Qt::CaseInsensitive)
        || m.model.contains(QLatin1String("QEMU"), Qt::CaseInsensitive)
        || m.vendor.contains(QLatin1String("VMware"), Qt::CaseInsensitive)
        || m.vendor.contains(QLatin1String("VBOX"), Qt::CaseInsensitive))
        m.type = QStringLiteral("virtual disk");
}

} // namespace

QList<Medium> describeMedia(const QStringList &kernelNames)
{
    const QString root = sysfsRoot();
    QList<Medium> out;
    QString pendingNode;
    for (const QString &name : kernelNames) {
        const QString dir = root + QStringLiteral("/class/block/") + name;
        if (!QFileInfo::exists(dir))
            continue;
        // A partition's disk follows it in the chain; the partition is the
        // node that disk was written through.
        if (QFileInfo::exists(dir + QStringLiteral("/partition"))) {
            pendingNode = QStringLiteral("/dev/") + name;
            continue;
        }
        Medium m;
        m.disk = QStringLiteral("/dev/") + name;
        m.node = pendingNode.isEmpty() ? m.disk : pendingNode;
        pendingNode.clear();
        const QString device = dir + QStringLiteral("/device");
        m.vendor = firstOf({device + QStringLiteral("/vendor")});
        m.model = firstOf({device + QStringLiteral("/model"), device + QStringLiteral("/name")});
        m.serial = firstOf({device + QStringLiteral("/serial"), dir + QStringLiteral("/serial")});
        bool ok = false;
        const qint64 sectors = readSysfs(dir + QStringLiteral("/size")).toLongLong(&ok);
        if (ok)
            m.size = sectors * 512; // sysfs counts 512-byte sectors whatever the device's own
        // A virtio disk's vendor file holds the PCI vendor id, no maker's name.
        if (m.vendor.startsWith(QLatin1String("0x")))
            m.vendor.clear();
        classify(name, dir, m);
        // UDisks2 reads what sysfs does not show (the serial of a USB stick).
        if (m.serial.isEmpty() || m.model.isEmpty()) {
            const DeviceIdentity id = deviceIdentity(m.disk);
            if (m.serial.isEmpty())
                m.serial = id.serial;
            if (m.model.isEmpty() && m.vendor.isEmpty())
                m.model = id.model;
        }
        out.append(m);
    }
    return out;
}

QString runningUserFullName()
{
    if (const passwd *pw = ::getpwuid(::geteuid())) {
        const QString gecos = QString::fromLocal8Bit(pw->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        if (!gecos.isEmpty())
            return gecos;
    }
    return runningUser();
}

QString hostName()
{
    return QSysInfo::machineHostName();
}

QString runningUser()
{
    // The account the program runs as, not what the environment claims.
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    // An account missing from the user database is named by its number.
    return QString::number(::geteuid());
}

} // namespace platform
