#include "platform/Drives.h"

#include "platform/linux/SysfsBlocks.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

QMutex g_rootMutex;
QString g_root;

QString firstOf(std::initializer_list<QString> files)
{
    for (const QString &f : files) {
        const QByteArray v = sysfs::read(f);
        if (!v.isEmpty())
            return QString::fromUtf8(v);
    }
    return QString();
}

// How the kernel reaches a disk, from its name and from where it placed the
// disk's folder: a USB stick's runs through the USB controller, a virtio
// disk's through virtio.
DriveBus busOf(const QString &name, const QString &folder)
{
    const auto named = [&name](const char *prefix) { return name.startsWith(QLatin1String(prefix)); };
    const auto placed = [&folder](const char *part) { return folder.contains(QLatin1String(part)); };
    if (named("loop"))
        return DriveBus::Loop;
    if (named("zram") || named("ram"))
        return DriveBus::Memory;
    if (named("dm-"))
        return DriveBus::DeviceMapper;
    if (named("md"))
        return DriveBus::Md;
    if (named("nvme"))
        return DriveBus::Nvme;
    if (named("mmcblk"))
        return DriveBus::Mmc;
    if (placed("/virtio") || named("vd") || named("xvd"))
        return DriveBus::Virtio;
    if (placed("/usb"))
        return DriveBus::Usb;
    if (placed("/ata"))
        return DriveBus::Sata;
    if (placed("/host") || named("sd"))
        return DriveBus::Scsi;
    return DriveBus::Unknown;
}

// A rotational flag alone cannot tell a stick from a disk: many USB sticks
// claim to spin, and only a fixed one that spins is taken for a disk.
void decideKind(Drive &d)
{
    const bool spinning = d.rotational.value_or(false);
    switch (d.bus) {
    case DriveBus::Loop:
    case DriveBus::Virtio: d.kind = DriveKind::Virtual; break;
    case DriveBus::Memory: d.kind = DriveKind::RamDisk; break;
    case DriveBus::DeviceMapper: d.kind = DriveKind::DeviceMapper; break;
    case DriveBus::Md: d.kind = DriveKind::Raid; break;
    case DriveBus::Nvme: d.kind = DriveKind::Nvme; break;
    case DriveBus::Mmc: d.kind = DriveKind::SdCard; break;
    case DriveBus::Usb: d.kind = d.removable || !spinning ? DriveKind::UsbFlash : DriveKind::SpinningDisk; break;
    case DriveBus::Sata:
    case DriveBus::Scsi:
    case DriveBus::FireWire:
    case DriveBus::Unknown:
        d.kind = !d.exists && !d.rotational ? DriveKind::Unknown
                 : spinning                 ? DriveKind::SpinningDisk
                                            : DriveKind::SolidState;
        break;
    }
    // An emulated disk is no hard disk however it spins; an emulated NVMe
    // controller still takes NVMe's own commands.
    if (d.kind != DriveKind::Nvme && namesEmulator(d.vendor, d.model))
        d.kind = DriveKind::Virtual;
}

QString folderOf(const QString &link)
{
    return QFileInfo(link).canonicalFilePath();
}

} // namespace

QString sysfsRoot()
{
    QMutexLocker lock(&g_rootMutex);
    return g_root.isEmpty() ? QStringLiteral("/sys") : g_root;
}

void setSysfsRoot(const QString &root)
{
    QMutexLocker lock(&g_rootMutex);
    g_root = root;
}

namespace sysfs {

QString folderOfName(const QString &kernelName)
{
    if (kernelName.isEmpty() || kernelName.contains(QLatin1Char('/')) || kernelName.startsWith(QLatin1Char('.')))
        return QString();
    return folderOf(sysfsRoot() + QStringLiteral("/class/block/") + kernelName);
}

QString folderOfNumber(unsigned devMajor, unsigned devMinor)
{
    return folderOf(QStringLiteral("%1/dev/block/%2:%3").arg(sysfsRoot()).arg(devMajor).arg(devMinor));
}

QString folderOfNode(const QString &node)
{
    struct stat st {
    };
    if (!node.startsWith(QLatin1Char('/')) || ::stat(QFile::encodeName(node).constData(), &st) != 0
        || !S_ISBLK(st.st_mode))
        return QString();
    return folderOfNumber(major(st.st_rdev), minor(st.st_rdev));
}

QByteArray read(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(4096).trimmed();
}

bool isPartition(const QString &folder)
{
    return QFileInfo::exists(folder + QStringLiteral("/partition"));
}

QString diskFolder(const QString &folder)
{
    return isPartition(folder) ? QFileInfo(folder).absolutePath() : folder;
}

bool deviceNumber(const QString &folder, unsigned *devMajor, unsigned *devMinor)
{
    const QList<QByteArray> parts = read(folder + QStringLiteral("/dev")).split(':');
    bool okMajor = false;
    bool okMinor = false;
    if (parts.size() != 2)
        return false;
    *devMajor = parts[0].toUInt(&okMajor);
    *devMinor = parts[1].toUInt(&okMinor);
    return okMajor && okMinor;
}

Drive driveAt(const QString &folder)
{
    Drive d;
    if (folder.isEmpty())
        return d;
    d.exists = true;
    d.name = QFileInfo(folder).fileName();
    d.node = QStringLiteral("/dev/") + d.name;
    d.partition = isPartition(folder);
    if (unsigned devMajor = 0, devMinor = 0; deviceNumber(folder, &devMajor, &devMinor))
        d.deviceNumber = ::makedev(devMajor, devMinor);
    // A partition has no queue, no maker and no medium of its own: its disk's are its.
    const QString disk = diskFolder(folder);
    d.disk = QFileInfo(disk).fileName();
    bool ok = false;
    const qint64 sectors = read(folder + QStringLiteral("/size")).toLongLong(&ok);
    if (ok)
        d.size = sectors * 512; // sysfs counts 512-byte sectors whatever the device's own
    const QString queue = disk + QStringLiteral("/queue/");
    const QByteArray rotational = read(queue + QStringLiteral("rotational"));
    if (rotational == "1" || rotational == "0")
        d.rotational = rotational == "1";
    const QByteArray discard = read(queue + QStringLiteral("discard_max_bytes"));
    d.discard = !discard.isEmpty() && discard != "0";
    const QByteArray zeroes = read(queue + QStringLiteral("write_zeroes_max_bytes"));
    d.writeZeroes = !zeroes.isEmpty() && zeroes != "0";
    if (const int lbs = read(queue + QStringLiteral("logical_block_size")).toInt(); lbs > 0)
        d.logicalBlockSize = lbs;
    d.removable = read(disk + QStringLiteral("/removable")) == "1";
    const QString device = disk + QStringLiteral("/device/");
    d.vendor = firstOf({device + QStringLiteral("vendor")});
    // A virtio disk's vendor file holds the PCI vendor id, no maker's name.
    if (d.vendor.startsWith(QLatin1String("0x")))
        d.vendor.clear();
    d.model = firstOf({device + QStringLiteral("model"), device + QStringLiteral("name")});
    d.serial = firstOf({device + QStringLiteral("serial"), disk + QStringLiteral("/serial")});
    d.firmware = firstOf({device + QStringLiteral("firmware_rev")});
    d.backingFile = QString::fromLocal8Bit(read(disk + QStringLiteral("/loop/backing_file")));
    d.bus = busOf(d.disk, disk);
    decideKind(d);
    return d;
}

} // namespace sysfs

QString Drive::displayModel() const
{
    return (vendor.trimmed() + QLatin1Char(' ') + model.trimmed()).trimmed();
}

QString Drive::busProtocol() const
{
    switch (bus) {
    case DriveBus::Loop: return QStringLiteral("Disk Image");
    case DriveBus::Usb: return QStringLiteral("USB");
    case DriveBus::Mmc: return QStringLiteral("Secure Digital");
    case DriveBus::FireWire: return QStringLiteral("FireWire");
    case DriveBus::Nvme: return QStringLiteral("PCI-Express");
    case DriveBus::Sata: return QStringLiteral("SATA");
    case DriveBus::Virtio: return QStringLiteral("VirtIO");
    case DriveBus::Memory:
    case DriveBus::DeviceMapper:
    case DriveBus::Md: return QStringLiteral("Virtual");
    case DriveBus::Scsi: return QStringLiteral("SCSI");
    case DriveBus::Unknown: break;
    }
    return QStringLiteral("Unknown");
}

bool namesEmulator(const QString &vendor, const QString &model)
{
    // "Virtual" covers VMware's "Virtual disk" and Hyper-V's "Msft Virtual Disk".
    static const char *const names[] = {"QEMU", "VBOX", "VMware", "Virtual"};
    for (const char *n : names) {
        if (vendor.contains(QLatin1String(n), Qt::CaseInsensitive)
            || model.contains(QLatin1String(n), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

Drive readDrive(const QString &nameOrNode)
{
    if (nameOrNode.startsWith(QLatin1Char('/')))
        return sysfs::driveAt(sysfs::folderOfNode(nameOrNode));
    return sysfs::driveAt(sysfs::folderOfName(nameOrNode));
}

Drive readDrive(unsigned devMajor, unsigned devMinor)
{
    return sysfs::driveAt(sysfs::folderOfNumber(devMajor, devMinor));
}

void addServiceFacts(Drive &d, const DiskSnapshot &snapshot, const BlockDevice &block)
{
    if (d.size < 0 && block.size > 0)
        d.size = qint64(block.size);
    if (snapshot.isDiskImage(block)) {
        d.bus = DriveBus::Loop;
        decideKind(d);
        return;
    }
    // The drive the block itself lies on: a mapped device is no drive, and
    // its container's is named where the chain reaches the container.
    const auto found = snapshot.drives.find(snapshot.wholeDiskOf(block).drivePath);
    if (found == snapshot.drives.end())
        return;
    const DriveInfo *info = &found.value();
    d.service = *info;
    // The make and model go together: the kernel's vendor beside the
    // service's model would name no drive.
    if (!info->vendor.trimmed().isEmpty() || !info->model.trimmed().isEmpty()) {
        d.vendor = info->vendor.trimmed();
        d.model = info->model.trimmed();
    }
    if (!info->serial.trimmed().isEmpty())
        d.serial = info->serial.trimmed();
    if (!d.rotational)
        d.rotational = info->rotational;
    if (info->connectionBus == QLatin1String("usb"))
        d.bus = DriveBus::Usb;
    else if (info->connectionBus == QLatin1String("sdio"))
        d.bus = DriveBus::Mmc;
    else if (info->connectionBus == QLatin1String("ieee1394"))
        d.bus = DriveBus::FireWire;
    decideKind(d);
}

void addServiceFacts(Drive &d, const DiskSnapshot &snapshot)
{
    // A node's name alone may have passed to another device since the
    // service looked (a stick pulled and another put in), and a block tree
    // that is not this machine's names devices the service never saw: its
    // facts are added only to the device it describes.
    const BlockDevice *block = snapshot.byDevice(d.node);
    if (block && d.deviceNumber != 0 && block->deviceNumber == d.deviceNumber)
        addServiceFacts(d, snapshot, *block);
}

Drive driveOf(const DiskSnapshot &snapshot, const BlockDevice &block)
{
    // An unlocked device lives on the drive of its container.
    const BlockDevice *carrier = &block;
    for (int hops = 0; hops < 4; ++hops) {
        const BlockDevice &whole = snapshot.wholeDiskOf(*carrier);
        const BlockDevice *container = whole.drivePath.isEmpty() ? snapshot.byPath(whole.cryptoBackingPath) : nullptr;
        if (!container)
            break;
        carrier = container;
    }
    const BlockDevice &whole = snapshot.wholeDiskOf(*carrier);
    Drive d = readDrive(whole.name);
    if (!d.exists) {
        // A device the service lists before (or without) the kernel's tree.
        d.name = whole.name;
        d.node = whole.device;
        d.disk = whole.name;
    }
    addServiceFacts(d, snapshot, *carrier);
    return d;
}

} // namespace platform
