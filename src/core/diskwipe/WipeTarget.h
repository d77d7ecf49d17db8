#pragma once

#include <QByteArray>
#include <QString>

// Which mounted volume a user named for a wipe, and whether it may be wiped.
// The volume can be named by its mount point, its name under the volumes root
// or its device node; each leads to one entry of the kernel's mount table.
namespace diskwipe {

class WipeTarget
{
public:
    enum class Refusal {
        None,
        UnknownVolume,  // names no volume on a device
        NotMounted,     // a device or volume name that is known but not mounted
        SystemVolume,   // the volume of the root file system or of the user's home (a whole-volume wipe only)
        Ntfs,           // NTFS: its free space is not filled (a free-space wipe only)
        ReadOnly,       // mounted read-only: nothing can be written to it
        FolderOnVolume, // a folder, not a mount point; mountPoint names the volume that holds it
    };

    enum class Mode { FreeSpace, WholeVolume };

    Refusal refusal = Refusal::None;
    QByteArray mountPoint;
    QString name;       // the label's stand-in: the mount folder's name
    QString device;     // "/dev/sdb1"
    QString fileSystem; // "ext4", "ntfs", ... (lower case)
    // The volume of the running system or of the user's home: its free space
    // may be wiped, but the disk is full while a pass runs.
    bool systemOrHome = false;

    // volume: a mount point, a volume name or a device node.
    static WipeTarget resolve(const QString &volume, Mode mode);
};

} // namespace diskwipe
