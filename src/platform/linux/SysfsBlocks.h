#pragma once

#include <QByteArray>
#include <QString>

// The kernel's block tree as the drive reader walks it (internal to the
// platform's Linux part; linux/Drives.cpp implements it). A device's folder
// is found through either of the kernel's two indexes, class/block/<name>
// and dev/block/<major>:<minor>, and read where it really lies.
namespace platform {

struct Drive; // platform/Drives.h

namespace sysfs {

// The device's folder, its links resolved; empty when the kernel lists none.
QString folderOfName(const QString &kernelName);
QString folderOfNumber(unsigned devMajor, unsigned devMinor);
// A block device node's folder; empty for anything that is no block device.
QString folderOfNode(const QString &node);

// The first few KiB of a file of the tree, blanks trimmed; empty when unreadable.
QByteArray read(const QString &file);
bool isPartition(const QString &folder);
// The device's number from its "dev" file ("8:1"); false when it says none.
bool deviceNumber(const QString &folder, unsigned *devMajor, unsigned *devMinor);
// The whole disk's folder: the parent of a partition's, else the folder itself.
QString diskFolder(const QString &folder);

// Everything the kernel says of the device in folder.
Drive driveAt(const QString &folder);

} // namespace sysfs
} // namespace platform
