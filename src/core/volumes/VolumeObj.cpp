#include "core/volumes/VolumeObj.h"

#include "core/settings/SizeText.h"
#include "core/volumes/DeviceDescription.h"

VolumeObj VolumeObj::fromDescription(const DeviceDescription &d, Listing listing)
{
    VolumeObj v;
    v.listing = listing;
    v.volumeName = d.displayName();
    v.volumeMountPoint = d.MountPoint;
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
        v.volRootDir = d.DeviceNode;
        v.parentWholeDisk = d.ParentWholeDisk;
        v.diskUUID = d.DiskUUID;
        v.isWritable = d.Writable;
    } else {
        v.volumeType = fileSystem;
        if (fileSystem.contains(QLatin1String("apfs"), Qt::CaseInsensitive) && free == 0) {
            free = d.APFSContainerFree.value_or(0);
            v.volumeType = QStringLiteral("APFS");
        }
        const QString node = d.DeviceNode.isEmpty() ? QStringLiteral("/dev/") + d.DeviceIdentifier : d.DeviceNode;
        v.volumePath = node;
        v.volRootDir = node;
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

QString VolumeObj::kindImageName() const
{
    if (bCanEject)
        return QStringLiteral("ic_usb");
    if (volumeMountPoint == QLatin1String("/"))
        return QStringLiteral("ic_os");
    return QStringLiteral("ic_disk");
}

QList<QPair<QString, QString>> VolumeObj::fields() const
{
    const auto b = [](bool x) { return x ? QStringLiteral("true") : QStringLiteral("false"); };
    return {
        {QStringLiteral("volumeName"), volumeName},
        {QStringLiteral("volumeType"), volumeType},
        {QStringLiteral("diskType"), diskType},
        {QStringLiteral("volumePath"), volumePath},
        {QStringLiteral("volRootDir"), volRootDir},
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
    };
}
