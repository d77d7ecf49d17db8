/*
 * Turns block objects of a UDisks snapshot into string-keyed maps. The static helpers derive one
 * fact from a block alone, while the bus and the ejectable flag also need the whole disk and its
 * drive and so go through m_udisks. describe() gathers the full set for one device; listing()
 * builds a tree of whole disks and their partitions from the shorter listEntry(). Nothing here
 * refreshes the snapshot, so maps built one after another agree as long as its owner does not
 * refresh it in between.
 */
#include "DiskDescription.h"

#include "fs/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantList>

#include <sys/statvfs.h>

namespace {

struct Named {
    const char *type;
    const char *name;
};

// Partition kinds under the names a Mac's disk utility gives them.
constexpr Named kGptTypes[] = {
    {"c12a7328-f81f-11d2-ba4b-00a0c93ec93b", "EFI"},
    {"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7", "Microsoft Basic Data"},
    {"e3c9e316-0b5c-4db8-817d-f92df00215ae", "Microsoft Reserved"},
    {"0fc63daf-8483-4772-8e79-3d69d8477de4", "Linux Filesystem"},
    {"0657fd6d-a4ab-43c4-84e5-0933c84b4f4f", "Linux Swap"},
    {"e6d6d379-f507-44c2-a23c-238f2a3df928", "Linux LVM"},
    {"48465300-0000-11aa-aa11-00306543ecac", "Apple_HFS"},
    {"7c3457ef-0000-11aa-aa11-00306543ecac", "Apple_APFS"},
    {"426f6f74-0000-11aa-aa11-00306543ecac", "Apple_Boot"},
    {"21686148-6449-6e6f-744e-656564454649", "BIOS Boot"},
};

// Matched as text and not as numbers, so a code has to be written with 0x and two digits: "0x0c"
// finds DOS_FAT_32, "0xc" finds nothing.
constexpr Named kMbrTypes[] = {
    {"0x01", "DOS_FAT_12"},   {"0x04", "DOS_FAT_16"},   {"0x06", "DOS_FAT_16"},   {"0x0e", "DOS_FAT_16"},
    {"0x0b", "DOS_FAT_32"},   {"0x0c", "DOS_FAT_32"},   {"0x07", "Windows_NTFS"}, {"0x05", "DOS_Extended"},
    {"0x0f", "DOS_Extended"}, {"0x85", "DOS_Extended"}, {"0x83", "Linux"},        {"0x82", "Linux_Swap"},
    {"0x8e", "Linux_LVM"},    {"0xaf", "Apple_HFS"},    {"0xef", "EFI"},
};

template<size_t N>
QString lookup(const Named (&table)[N], const QString &type)
{
    // An empty result means that no row matched; content() relies on that to try the next table.
    for (const Named &n : table) {
        if (type.compare(QLatin1String(n.type), Qt::CaseInsensitive) == 0)
            return QLatin1String(n.name);
    }
    return QString();
}

// What /sys says the device hangs off, for disks that UDisks2 gives no bus.
QString sysfsBus(const QString &kernelName)
{
    // The entry under /sys/class/block is a link into the device tree, and only the resolved path
    // names the buses above the device. For a name that does not exist the path is empty, no part
    // matches and the answer is "Unknown".
    const QString path = QFileInfo(QStringLiteral("/sys/class/block/") + kernelName).canonicalFilePath();
    // The first match wins, so the order counts. A USB stick's path holds both "/usb2" and
    // "/host6"; "/usb" has to come before "/host" or the stick would be reported as SCSI.
    const struct {
        const char *part;
        const char *bus;
    } buses[] = {{"/usb", "USB"},       {"/nvme", "PCI-Express"}, {"/ata", "SATA"}, {"/mmc", "Secure Digital"},
                 {"/virtio", "VirtIO"}, {"/virtual/", "Virtual"}, {"/host", "SCSI"}};
    for (const auto &b : buses) {
        if (path.contains(QLatin1String(b.part)))
            return QLatin1String(b.bus);
    }
    return QStringLiteral("Unknown");
}

} // namespace

QString DiskDescription::volumeName(const BlockObject &block)
{
    if (!block.idLabel.isEmpty())
        return block.idLabel;
    // The root folder has no last part to use as a name, so an unlabelled root volume stays
    // nameless. A mount at "/media/usb/Photos" gives "Photos".
    if (!block.mountPoint().isEmpty() && block.mountPoint() != QLatin1String("/"))
        return QFileInfo(block.mountPoint()).fileName();
    return QString();
}

QString DiskDescription::busProtocol(const BlockObject &block) const
{
    // The bus belongs to the whole disk, so a partition is answered through it: one on loop0 is a
    // "Disk Image" too. Bus values other than the three below, and disks without a drive object,
    // fall through to the /sys path.
    const BlockObject *whole = m_udisks.wholeDiskOf(block);
    if (block.isLoop || whole->isLoop)
        return QStringLiteral("Disk Image");
    if (const DriveObject *drive = m_udisks.drive(whole->drivePath)) {
        if (drive->connectionBus == QLatin1String("usb"))
            return QStringLiteral("USB");
        if (drive->connectionBus == QLatin1String("sdio"))
            return QStringLiteral("Secure Digital");
        if (drive->connectionBus == QLatin1String("ieee1394"))
            return QStringLiteral("FireWire");
    }
    return sysfsBus(whole->name);
}

bool DiskDescription::isEjectable(const BlockObject &block) const
{
    const BlockObject *whole = m_udisks.wholeDiskOf(block);
    // A disk image is detached, as a Mac ejects a mounted image.
    if (whole->isLoop)
        return true;
    // Without a drive object the answer is false, and describe() then reports the device as
    // internal. USB counts by itself, whatever the three flags say.
    const DriveObject *drive = m_udisks.drive(whole->drivePath);
    return drive
           && (drive->ejectable || drive->removable || drive->mediaRemovable
               || drive->connectionBus == QLatin1String("usb"));
}

QString DiskDescription::content(const BlockObject &block)
{
    // Being a partition is tested first, so a partition that holds a table of its own still shows
    // its kind. GUIDs and two-digit codes cannot be mistaken for each other, so the tables can be
    // tried in turn; an unlisted type is shown raw, in capitals.
    if (block.isPartition) {
        QString name = lookup(kGptTypes, block.partitionType);
        if (name.isEmpty())
            name = lookup(kMbrTypes, block.partitionType);
        return name.isEmpty() ? block.partitionType.toUpper() : name;
    }
    if (block.hasPartitionTable) {
        if (block.tableType == QLatin1String("gpt"))
            return QStringLiteral("GUID_partition_scheme");
        if (block.tableType == QLatin1String("dos"))
            return QStringLiteral("FDisk_partition_scheme");
        return block.tableType;
    }
    // A file system on the whole disk carries no partition map.
    return QString();
}

QString DiskDescription::diskUUID(const BlockObject &block)
{
    // The file system's UUID goes first; a partition without one can still get an identifier from
    // the partition table. Both may be empty, so callers test the result before using it.
    if (!block.idUUID.isEmpty())
        return block.idUUID.toUpper();
    return block.partitionUUID.toUpper();
}

QString DiskDescription::filesystemName(const BlockObject &block)
{
    if (const FileSystem *fs = FileSystem::forUDisksType(block.idType))
        return fs->displayName(block.idVersion);
    return block.idType;
}

bool DiskDescription::hasVolume(const BlockObject &block)
{
    return block.hasFilesystem || block.idUsage == QLatin1String("filesystem");
}

QVariantMap DiskDescription::describe(const BlockObject &block) const
{
    const BlockObject *whole = m_udisks.wholeDiskOf(block);
    const bool ejectable = isEjectable(block);
    QVariantMap d;
    d.insert(QStringLiteral("DeviceIdentifier"), block.name);
    d.insert(QStringLiteral("DeviceNode"), block.device);
    d.insert(QStringLiteral("ParentWholeDisk"), whole->name);
    d.insert(QStringLiteral("WholeDisk"), !block.isPartition);
    d.insert(QStringLiteral("Content"), content(block));
    d.insert(QStringLiteral("Size"), qint64(block.size));
    d.insert(QStringLiteral("TotalSize"), qint64(block.size));
    d.insert(QStringLiteral("DeviceBlockSize"), qint64(512));
    d.insert(QStringLiteral("BusProtocol"), busProtocol(block));
    // One answer feeds four keys, so they cannot contradict each other: a USB disk is Ejectable,
    // Removable and RemovableMedia, and not Internal.
    d.insert(QStringLiteral("Ejectable"), ejectable);
    d.insert(QStringLiteral("Removable"), ejectable);
    d.insert(QStringLiteral("RemovableMedia"), ejectable);
    d.insert(QStringLiteral("Internal"), !ejectable);
    d.insert(QStringLiteral("Writable"), !block.readOnly);
    d.insert(QStringLiteral("VolumeName"), volumeName(block));
    // The label itself, which VolumeName cannot tell from a folder's name.
    if (hasVolume(block))
        d.insert(QStringLiteral("VolumeLabel"), block.idLabel);
    d.insert(QStringLiteral("MountPoint"), block.mountPoint());
    if (const DriveObject *drive = m_udisks.drive(whole->drivePath))
        d.insert(QStringLiteral("MediaName"), (drive->vendor + QLatin1Char(' ') + drive->model).trimmed());
    if (whole->isLoop)
        d.insert(QStringLiteral("DiskImagePath"), whole->backingFile);
    const QString uuid = diskUUID(block);
    if (!uuid.isEmpty())
        d.insert(QStringLiteral("DiskUUID"), uuid);
    if (hasVolume(block)) {
        const QString name = filesystemName(block);
        const FileSystem *fs = FileSystem::forUDisksType(block.idType);
        d.insert(QStringLiteral("FilesystemName"), name);
        d.insert(QStringLiteral("FilesystemUserVisibleName"), name);
        d.insert(QStringLiteral("FilesystemType"), fs ? fs->personality() : block.idType);
        if (!block.idUUID.isEmpty())
            d.insert(QStringLiteral("VolumeUUID"), block.idUUID.toUpper());
        // Zero also stands for a volume that is not mounted or cannot be queried. f_bavail counts
        // the blocks open to ordinary users in units of f_frsize: 1000 blocks of 4096 bytes give
        // 4096000. Both are widened first, so the multiplication is done in 64 bits.
        qint64 free = 0;
        struct statvfs st;
        if (!block.mountPoint().isEmpty() && ::statvfs(QFile::encodeName(block.mountPoint()).constData(), &st) == 0)
            free = qint64(st.f_bavail) * qint64(st.f_frsize);
        d.insert(QStringLiteral("FreeSpace"), free);
    }
    return d;
}

QVariantList DiskDescription::allDescriptions() const
{
    // Goes over the blocks directly, so partitions stand beside their disks and, unlike in
    // listing(), containers of logical partitions are included.
    QVariantList all;
    for (const BlockObject &b : m_udisks.blocks()) {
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

QVariantMap DiskDescription::listEntry(const BlockObject &block) const
{
    QVariantMap e;
    e.insert(QStringLiteral("DeviceIdentifier"), block.name);
    e.insert(QStringLiteral("Content"), content(block));
    e.insert(QStringLiteral("Size"), qint64(block.size));
    if (hasVolume(block)) {
        e.insert(QStringLiteral("VolumeName"), volumeName(block));
        if (!block.mountPoint().isEmpty())
            e.insert(QStringLiteral("MountPoint"), block.mountPoint());
        if (!block.idUUID.isEmpty())
            e.insert(QStringLiteral("VolumeUUID"), block.idUUID.toUpper());
    }
    const QString uuid = diskUUID(block);
    if (!uuid.isEmpty())
        e.insert(QStringLiteral("DiskUUID"), uuid);
    return e;
}

QVariantMap DiskDescription::listing() const
{
    QVariantList disks;
    QVariantList allDisks;
    QVariantList wholeDisks;
    QVariantList volumes;
    for (const BlockObject &b : m_udisks.blocks()) {
        // Unattached loop devices and empty drives have nothing to show.
        if (b.isPartition || b.size == 0 || b.hintIgnore)
            continue;
        QVariantMap disk = listEntry(b);
        disk.insert(QStringLiteral("OSInternal"), false);
        // Each disk is followed by its own partitions: sda with sda1 and sda2 gives AllDisks sda,
        // sda1, sda2 and WholeDisks just sda. Partitions are reached only through their disk, so
        // skipping a disk skips them too.
        allDisks << b.name;
        wholeDisks << b.name;
        if (!b.mountPoint().isEmpty())
            volumes << volumeName(b);
        QVariantList partitions;
        for (const BlockObject *p : m_udisks.partitionsOf(b)) {
            // The container of logical partitions is not a volume of its own.
            if (p->partitionIsContainer)
                continue;
            partitions << listEntry(*p);
            allDisks << p->name;
            if (!p->mountPoint().isEmpty())
                volumes << volumeName(*p);
        }
        // Appending copies the map, so the partitions have to be in it first. A disk without
        // partitions gets an empty list.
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
