#pragma once

#include <QString>
#include <QStringList>

// What the storage under a path does to overwriting: a copy-on-write or
// snapshotting file system writes new data beside the old, a file that shares
// its blocks keeps them for the other owner, and flash storage remaps every
// write, so in each case the old bytes may survive an overwrite. The answer is
// a warning, never a refusal: the caller still erases what the user chose.
namespace platform {

struct StorageCaveats {
    // False when the path could not be examined at all; error says why.
    bool examined = false;
    QString error;

    // The file system of the volume holding the path ("btrfs", "ext4"...).
    QString fileSystem;
    // Btrfs, ZFS or bcachefs: every write goes to a new place and snapshots
    // may hold the old one.
    bool copyOnWrite = false;
    // The file shares some of its extents with another file (reflink copy,
    // deduplication, snapshot), found with FIEMAP; only asked of regular files.
    bool sharedExtents = false;

    // A stacking file system (overlayfs, aufs, unionfs...): a file that comes
    // from a lower layer is copied up when written, and the lower layer's
    // original is never reached.
    bool stacked = false;
    // The path itself, or something below a chosen folder, also exists in a
    // lower layer of the stacking file system.
    bool lowerLayerCopy = false;
    // ext3/ext4 mounted with data=journal: every write of file content goes
    // through the journal first, which keeps copies of it.
    bool journaledData = false;
    // The file (or one below a chosen folder) keeps its content inside its
    // inode (ext4's inline_data): the inode table and the journal hold it.
    bool inlineData = false;
    // The path, or something below a chosen folder, carries extended
    // attribute values (user.*, trusted.*) on a file system that logs its
    // metadata: the ext3/ext4 journal or the XFS log keeps copies of the
    // blocks that held them, which no overwrite of the file reaches.
    bool attributesLogged = false;
    // A file system in memory (tmpfs): its pages may have been written to
    // swap, which keeps copies no overwrite of the file reaches.
    bool inMemory = false;
    // The path, or something below a chosen folder, is immutable or
    // append-only: its names (and an immutable file's content) cannot change
    // until the flag is cleared, which only root may do.
    bool flagLocked = false;
    // This process may clear those flags (root).
    bool canClearFlags = false;

    // The kernel names from the volume's device down to the disk that holds
    // the data (platform/Drives.h: DeviceChain::names), e.g. {"loop0", "vda"}
    // for a loop device over an image file on vda, or {"sdb1", "sdb"} for a
    // partition. Empty when the volume has no block device (network, memory).
    QStringList deviceChain;
    // A disk the bytes end on says it does not spin.
    bool nonRotational = false;
    // A disk the bytes end on discards freed blocks.
    bool discards = false;

    bool flash() const { return nonRotational || discards; }
    bool any() const
    {
        return copyOnWrite || sharedExtents || flash() || stacked || lowerLayerCopy || journaledData || inlineData
               || attributesLogged || inMemory || flagLocked;
    }
};

// Examines the storage holding path. The path itself is never followed when it
// is a link: the erasure would not follow it either. Below a folder, the files
// are looked at (without entering other mounts) for shared extents where the
// file system can share them, for inline data on ext4, for attribute values
// where a journal or log keeps them, and for immutable or append-only flags.
StorageCaveats storageCaveats(const QString &path);

// Whether path (absolute, in the system's bytes) lies on a stacking file
// system and also exists in one of its lower layers, where no write through
// the stacked mount reaches it. False when it cannot be told.
bool inLowerLayer(const QByteArray &path);

} // namespace platform
