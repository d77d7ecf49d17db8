/*
 * Answers questions about block devices from the lists a DiskSnapshot holds: finding one by path,
 * name or number, climbing from a partition to its disk and drive, and naming contents and file
 * systems. Relations are stored as object paths, so byPath turns one into a device and wholeDiskOf
 * builds on it. Returned pointers lead into blocks and drives and last only while those containers
 * stay unchanged.
 */
#include "platform/Disks.h"

#include "platform/linux/fs/FileSystem.h"
#include "platform/linux/fs/FileSystems.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

struct Named {
    const char *type;
    const char *name;
};

// Partition kinds under the names dravoni-diskutil has always printed.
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

constexpr Named kMbrTypes[] = {
    {"0x01", "DOS_FAT_12"},   {"0x04", "DOS_FAT_16"},   {"0x06", "DOS_FAT_16"},   {"0x0e", "DOS_FAT_16"},
    {"0x0b", "DOS_FAT_32"},   {"0x0c", "DOS_FAT_32"},   {"0x07", "Windows_NTFS"}, {"0x05", "DOS_Extended"},
    {"0x0f", "DOS_Extended"}, {"0x85", "DOS_Extended"}, {"0x83", "Linux"},        {"0x82", "Linux_Swap"},
    {"0x8e", "Linux_LVM"},    {"0xaf", "Apple_HFS"},    {"0xef", "EFI"},
};

// Taking the array by reference keeps its length N known to the loop. A null string means no entry
// matched, which content() uses to try the next table.
template<size_t N>
QString lookup(const Named (&table)[N], const QString &type)
{
    for (const Named &n : table) {
        if (type.compare(QLatin1String(n.type), Qt::CaseInsensitive) == 0)
            return QLatin1String(n.name);
    }
    return QString();
}

} // namespace

QString fileSystemName(const BlockDevice &block)
{
    if (!block.holdsFileSystem())
        return QString();
    if (const FileSystem *fs = FileSystems::forUDisksType(block.fsType))
        return fs->displayName(block.fsVersion);
    // No FileSystem entry knows this type, so its raw name is shown instead of nothing.
    return block.fsType;
}

const BlockDevice *DiskSnapshot::byPath(const QString &objectPath) const
{
    for (const BlockDevice &b : blocks) {
        if (b.objectPath == objectPath)
            return &b;
    }
    return nullptr;
}

const BlockDevice *DiskSnapshot::byDevice(const QString &deviceOrName) const
{
    if (deviceOrName.isEmpty())
        return nullptr;
    if (!deviceOrName.startsWith(QLatin1String("/dev/"))) {
        for (const BlockDevice &b : blocks) {
            if (b.name == deviceOrName)
                return &b;
        }
        return nullptr;
    }
    // Resolving follows links, so one made after the snapshot can still lead to its device. The
    // result is empty when the path does not exist, hence the isEmpty check below.
    const QString real = QFileInfo(deviceOrName).canonicalFilePath();
    for (const BlockDevice &b : blocks) {
        if (b.device == deviceOrName || (!real.isEmpty() && b.device == real) || b.symlinks.contains(deviceOrName))
            return &b;
    }
    return nullptr;
}

// Asks each node afresh with stat, so the match rests on what the node is now. st_rdev names a
// device only for device nodes, hence the S_ISBLK test.
const BlockDevice *DiskSnapshot::byNumber(unsigned devMajor, unsigned devMinor) const
{
    for (const BlockDevice &b : blocks) {
        struct stat st = {};
        if (::stat(QFile::encodeName(b.device).constData(), &st) == 0 && S_ISBLK(st.st_mode)
            && major(st.st_rdev) == devMajor && minor(st.st_rdev) == devMinor)
            return &b;
    }
    return nullptr;
}

// Falls back to the block itself when it is no partition or its table is not in the snapshot, so
// the reference may be to the caller's own object.
const BlockDevice &DiskSnapshot::wholeDiskOf(const BlockDevice &block) const
{
    if (!block.partition)
        return block;
    const BlockDevice *table = byPath(block.partition->tablePath);
    return table ? *table : block;
}

QList<const BlockDevice *> DiskSnapshot::partitionsOf(const BlockDevice &block) const
{
    QList<const BlockDevice *> out;
    for (const BlockDevice &b : blocks) {
        if (b.partition && b.partition->tablePath == block.objectPath)
            out.append(&b);
    }
    // Each entry in out has a partition, so the comparison may dereference it. Numeric order puts
    // 2 before 10.
    std::stable_sort(out.begin(), out.end(), [](const BlockDevice *a, const BlockDevice *b) {
        return a->partition->number < b->partition->number;
    });
    return out;
}

const DriveInfo *DiskSnapshot::driveOf(const BlockDevice &block) const
{
    // For an unlocked dm-0 backed by sda2, one hop goes to sda2 and on to sda, whose drivePath
    // ends the loop. The limit of four hops stops a chain that refers back to itself.
    const BlockDevice *b = &wholeDiskOf(block);
    // An unlocked device lives on the drive of its container.
    for (int hops = 0; hops < 4 && b->drivePath.isEmpty() && !b->cryptoBackingPath.isEmpty(); ++hops) {
        const BlockDevice *backing = byPath(b->cryptoBackingPath);
        if (!backing)
            break;
        b = &wholeDiskOf(*backing);
    }
    const auto it = drives.find(b->drivePath);
    return it == drives.end() ? nullptr : &it.value();
}

bool DiskSnapshot::isDiskImage(const BlockDevice &block) const
{
    return block.isLoop || wholeDiskOf(block).isLoop;
}

bool DiskSnapshot::isRemovable(const BlockDevice &block) const
{
    if (isDiskImage(block))
        return true;
    const DriveInfo *drive = driveOf(block);
    return drive
           && (drive->ejectable || drive->removable || drive->mediaRemovable
               || drive->connectionBus == QLatin1String("usb"));
}

QString DiskSnapshot::content(const BlockDevice &block)
{
    if (block.partition) {
        // GPT types are GUIDs and MBR types are 0x codes, so the order of the two lookups cannot
        // change the result. An unlisted type is returned in upper case.
        QString name = lookup(kGptTypes, block.partition->type);
        if (name.isEmpty())
            name = lookup(kMbrTypes, block.partition->type);
        return name.isEmpty() ? block.partition->type.toUpper() : name;
    }
    if (block.hasPartitionTable()) {
        if (block.tableType == QLatin1String("gpt"))
            return QStringLiteral("GUID_partition_scheme");
        if (block.tableType == QLatin1String("dos"))
            return QStringLiteral("FDisk_partition_scheme");
        return block.tableType;
    }
    // A file system on the whole disk carries no partition map.
    return QString();
}

} // namespace platform
