#pragma once

#include <QList>
#include <QString>

// File-level services that differ between platforms.
namespace platform {

// Removes every extended attribute of path itself (a link's own, never its
// target's). True when none is left; error receives the reason otherwise.
bool stripExtendedAttributes(const QString &path, QString *error = nullptr);

// Clears the immutable flag of path, where the file system has one. A link is
// left alone. True when the flag is clear afterwards (or there is none).
bool clearImmutableFlag(const QString &path);

// The file system of the volume holding path, in lower case: "ext4", "ntfs",
// "vfat"... For FUSE mounts it is the probed type of the device underneath, so
// an NTFS volume mounted through ntfs-3g still answers "ntfs". Empty when it
// cannot be told.
QString fileSystemDescription(const QString &path);

// The kernel name of the device that holds the mounted path ("sdb1", "loop0"),
// or empty.
QString bsdNameForPath(const QString &path);

// The file-system type of a block device: read from its superblock, or from
// udev's record when the device cannot be read.
QString probedFileSystemType(unsigned devMajor, unsigned devMinor, const QString &devicePath);

// A file system a volume can be formatted to: the type the disk utility takes
// and the name the format dialog shows.
struct FormatChoice {
    QString type;  // "ext4", "NTFS", "ExFAT", "MS-DOS FAT32", "btrfs"
    QString label; // "ext4（Linux）"
};

// The file systems this machine can both make (its mkfs program is installed)
// and mount (the kernel knows it, has a module for it, or a FUSE helper
// serves it), in the order the format dialog offers them.
QList<FormatChoice> formatChoices();

} // namespace platform
