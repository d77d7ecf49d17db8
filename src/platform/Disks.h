#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The machine's block devices as the desktop's disk service (UDisks2) knows
// them, one typed record per device, and the actions the service takes on
// them. Every listing, both volume screens, the whole-volume wipe and
// dravoni-diskutil read this and nothing else; what a device is called, what
// it holds and where it is mounted is decided from these records.
namespace platform {

// The drive a block device lives on, as the disk service knows it: its part
// of what a drive is (platform/Drives.h puts it together with the kernel's)
// and what the service can do to it. Empty for a loop device or a mapped
// (decrypted) device, which hang off no drive of their own.
struct DriveInfo {
    QString objectPath; // the service's identity of the drive
    QString vendor;
    QString model;
    QString serial;
    QString connectionBus; // "usb", "sdio", "ieee1394", or empty for an internal bus
    quint64 size = 0;
    bool rotational = false; // a spinning disk: overwriting in place reaches its sectors
    bool removable = false;
    bool mediaRemovable = false;
    bool ejectable = false;
    bool canPowerOff = false;
    // The drive's ATA security, for SECURITY ERASE UNIT; present false for a
    // drive that is no ATA drive.
    struct Ata {
        bool present = false;
        bool securityFrozen = false;
        int eraseMinutes = 0; // the drive's own estimates; 0 when it gives none
        int enhancedEraseMinutes = 0;
    } ata;

    bool isKnown() const { return !objectPath.isEmpty(); }
};

// One block device: a whole disk, a partition, a loop device or a mapped
// device, with what it holds.
struct BlockDevice {
    QString objectPath; // the identity: the same device keeps it while attached
    QString device;     // "/dev/sdb1"
    QString name;       // the kernel's name, "sdb1"
    QStringList symlinks;
    quint64 deviceNumber = 0; // the kernel's dev_t: the same device whichever name reaches it
    quint64 size = 0;
    bool readOnly = false;
    bool hintIgnore = false; // the system asks desktops not to show it
    QString drivePath;       // DriveInfo::objectPath, empty when none

    // What the device holds, as probed ("filesystem", "crypto", "raid", "other", empty).
    QString usage;
    bool hasFileSystem = false; // the service offers file-system actions on it
    QString fsType;             // "ext4", "vfat", "ntfs", "crypto_LUKS"...
    QString fsVersion;          // "FAT32", "1.0"...
    QString label;              // the file system's own label; empty when it has none
    QString uuid;               // the file system's UUID as probed (a FAT serial, for FAT)
    QStringList mountPoints;    // where it is mounted, first mount first

    struct Partition {
        QString tablePath; // the whole disk's object path
        QString type;      // a GPT type GUID or an MBR type such as "0x83"
        QString uuid;
        int number = 0;
        bool isContainer = false; // an extended partition that holds logical ones
    };
    std::optional<Partition> partition; // set for a partition
    QString tableType;                  // "gpt", "dos" on a whole disk with a partition table

    bool isLoop = false;
    QString backingFile; // of a loop device

    // Encryption: a LUKS container names the device that shows its content
    // once unlocked; that device names the container it comes from.
    bool isEncrypted = false;
    QString cleartextPath;     // object path of the unlocked content, empty while locked
    QString cryptoBackingPath; // object path of the container, for an unlocked device

    bool isPartition() const { return partition.has_value(); }
    bool hasPartitionTable() const { return !tableType.isEmpty(); }
    bool isMounted() const { return !mountPoints.isEmpty(); }
    QString mountPoint() const { return mountPoints.value(0); }
    // A file system on it, mounted or not.
    bool holdsFileSystem() const { return hasFileSystem || usage == QLatin1String("filesystem"); }
};

// Every block device and drive at one moment.
class DiskSnapshot
{
public:
    QList<BlockDevice> blocks;
    QMap<QString, DriveInfo> drives;

    const BlockDevice *byPath(const QString &objectPath) const;
    // By device node, a /dev link to it or the kernel name.
    const BlockDevice *byDevice(const QString &deviceOrName) const;
    // By the device's number, as the mount table gives it.
    const BlockDevice *byNumber(unsigned devMajor, unsigned devMinor) const;
    // The block itself for a whole disk; the disk holding it for a partition.
    const BlockDevice &wholeDiskOf(const BlockDevice &block) const;
    // The partitions on block, in partition order.
    QList<const BlockDevice *> partitionsOf(const BlockDevice &block) const;
    // The drive a block lives on, through its disk and, for an unlocked
    // device, its container; nothing for a loop device.
    const DriveInfo *driveOf(const BlockDevice &block) const;

    // A disk image: a loop device or a partition of one.
    bool isDiskImage(const BlockDevice &block) const;
    // Whether the user can take the device away: a disk image (detached), or a
    // drive that is removable, ejectable or on USB.
    bool isRemovable(const BlockDevice &block) const;
    // The partition scheme of a whole disk, or the kind of a partition
    // ("EFI", "Linux Filesystem", "DOS_FAT_32"), as dravoni-diskutil names them.
    static QString content(const BlockDevice &block);
};

// The file system's name as the screens and dravoni-diskutil show it:
// "ext4", "MS-DOS FAT32", "NTFS", "Journaled HFS+"; the probed type where
// the name is not known; empty for a device without a file system.
QString fileSystemName(const BlockDevice &block);

// What the service does; each action is one call, made without root where
// the desktop's policy allows it. error receives the service's own words.
class Disks
{
public:
    virtual ~Disks() = default;

    // Every device and drive now; nothing, with why, when the service cannot
    // be reached.
    virtual std::optional<DiskSnapshot> snapshot(QString *error = nullptr) = 0;

    virtual bool mount(const BlockDevice &block, QString *mountPoint, QString *error) = 0;
    virtual bool unmount(const BlockDevice &block, QString *error) = 0;
    virtual bool format(const BlockDevice &block, const QString &type, const QString &label, QString *error) = 0;
    virtual bool setLabel(const BlockDevice &block, const QString &label, QString *error) = 0;
    // consistent / repaired receive the file system checker's verdict.
    virtual bool check(const BlockDevice &block, bool *consistent, QString *error) = 0;
    virtual bool repair(const BlockDevice &block, bool *repaired, QString *error) = 0;
    virtual bool deleteLoop(const BlockDevice &block, QString *error) = 0;
    virtual bool eject(const DriveInfo &drive, QString *error) = 0;
    virtual bool powerOff(const DriveInfo &drive, QString *error) = 0;
    // ATA SECURITY ERASE UNIT (the service sets and clears its own password);
    // blocks for as long as the drive works.
    virtual bool ataSecurityErase(const DriveInfo &drive, bool enhanced, QString *error) = 0;

    // Takes snapshots until holds(snapshot) is true, one after each change the
    // service announces (a device added, a property changed), never on a
    // clock. The answer is the snapshot that held; nothing when timeoutMs
    // passed or stop() said so first (stop is asked at least every 50 ms).
    using Condition = std::function<bool(const DiskSnapshot &)>;
    virtual std::optional<DiskSnapshot> waitFor(const Condition &holds, int timeoutMs,
                                                const std::function<bool()> &stop = {}) = 0;
};

// The machine's disk service (UDisks2 on the system bus); a test may put its
// own in place (nullptr goes back to the machine's).
Disks &disks();
void setDisks(Disks *replacement);

} // namespace platform
