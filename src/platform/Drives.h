#pragma once

#include "platform/Disks.h"
#include "platform/MountTable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a drive is: the one answer every part of the program reads, whether
// it names the bus in a volume list, the media of an erasure certificate,
// what the purge may ask a device, or whether the storage under a file is
// flash. The kernel's block tree (sysfs) tells what every device says of
// itself and how it is attached; the desktop's disk service (UDisks2, the
// snapshot of platform::Disks) adds what only it probed, such as a USB
// stick's serial or a SATA disk's whole model name. Which devices hold the
// bytes of a path, a mount or a device, down to the disks, is answered here
// too, and so is the other way: what is made of a device.
namespace platform {

// How the kernel reaches the device.
enum class DriveBus { Unknown, Sata, Scsi, Nvme, Usb, Mmc, FireWire, Virtio, Loop, Memory, DeviceMapper, Md };

// What kind of storage it is, which decides what an overwrite reaches. An
// emulated disk (QEMU, VirtualBox, VMware, Hyper-V) is Virtual whatever it
// claims, except an emulated NVMe controller, which still takes NVMe's
// commands.
enum class DriveKind {
    Unknown,
    SpinningDisk, // a hard disk: an overwrite in place reaches its sectors
    SolidState,   // a SATA or SCSI SSD: it remaps every write
    Nvme,
    UsbFlash, // a stick, or a card in a USB reader
    SdCard,   // a card in a built-in reader
    Virtual,  // a loop device, a virtio disk, an emulated disk
    RamDisk,
    DeviceMapper, // dm-crypt, LVM
    Raid,         // md
};

struct Drive {
    bool exists = false; // the kernel lists it as a block device
    QString name;        // the kernel's name of the device asked about: "sdb1", "nvme0n1", "loop3"
    QString node;        // "/dev/sdb1"
    QString disk;        // the kernel's name of the whole disk: "sdb" for "sdb1"; name itself for a disk
    bool partition = false;
    // The kernel's device number (its "dev" file), 0 when it says none: what
    // ties the disk service's record to this device rather than to another
    // that took the same name since.
    quint64 deviceNumber = 0;
    DriveBus bus = DriveBus::Unknown;
    DriveKind kind = DriveKind::Unknown;
    // As the drive names itself; empty where it names nothing.
    QString vendor;
    QString model;
    QString serial;
    QString firmware;
    qint64 size = -1; // bytes of the device asked about (the partition's, for a partition); -1 when unknown
    int logicalBlockSize = 512;
    std::optional<bool> rotational; // the disk spins; unknown when the kernel keeps no queue for it
    bool removable = false;         // the kernel says its medium can be taken out
    bool discard = false;           // the block layer forwards discards (queue/discard_max_bytes)
    bool writeZeroes = false;       // the device zeroes ranges itself (queue/write_zeroes_max_bytes)
    QString backingFile;            // a loop device's image file
    // The disk service's record of the drive: what it can do to it (eject,
    // power off, ATA security). Empty for a disk image, a device the service
    // does not list, or when only the kernel was asked.
    DriveInfo service;

    // "SanDisk Ultra": vendor and model, as far as the drive says them.
    QString displayModel() const;
    // How the volume lists and dravoni-diskutil name the bus: "USB", "SATA",
    // "PCI-Express", "Disk Image"...
    QString busProtocol() const;
};

// What the kernel says of a block device: by its kernel name ("sdb"), its
// node or a link to one ("/dev/disk/by-id/..."), or its device number.
// exists stays false for anything that is no block device.
Drive readDrive(const QString &nameOrNode);
Drive readDrive(unsigned devMajor, unsigned devMinor);
// Adds what the disk service knows of the drive block lies on (a mapped
// device lies on none): its make, model and serial (the service's, which it
// read from the whole identify data, over the kernel's, which a SCSI inquiry
// cuts short), its bus where it names one, and its record.
void addServiceFacts(Drive &drive, const DiskSnapshot &snapshot, const BlockDevice &block);
// The same with the block the snapshot lists under drive.node; nothing is
// added when it lists none, or lists another device under that name (its
// device number differs from the kernel's).
void addServiceFacts(Drive &drive, const DiskSnapshot &snapshot);
// The drive a listed block device lives on, as a volume list shows it: the
// kernel's facts of its whole disk and the service's of its drive (for an
// unlocked device, its container's).
Drive driveOf(const DiskSnapshot &snapshot, const BlockDevice &block);

// Whether a maker's or a model's name is an emulator's or a hypervisor's.
bool namesEmulator(const QString &vendor, const QString &model);

// The devices that hold the bytes of a path, a mount or a device, from the
// volume's device down to the disks: a loop device, then the partition and
// the disk its image lies on; a mapped device, then the devices it maps.
struct DeviceChain {
    QList<Drive> devices; // the kernel's facts of each, in that order, each once
    QStringList ends;     // the kernel names of the devices the bytes end on (the disks under it all)
    // {"loop0", "vda"}, {"sdb1", "sdb"}
    QStringList names() const;
};
// Empty when path is on no block device or cannot be opened; the path itself
// is never followed when it is a link.
DeviceChain deviceChainOfPath(const QByteArray &path);
DeviceChain deviceChainOfMount(const MountEntry &mount);
DeviceChain deviceChainOfNode(const QString &deviceNode);

// The kernel's name of the block device with that number, or at that node;
// empty when it is none.
QString blockName(unsigned devMajor, unsigned devMinor);
QString blockName(const QString &node);
// The whole device a partition belongs to ("/dev/sdb" for "/dev/sdb1"); the
// node itself when it is whole, empty when it is no block device.
QString wholeDeviceNode(const QString &node);

// A device and everything made of it: its partitions and what is stacked on
// any of them (dm-crypt, LVM, md).
struct DeviceFamily {
    QStringList names;   // kernel names, the device first
    QStringList stacked; // those stacked on it, not its own partitions
};
DeviceFamily deviceFamily(const QString &kernelName);
// The loop devices ("/dev/loop3") that read the image file at path.
QStringList loopDevicesOf(const QString &imagePath);
// The other namespaces of the NVMe controller a namespace belongs to
// ("/dev/nvme0n2" beside "nvme0n1").
QStringList otherNamespaces(const QString &kernelName);

// The root of the kernel's block tree ("/sys"); tests point it at a tree of
// their own to choose what the devices say.
QString sysfsRoot();
void setSysfsRoot(const QString &root);

} // namespace platform
