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
    QString listedDeviceNode; // the device node the listing gave, when it gave one apart from volumePath
    QString volumeMountPoint; // empty when not mounted
    qint64 volumeTotalSizeNum = 0;
    qint64 volumeFreeSizeNum = 0;
    QString BusProtocol;
    QString parentWholeDisk; // Disk tools list only
    QString diskUUID;        // the file system's identity; with the device node, which volume this is
    bool isWritable = false; // Disk tools list only
    bool bCanEject = false;
    QString driveModel;          // the drive's vendor and model; empty for a disk image
    bool isSystemVolume = false; // mounted at "/"
    bool isHomeVolume = false;   // holds the user's home folder (and is not the system volume)
    Listing listing = Listing::DiskTools;

    // mountPoint: where the listing found it mounted, when the description
    // says otherwise (a second mount of the device); empty: the description's.
    static VolumeObj fromDescription(const DeviceDescription &d, Listing listing, const QString &mountPoint = {});

    // The name a volume is shown under: its label; without one "系统磁盘" for
    // the system volume, "个人文件夹所在磁盘" for the home volume, else the
    // unlabelled name.
    static QString nameFor(const DeviceDescription &d, const QString &mountPoint, bool system, bool home);

    // The one device node of the volume, whichever listing made the record.
    QString deviceNode() const;
    // Whether other is the same volume: the same device and the same file
    // system on it. A look-alike name on another device, or a new file system
    // on this one, is another volume.
    bool isSameVolume(const VolumeObj &other) const;
    // Whether the file system is NTFS: "NTFS" as the disk utility names it,
    // "ntfs" as the kernel and UDisks2 do; these two spellings only.
    bool isNtfs() const;
    static bool isNtfsType(const QString &fileSystemName);
    // What tells twins apart on a row and in a confirmation:
    // "/dev/sdb1 · SanDisk Ultra · /media/ann/USB".
    QString whereText() const;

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
