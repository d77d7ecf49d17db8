#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Who a block device is, as the desktop's disk service (UDisks2) names it,
// and who runs the program: the facts an erasure report states.
namespace platform {

struct DeviceIdentity {
    QString device;     // the node asked about ("/dev/sdb1")
    QString model;      // the drive's vendor and model; empty when UDisks2 reports none (loop devices)
    QString serial;     // the drive's serial number; empty when none is reported
    qint64 size = -1;   // the block device's size in bytes; -1 when unknown
    bool known = false; // UDisks2 knew the device
};

// Looks the device up over the system bus; known stays false when UDisks2
// is not running or does not know it.
DeviceIdentity deviceIdentity(const QString &device);

// One storage device that holds the bytes of an erasure's target, as the
// kernel and UDisks2 describe it: the media an erasure certificate names.
struct Medium {
    QString node;          // the device the run wrote through ("/dev/sdb1"); the disk itself when it was the disk
    QString disk;          // the whole device ("/dev/sdb")
    QString type;          // "HDD", "SSD", "NVMe", "USB flash", "SD card", "virtual disk", "RAM disk",
                           // "device mapper", "RAID" or "unknown"
    QString vendor;        // empty when the device names none
    QString model;         // empty when the device names none
    QString serial;        // empty when the device names none
    qint64 size = -1;      // the disk's capacity in bytes; -1 when unknown
    QString interfaceName; // "SATA", "SCSI", "NVMe", "USB", "MMC", "virtio", "loop", "memory", "device mapper",
                           // "md" or "unknown"
    QString backingFile;   // a loop device's image file
    bool operator==(const Medium &o) const = default;
};

// The media of a device chain (StorageCaveats::deviceChain, deviceChainOfPath):
// one per disk, a partition named as the node of the disk that holds it.
QList<Medium> describeMedia(const QStringList &kernelNames);

// The machine's host name and the account the program runs as (its effective user, whatever USER says).
QString hostName();
QString runningUser();
// The full name of that account from the password database (the first field
// of its comment); the account's name when it has none.
QString runningUserFullName();

} // namespace platform
