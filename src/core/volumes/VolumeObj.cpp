#include "core/volumes/VolumeObj.h"

#include "core/settings/SizeText.h"
#include "platform/MountTable.h"

#include <QDir>
#include <QStorageInfo>

namespace {

// The mount point of the volume that holds the user's home folder.
QString homeMountPoint()
{
    platform::MountEntry e;
    // Empty when no mount is found; fromDescription() therefore also tests for an empty mount
    // point, or unmounted volumes would count as home.
    return platform::mountForPath(QDir::homePath(), &e) ? e.mountPoint : QString();
}

// What a user can write at a mount point; unknown when it cannot be asked
// (another user's mount, a volume gone meanwhile).
std::optional<qint64> availableAt(const QString &mountPoint)
{
    if (mountPoint.isEmpty())
        return std::nullopt;
    const QStorageInfo storage(mountPoint);
    if (!storage.isValid() || !storage.isReady() || storage.bytesAvailable() < 0)
        return std::nullopt;
    return storage.bytesAvailable();
}

} // namespace

QString VolumeObj::unlabelledName()
{
    return QStringLiteral("未命名");
}

QString VolumeObj::nameFor(const QString &label, bool system, bool home)
{
    if (!label.isEmpty())
        return label;
    if (system)
        return QStringLiteral("系统磁盘");
    if (home)
        return QStringLiteral("个人文件夹所在磁盘");
    return unlabelledName();
}

VolumeObj VolumeObj::fromDevice(const platform::DiskSnapshot &snapshot, const platform::BlockDevice &block,
                                Listing listing, const QString &mountPoint)
{
    VolumeObj v;
    v.block = block;
    v.listing = listing;
    v.drive = platform::driveOf(snapshot, block);
    v.volumeMountPoint = mountPoint.isEmpty() ? block.mountPoint() : mountPoint;
    for (const QString &mp : block.mountPoints) {
        if (mp != v.volumeMountPoint)
            v.otherMountPoints << mp;
    }
    // A file system mounted at "/" (or holding the home) is the system's
    // wherever else it is mounted too.
    const QStringList all = QStringList{v.volumeMountPoint} + v.otherMountPoints;
    const QString home = homeMountPoint();
    v.isSystemVolume = all.contains(QStringLiteral("/"));
    v.isHomeVolume = !v.isSystemVolume && !home.isEmpty() && all.contains(home);
    v.volumeName = nameFor(block.label, v.isSystemVolume, v.isHomeVolume);
    v.fileSystem = platform::fileSystemName(block);
    v.volumeTotalSizeNum = qint64(block.size);
    v.freeSize = availableAt(v.volumeMountPoint);
    v.BusProtocol = v.drive.busProtocol();
    v.bCanEject = snapshot.isRemovable(block);
    v.isWritable = !block.readOnly;
    v.parentWholeDisk = snapshot.wholeDiskOf(block).name;
    return v;
}

QString VolumeObj::totalSizeText() const
{
    return listing == Listing::DiskTools ? SizeText::convertSize2String(uint64_t(volumeTotalSizeNum))
                                         : SizeText::byteToSizeWithByte(uint64_t(volumeTotalSizeNum));
}

QString VolumeObj::freeSizeText() const
{
    if (!freeSize)
        return QStringLiteral("—");
    return listing == Listing::DiskTools ? SizeText::convertSize2String(uint64_t(*freeSize))
                                         : SizeText::byteToSizeWithByte(uint64_t(*freeSize));
}

bool VolumeObj::isSameVolume(const VolumeObj &other) const
{
    const QString node = deviceNode();
    return !node.isEmpty() && node == other.deviceNode() && diskUUID() == other.diskUUID();
}

bool VolumeObj::isNtfsType(const QString &fileSystemName)
{
    // The service's "ntfs" and the screens' "NTFS"; these two spellings only.
    return fileSystemName.contains(QLatin1String("ntfs")) || fileSystemName.contains(QLatin1String("NTFS"));
}

QString VolumeObj::whereText() const
{
    QStringList parts{deviceNode()};
    parts << drive.displayModel();
    parts << (volumeMountPoint.isEmpty() ? QStringLiteral("未装载") : volumeMountPoint);
    parts.removeAll(QString());
    return parts.join(QStringLiteral(" · "));
}

QString VolumeObj::kindImageName() const
{
    // Tested first, so an ejectable volume mounted at "/" gets the USB image, not the system one.
    if (bCanEject)
        return QStringLiteral("ic_usb");
    if (volumeMountPoint == QLatin1String("/"))
        return QStringLiteral("ic_os");
    return QStringLiteral("ic_disk");
}
