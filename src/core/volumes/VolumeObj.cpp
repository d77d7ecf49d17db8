/*
 * Turns device descriptions into volume records in one of two conventions, and answers questions
 * of display and comparison about them. fromDescription() decides by its Listing argument where
 * values go: DiskTools keeps the file system in diskType and the bare identifier in volumePath,
 * the other convention uses volumeType and the full node. Later methods read listing again to pick
 * the matching member or size format, so code that changes listing must move those values too.
 * deviceNode() evens out the difference and is what comparison and whereText() build on.
 */
#include "core/volumes/VolumeObj.h"

#include "core/settings/SizeText.h"
#include "core/volumes/DeviceDescription.h"
#include "platform/MountTable.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The mount point of the volume that holds the user's home folder.
QString homeMountPoint()
{
    platform::MountEntry e;
    // Empty when no mount is found; fromDescription() therefore also tests for an empty mount
    // point, or unmounted volumes would count as home.
    return platform::mountForPath(QDir::homePath(), &e) ? e.mountPoint : QString();
}

} // namespace

QString VolumeObj::nameFor(const DeviceDescription &d, const QString &mountPoint, bool system, bool home)
{
    if (system || home) {
        // VolumeName of an unlabelled mounted volume is its folder's name,
        // which says nothing for "/home"; where the label itself is known it decides.
        const bool unlabelled = d.VolumeLabel ? d.VolumeLabel->isEmpty()
                                              : (d.VolumeName.value_or(QString()).isEmpty()
                                                 || *d.VolumeName == QFileInfo(mountPoint).fileName());
        // Without a VolumeLabel, a volume at "/home" named "home" counts as unlabelled because the
        // name equals the folder's. A missing VolumeName is caught by the empty test before it is
        // dereferenced. At "/" the folder name is empty, so only a missing or empty name counts.
        if (unlabelled)
            return system ? QStringLiteral("系统磁盘") : QStringLiteral("个人文件夹所在磁盘");
        if (d.VolumeLabel)
            return *d.VolumeLabel;
    }
    return d.displayName();
}

VolumeObj VolumeObj::fromDescription(const DeviceDescription &d, Listing listing, const QString &mountPoint)
{
    VolumeObj v;
    v.listing = listing;
    // A mount point given by the caller wins over the one in the description.
    v.volumeMountPoint = mountPoint.isEmpty() ? d.MountPoint : mountPoint;
    v.isSystemVolume = v.volumeMountPoint == QLatin1String("/");
    // The two flags exclude each other: when the home folder lies on the volume at "/", that
    // volume is only the system one.
    v.isHomeVolume = !v.isSystemVolume && !v.volumeMountPoint.isEmpty() && v.volumeMountPoint == homeMountPoint();
    v.volumeName = nameFor(d, v.volumeMountPoint, v.isSystemVolume, v.isHomeVolume);
    v.diskUUID = d.DiskUUID;
    // For a disk image the media name is left out, so whereText() shows no drive model.
    v.driveModel = d.BusProtocol == QLatin1String("Disk Image") ? QString() : d.MediaName;
    v.BusProtocol = d.BusProtocol;
    v.bCanEject = d.Ejectable;
    v.volumeTotalSizeNum = qint64(d.TotalSize);
    const QString fileSystem = d.FilesystemName.value_or(QString());
    quint64 free = d.FreeSpace;
    if (listing == Listing::DiskTools) {
        // An APFS volume reports its own free space as 0; the container's is
        // what can be written.
        if (free == 0 && d.APFSContainerFree)
            free = *d.APFSContainerFree;
        v.diskType = fileSystem;
        v.volumePath = d.DeviceIdentifier;
        v.listedDeviceNode = d.DeviceNode;
        v.parentWholeDisk = d.ParentWholeDisk;
        v.isWritable = d.Writable;
    } else {
        v.volumeType = fileSystem;
        // Here the container's free space is used only for a file system whose name contains
        // "apfs" in any case. An unknown container figure leaves 0. The type is rewritten to
        // "APFS" in this case alone; otherwise the reported name stays.
        if (fileSystem.contains(QLatin1String("apfs"), Qt::CaseInsensitive) && free == 0) {
            free = d.APFSContainerFree.value_or(0);
            v.volumeType = QStringLiteral("APFS");
        }
        // Without a DeviceNode the node is built from the identifier: "sdb1" gives "/dev/sdb1".
        const QString node = d.DeviceNode.isEmpty() ? QStringLiteral("/dev/") + d.DeviceIdentifier : d.DeviceNode;
        v.volumePath = node;
        v.listedDeviceNode = node;
    }
    v.volumeFreeSizeNum = qint64(free);
    return v;
}

QString VolumeObj::totalSizeText() const
{
    return listing == Listing::DiskTools ? SizeText::convertSize2String(uint64_t(volumeTotalSizeNum))
                                         : SizeText::byteToSizeWithByte(uint64_t(volumeTotalSizeNum));
}

QString VolumeObj::freeSizeText() const
{
    return listing == Listing::DiskTools ? SizeText::convertSize2String(uint64_t(volumeFreeSizeNum))
                                         : SizeText::byteToSizeWithByte(uint64_t(volumeFreeSizeNum));
}

QString VolumeObj::deviceNode() const
{
    // The recorded node comes first. Otherwise volumePath serves, with "/dev/" put before a bare
    // name; an empty path stays empty instead of becoming "/dev/".
    if (!listedDeviceNode.isEmpty())
        return listedDeviceNode;
    if (volumePath.isEmpty() || volumePath.startsWith(QLatin1String("/dev/")))
        return volumePath;
    return QStringLiteral("/dev/") + volumePath;
}

bool VolumeObj::isSameVolume(const VolumeObj &other) const
{
    const QString node = deviceNode();
    // Records without a node never match, not even themselves. The UUID is compared as well
    // because a node can be reused by another volume; two empty UUIDs are equal, which leaves the
    // decision to the node.
    return !node.isEmpty() && node == other.deviceNode() && diskUUID == other.diskUUID;
}

bool VolumeObj::isNtfs() const
{
    return isNtfsType(listing == Listing::DiskTools ? diskType : volumeType);
}

bool VolumeObj::isNtfsType(const QString &fileSystemName)
{
    // Matches part of the name, so "ntfs3" counts too, but only in all lower or all upper case.
    return fileSystemName.contains(QLatin1String("ntfs")) || fileSystemName.contains(QLatin1String("NTFS"));
}

QString VolumeObj::whereText() const
{
    QStringList parts{deviceNode()};
    if (!driveModel.isEmpty())
        parts << driveModel;
    parts << (volumeMountPoint.isEmpty() ? QStringLiteral("未装载") : volumeMountPoint);
    // Takes out an empty node, so the text does not begin with a separator. The mount part always
    // has text, so the result is never empty.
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

QList<QPair<QString, QString>> VolumeObj::fields() const
{
    // Flags are written as words because every value in the list is text. Sizes appear twice,
    // formatted for the record's listing and as plain byte counts.
    const auto b = [](bool x) { return x ? QStringLiteral("true") : QStringLiteral("false"); };
    return {
        {QStringLiteral("volumeName"), volumeName},
        {QStringLiteral("volumeType"), volumeType},
        {QStringLiteral("diskType"), diskType},
        {QStringLiteral("volumePath"), volumePath},
        {QStringLiteral("listedDeviceNode"), listedDeviceNode},
        {QStringLiteral("volumeMountPoint"), volumeMountPoint},
        {QStringLiteral("volumeTotalSize"), totalSizeText()},
        {QStringLiteral("volumeFreeSize"), freeSizeText()},
        {QStringLiteral("volumeTotalSizeNum"), QString::number(volumeTotalSizeNum)},
        {QStringLiteral("volumeFreeSizeNum"), QString::number(volumeFreeSizeNum)},
        {QStringLiteral("BusProtocol"), BusProtocol},
        {QStringLiteral("parentWholeDisk"), parentWholeDisk},
        {QStringLiteral("diskUUID"), diskUUID},
        {QStringLiteral("isWritable"), b(isWritable)},
        {QStringLiteral("bCanEject"), b(bCanEject)},
        {QStringLiteral("driveModel"), driveModel},
        {QStringLiteral("isSystemVolume"), b(isSystemVolume)},
        {QStringLiteral("isHomeVolume"), b(isHomeVolume)},
    };
}
