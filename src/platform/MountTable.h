#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The kernel's table of mounted file systems, as this process sees it.
namespace platform {

struct MountEntry {
    int mountId = 0;
    unsigned devMajor = 0;
    unsigned devMinor = 0;
    QString mountPoint;
    QString fsType;
    QString source;        // the device or the name the file system was mounted from
    bool readOnly = false; // mounted "ro", or its file system is
    QString root;          // the folder of the file system that is mounted there ("/" for the whole)
    QString superOptions;  // the file system's own options ("rw,data=journal", "lowerdir=...,upperdir=...")
};

// The path of the mount table file that changes are watched on.
QString mountTableFile();
QList<MountEntry> mountTable();
// Parses the text of a mountinfo file (exposed for tests).
QList<MountEntry> parseMountInfo(const QByteArray &text);
// The mount that holds path: the entry with the longest mount point above it.
// The path is resolved first, so a link into another volume counts there.
bool mountForPath(const QString &path, MountEntry *out);
// The mount that holds an open file (any descriptor, O_PATH included): by
// the mount id where the kernel gives one (every btrfs subvolume has a device
// number of its own), else by the device number.
bool mountOfOpenFile(int fd, MountEntry *out);
// The mount points the system's file-system table (/etc/fstab) names.
QStringList fstabMountPoints();
// Parses the text of an fstab file (exposed for tests).
QStringList parseFstabMountPoints(const QByteArray &text);
// Whether this process may create files in the folder (its real user's rights).
bool canWriteFolder(const QString &path);

} // namespace platform
