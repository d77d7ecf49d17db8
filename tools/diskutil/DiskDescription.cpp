/*
 * Turns the records of one platform snapshot into the dictionaries this tool prints. listing()
 * walks the whole disks and nests their partitions, with listEntry() building the short form of
 * each device, while describe() builds the long form of a single one. listingWithDescriptions()
 * joins both views, so a reader gets them from the same snapshot. The object keeps a reference to
 * the snapshot and reads it anew on each call, so the snapshot must outlive it.
 */
#include "DiskDescription.h"

#include "platform/DeviceLookup.h"
#include "platform/Drives.h"
#include "platform/linux/fs/FileSystem.h"
#include "platform/linux/fs/FileSystems.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantList>

#include <sys/statvfs.h>

using platform::BlockDevice;
using platform::DiskSnapshot;

QString DiskDescription::volumeName(const BlockDevice &block)
{
    return platform::commandLineName(block);
}

QString DiskDescription::diskUUID(const BlockDevice &block)
{
    return platform::diskUUID(block);
}

// Keys come in two kinds: those inserted for each device, and those left out when there is nothing
// to say, such as DiskUUID or MediaName. Readers have to test for the second kind.
QVariantMap DiskDescription::describe(const BlockDevice &block) const
{
    const BlockDevice &whole = m_snapshot.wholeDiskOf(block);
    const bool ejectable = m_snapshot.isRemovable(block);
    const platform::Drive drive = platform::driveOf(m_snapshot, block);
    QVariantMap d;
    d.insert(QStringLiteral("DeviceIdentifier"), block.name);
    d.insert(QStringLiteral("DeviceNode"), block.device);
    d.insert(QStringLiteral("ParentWholeDisk"), whole.name);
    d.insert(QStringLiteral("WholeDisk"), !block.isPartition());
    d.insert(QStringLiteral("Content"), DiskSnapshot::content(block));
    d.insert(QStringLiteral("Size"), qint64(block.size));
    d.insert(QStringLiteral("TotalSize"), qint64(block.size));
    d.insert(QStringLiteral("DeviceBlockSize"), qint64(512));
    d.insert(QStringLiteral("BusProtocol"), drive.busProtocol());
    // One flag decides four keys: when it is true, Ejectable, Removable and RemovableMedia are
    // true and Internal is false.
    d.insert(QStringLiteral("Ejectable"), ejectable);
    d.insert(QStringLiteral("Removable"), ejectable);
    d.insert(QStringLiteral("RemovableMedia"), ejectable);
    d.insert(QStringLiteral("Internal"), !ejectable);
    d.insert(QStringLiteral("Writable"), !block.readOnly);
    d.insert(QStringLiteral("VolumeName"), volumeName(block));
    // The label itself, which VolumeName cannot tell from a folder's name.
    if (block.holdsFileSystem())
        d.insert(QStringLiteral("VolumeLabel"), block.label);
    // Inserted even when empty, while listEntry() leaves the key out for an unmounted volume.
    d.insert(QStringLiteral("MountPoint"), block.mountPoint());
    if (drive.service.isKnown())
        d.insert(QStringLiteral("MediaName"), drive.displayModel());
    // Taken from the whole disk, so a partition inside an attached image also names the image
    // file.
    if (whole.isLoop)
        d.insert(QStringLiteral("DiskImagePath"), whole.backingFile);
    const QString uuid = diskUUID(block);
    if (!uuid.isEmpty())
        d.insert(QStringLiteral("DiskUUID"), uuid);
    if (block.holdsFileSystem()) {
        const QString name = platform::fileSystemName(block);
        // A type without an entry in FileSystems gives null; the service's own type string is then
        // printed.
        const FileSystem *fs = FileSystems::forUDisksType(block.fsType);
        d.insert(QStringLiteral("FilesystemName"), name);
        d.insert(QStringLiteral("FilesystemUserVisibleName"), name);
        d.insert(QStringLiteral("FilesystemType"), fs ? fs->personality() : block.fsType);
        if (!block.uuid.isEmpty())
            d.insert(QStringLiteral("VolumeUUID"), block.uuid.toUpper());
        // Stays 0 when the volume is not mounted or statvfs fails. Otherwise it is the blocks open
        // to ordinary users times the fragment size: 1000 blocks of 4096 bytes give 4096000. Both
        // factors are widened first, so the product is made in 64 bits.
        qint64 free = 0;
        struct statvfs st;
        if (!block.mountPoint().isEmpty() && ::statvfs(QFile::encodeName(block.mountPoint()).constData(), &st) == 0)
            free = qint64(st.f_bavail) * qint64(st.f_frsize);
        d.insert(QStringLiteral("FreeSpace"), free);
    }
    return d;
}

// This filter differs from the one in listing(): a container partition with a size is described
// here but not listed there. Match the two by DeviceIdentifier, not by position.
QVariantList DiskDescription::allDescriptions() const
{
    QVariantList all;
    for (const BlockDevice &b : m_snapshot.blocks) {
        if (b.size > 0 && !b.hintIgnore)
            all << describe(b);
    }
    return all;
}

QVariantMap DiskDescription::listingWithDescriptions() const
{
    QVariantMap withDescriptions = listing();
    withDescriptions.insert(QStringLiteral("AllDescriptions"), allDescriptions());
    return withDescriptions;
}

QVariantMap DiskDescription::listEntry(const BlockDevice &block) const
{
    QVariantMap e;
    e.insert(QStringLiteral("DeviceIdentifier"), block.name);
    e.insert(QStringLiteral("Content"), DiskSnapshot::content(block));
    e.insert(QStringLiteral("Size"), qint64(block.size));
    if (block.holdsFileSystem()) {
        e.insert(QStringLiteral("VolumeName"), volumeName(block));
        if (!block.mountPoint().isEmpty())
            e.insert(QStringLiteral("MountPoint"), block.mountPoint());
        if (!block.uuid.isEmpty())
            e.insert(QStringLiteral("VolumeUUID"), block.uuid.toUpper());
    }
    const QString uuid = diskUUID(block);
    if (!uuid.isEmpty())
        e.insert(QStringLiteral("DiskUUID"), uuid);
    return e;
}

// For a disk loop0 whose partition loop0p1 is mounted and named Photos, AllDisks holds loop0 and
// loop0p1, WholeDisks holds loop0, and VolumesFromDisks holds Photos.
QVariantMap DiskDescription::listing() const
{
    QVariantList disks;
    QVariantList allDisks;
    QVariantList wholeDisks;
    QVariantList volumes;
    for (const BlockDevice &b : m_snapshot.blocks) {
        // Unattached loop devices and empty drives have nothing to show.
        if (b.isPartition() || b.size == 0 || b.hintIgnore)
            continue;
        QVariantMap disk = listEntry(b);
        disk.insert(QStringLiteral("OSInternal"), false);
        allDisks << b.name;
        wholeDisks << b.name;
        // Only mounted volumes are named here, and two with the same name appear twice.
        if (!b.mountPoint().isEmpty())
            volumes << volumeName(b);
        QVariantList partitions;
        for (const BlockDevice *p : m_snapshot.partitionsOf(b)) {
            // The container of logical partitions is not a volume of its own.
            if (p->partition->isContainer)
                continue;
            partitions << listEntry(*p);
            allDisks << p->name;
            if (!p->mountPoint().isEmpty())
                volumes << volumeName(*p);
        }
        // Present even for a disk without partitions, as an empty list.
        disk.insert(QStringLiteral("Partitions"), partitions);
        disks << disk;
    }
    QVariantMap root;
    root.insert(QStringLiteral("AllDisksAndPartitions"), disks);
    root.insert(QStringLiteral("AllDisks"), allDisks);
    root.insert(QStringLiteral("WholeDisks"), wholeDisks);
    root.insert(QStringLiteral("VolumesFromDisks"), volumes);
    return root;
}
