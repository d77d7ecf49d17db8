#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>

struct DeviceDescription;

// One volume of a volume list, as both volume screens show it, made from one
// device description. The two lists keep a few fields differently (the
// Listing below); the size texts are made from the byte counts when shown.
class VolumeObj
{
public:
    enum class Listing {
        DiskTools, // every volume the disk utility lists; sizes up to GB
        WipeDisk,  // the mounted volumes; sizes up to TB
    };

    QString volumeName;
    QString volumeType;       // file-system name (Wipe Disk list only)
    QString diskType;         // file-system name (Disk tools list only)
    QString volumePath;       // device node (Wipe Disk) or device identifier (Disk tools)
    QString volRootDir;       // device node
    QString volumeMountPoint; // empty when not mounted
    qint64 volumeTotalSizeNum = 0;
    qint64 volumeFreeSizeNum = 0;
    QString BusProtocol;
    QString parentWholeDisk;  // Disk tools list only
    QString diskUUID;         // Disk tools list only
    bool isWritable = false;  // Disk tools list only
    bool bCanEject = false;
    Listing listing = Listing::DiskTools;

    static VolumeObj fromDescription(const DeviceDescription &d, Listing listing);

    // The sizes as the volume's list shows them.
    QString totalSizeText() const;
    QString freeSizeText() const;

    // The row image: "ic_usb" for a removable volume, "ic_os" for the startup
    // volume, "ic_disk" for every other.
    QString kindImageName() const;
    bool isMounted() const { return !volumeMountPoint.isEmpty(); }

    // Every field as "name=value" pairs, in declaration order (for dravoni-cli).
    QList<QPair<QString, QString>> fields() const;
};

using VolumeObjPtr = QSharedPointer<VolumeObj>;
using VolumeObjList = QList<VolumeObjPtr>;
