#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

// One volume of a volume list, as both volume screens show it. The Wipe Disk
// scan fills it from a device description; the Disk tools list from a volume
// dictionary of CVolumeMgr (fromVolumeInfo).
class VolumeObj
{
public:
    QString volumeName;
    QString volumeType;       // file-system name (Wipe Disk scan only)
    QString diskType;         // file-system name (Disk tools list only)
    QString volumePath;       // device node (Wipe Disk) or device identifier (Disk tools)
    QString volRootDir;       // device node
    QString volumeMountPoint; // null or empty when not mounted
    QString volumeTotalSize;
    QString volumeFreeSize;
    qint64 volumeTotalSizeNum = 0;
    qint64 volumeFreeSizeNum = 0;
    QString BusProtocol;
    QString parentWholeDisk;  // Disk tools list only
    QString diskUUID;         // Disk tools list only
    bool isWritable = false;  // Disk tools list only
    bool bCanEject = false;

    // The row image: "ic_usb" for a removable volume, "ic_os" for the startup
    // volume, "ic_disk" for every other.
    QString kindImageName() const;
    bool isMounted() const { return !volumeMountPoint.isEmpty(); }

    // The Disk tools record of one volume dictionary.
    static VolumeObj fromVolumeInfo(const QVariantMap &info);
    // Every field as "name=value" pairs, in declaration order (for dravoni-cli).
    QList<QPair<QString, QString>> fields() const;
};

using VolumeObjPtr = QSharedPointer<VolumeObj>;
using VolumeObjList = QList<VolumeObjPtr>;
