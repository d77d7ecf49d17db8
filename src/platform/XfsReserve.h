#pragma once

#include <QtGlobal>

#include <optional>

// XFS keeps a pool of blocks (5 % of the volume, at most 8192) that counts as
// used, so that a full volume can still take the metadata of a delete; a fill
// reaches those blocks only while the pool is lowered, which the kernel
// allows the superuser. The pool is not stored on the disk and comes back at
// the next mount.
namespace platform {

// The pool, in file system blocks, of the XFS file system holding the open
// descriptor volumeFd; nothing when it is not XFS or cannot be asked.
std::optional<qint64> xfsReservedBlocks(int volumeFd);
// Sets it; false when the kernel refused (not the superuser, not XFS).
bool setXfsReservedBlocks(int volumeFd, qint64 blocks);
// The pool XFS sets at mount: 5 % of the data blocks, at most 8192. Nothing
// when the geometry cannot be read.
std::optional<qint64> xfsMountReserve(int volumeFd);

} // namespace platform
