#pragma once

#include "platform/Disks.h"
#include "platform/Drives.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <optional>

// One volume of a volume list, as both volume screens and dravoni-cli show
// it: the disk service's record of the device (its identity, file system,
// partition, encryption), the drive it lives on, and what the list decided
// from them (the name, where it is mounted, the free space, whether it is the
// system's or the home folder's volume). The size texts are made when shown.
class VolumeObj
{
public:
    enum class Listing {
        DiskTools, // every volume the disk service knows; sizes up to GB
        WipeDisk,  // the mounted volumes; sizes up to TB
    };

    platform::BlockDevice block; // the device and what it holds
    platform::Drive drive;       // the drive it lives on; its service record empty for a disk image

    QString volumeName;             // label; else "系统磁盘", "个人文件夹所在磁盘" or "未命名"
    QString fileSystem;             // "ext4", "MS-DOS FAT32", "NTFS"; empty when none is known
    QString volumeMountPoint;       // the first mount point; empty when not mounted
    QStringList otherMountPoints;   // where else the same file system is mounted
    qint64 volumeTotalSizeNum = 0;  // bytes
    std::optional<qint64> freeSize; // bytes a user can write; unknown when not mounted or unreadable
    QString BusProtocol;            // "USB", "Disk Image", "SATA"...
    bool isWritable = false;
    bool bCanEject = false;      // removable: a stick, a card, a disk image
    bool isSystemVolume = false; // mounted at "/" (at this or another of its mount points)
    bool isHomeVolume = false;   // holds the user's home folder (and is not the system volume)
    Listing listing = Listing::DiskTools;

    // The record of block as a list shows it. mountPoint: the mount this list
    // found it at (the first of the device's otherwise); the device's other
    // mount points become otherMountPoints.
    static VolumeObj fromDevice(const platform::DiskSnapshot &snapshot, const platform::BlockDevice &block,
                                Listing listing, const QString &mountPoint = {});

    // The name a volume is shown under: its label; without one "系统磁盘" for
    // the system volume, "个人文件夹所在磁盘" for the home volume, else
    // "未命名" (never a UUID or the name of the folder it is mounted on).
    static QString nameFor(const QString &label, bool system, bool home);
    static QString unlabelledName();

    // "/dev/sdb1"
    QString deviceNode() const { return block.device; }
    // "sdb1"
    QString kernelName() const { return block.name; }
    // The file system's identity ("2F3A-11C0", "8d1c…" in upper case); empty when none.
    QString diskUUID() const { return block.uuid.toUpper(); }
    // The kernel name of the disk the volume lives on.
    QString parentWholeDisk;
    // Whether other is the same volume: the same device and the same file
    // system on it. A look-alike name on another device, or a new file system
    // on this one, is another volume.
    bool isSameVolume(const VolumeObj &other) const;
    // Whether the file system is NTFS.
    bool isNtfs() const { return isNtfsType(fileSystem); }
    static bool isNtfsType(const QString &fileSystemName);
    // What tells twins apart on a row and in a confirmation:
    // "/dev/sdb1 · SanDisk Ultra · /media/ann/USB".
    QString whereText() const;

    // The sizes as the volume's list shows them; "—" for an unknown free space.
    QString totalSizeText() const;
    QString freeSizeText() const;
    bool isFreeSizeKnown() const { return freeSize.has_value(); }

    // The row image: "ic_usb" for a removable volume, "ic_os" for the startup
    // volume, "ic_disk" for every other.
    QString kindImageName() const;
    bool isMounted() const { return !volumeMountPoint.isEmpty(); }
};

using VolumeObjPtr = QSharedPointer<VolumeObj>;
using VolumeObjList = QList<VolumeObjPtr>;
