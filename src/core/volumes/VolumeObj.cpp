#include "core/volumes/VolumeObj.h"

QString VolumeObj::kindImageName() const
{
    if (bCanEject)
        return QStringLiteral("ic_usb");
    if (volumeMountPoint == QLatin1String("/"))
        return QStringLiteral("ic_os");
    return QStringLiteral("ic_disk");
}

VolumeObj VolumeObj::fromVolumeInfo(const QVariantMap &info)
{
    VolumeObj v;
    v.volumeName = info.value(QStringLiteral("volumeName")).toString();
    v.volumePath = info.value(QStringLiteral("volumePath")).toString();
    v.diskUUID = info.value(QStringLiteral("DiskUUID")).toString();
    v.volumeMountPoint = info.value(QStringLiteral("MountPoint")).toString();
    v.diskType = info.value(QStringLiteral("FilesystemName")).toString();
    v.bCanEject = info.value(QStringLiteral("Ejectable")).toBool();
    v.volumeTotalSize = info.value(QStringLiteral("volumeTotalSize")).toString();
    v.volumeFreeSize = info.value(QStringLiteral("volumeFreeSize")).toString();
    v.volumeTotalSizeNum = info.value(QStringLiteral("TotalSize")).toString().toLongLong();
    v.volumeFreeSizeNum = info.value(QStringLiteral("FreeSpace")).toString().toLongLong();
    v.isWritable = info.value(QStringLiteral("Writable")).toBool();
    v.BusProtocol = info.value(QStringLiteral("BusProtocol")).toString();
    v.parentWholeDisk = info.value(QStringLiteral("ParentWholeDisk")).toString();
    v.volRootDir = info.value(QStringLiteral("DeviceNode")).toString();
    return v;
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
        {QStringLiteral("volumeTotalSize"), volumeTotalSize},
        {QStringLiteral("volumeFreeSize"), volumeFreeSize},
        {QStringLiteral("volumeTotalSizeNum"), QString::number(volumeTotalSizeNum)},
        {QStringLiteral("volumeFreeSizeNum"), QString::number(volumeFreeSizeNum)},
        {QStringLiteral("BusProtocol"), BusProtocol},
        {QStringLiteral("parentWholeDisk"), parentWholeDisk},
        {QStringLiteral("diskUUID"), diskUUID},
        {QStringLiteral("isWritable"), b(isWritable)},
        {QStringLiteral("bCanEject"), b(bCanEject)},
    };
}
