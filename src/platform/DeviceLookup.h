#pragma once

#include "platform/Disks.h"

#include <QString>

// Which device a word names, as dravoni-diskutil and dravoni-cli take it: a
// device node (/dev/loop0 or one of its /dev/disk/by-* links), a kernel name
// (loop0), a mount point, a DiskUUID, or a volume name. A Mac's
// "/Volumes/<name>" is taken as the name.
namespace platform {

// The name the command-line tools know a volume by: its label; without one,
// the name of the folder it is mounted on; otherwise empty.
QString commandLineName(const BlockDevice &block);
// The file system's UUID in upper case (a FAT or NTFS serial); for a
// partition without a file system, the partition's UUID.
QString diskUUID(const BlockDevice &block);

// Nothing when the word names no volume or more than one; why then says
// which, when asked.
const BlockDevice *findDevice(const DiskSnapshot &snapshot, const QString &word, QString *why = nullptr);

} // namespace platform
