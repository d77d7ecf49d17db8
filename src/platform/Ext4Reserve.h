#pragma once

#include <QtGlobal>

#include <optional>

// ext4 keeps some clusters (2 % of the volume, at most 4096) free for its own
// metadata, out of reach even of the superuser's writes, so that a full volume
// can still split extents. A fill can reach them only while that reserve is
// lowered, which the kernel allows the superuser through sysfs; the value is
// not stored on the disk and comes back at the next mount.
namespace platform {

// The reserve, in clusters, of the ext4 file system on the block device
// major:minor; nothing when it is not ext4 or the value cannot be read.
std::optional<qint64> ext4ReservedClusters(unsigned devMajor, unsigned devMinor);
// Sets it; false when the kernel refused (not the superuser, not ext4).
bool setExt4ReservedClusters(unsigned devMajor, unsigned devMinor, qint64 clusters);

// The reserve ext4 sets at mount for a file system of clusterBytes clusters
// filling the device: 2 % of its clusters, at most 4096. Nothing when the
// device's size cannot be read.
std::optional<qint64> ext4MountReserve(unsigned devMajor, unsigned devMinor, qint64 clusterBytes);

} // namespace platform
