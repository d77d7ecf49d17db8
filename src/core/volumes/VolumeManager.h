#pragma once

#include "core/volumes/VolumeObj.h"

#include <QList>
#include <QString>

#include <optional>

// The Disk tools' view of the machine: every file system the disk service
// knows on a disk or a partition, less firmware partitions, containers and
// slivers, one volume record per device. Blocks on the service; call it on a
// worker.
class VolumeManager
{
public:
    // Nothing when an enumeration started less than about a second ago
    // (process-wide) or the service could not be asked.
    std::optional<QList<VolumeObj>> enumDiskVolumesInfo();
    // The Disk tools list of this machine: the enumeration's rules (without
    // its busy flag: the Disk tools keep their own throttle), with the
    // system and home volumes first when the service does not know their
    // device (it leaves out devices udev was never told about).
    std::optional<QList<VolumeObj>> diskToolsVolumes();
    // The rules of the enumeration over one snapshot.
    static QList<VolumeObj> volumesOf(const platform::DiskSnapshot &snapshot);

    // Whether an enumeration started within the last second.
    static bool isBusy();

    // How long a started enumeration keeps others away, in nominal
    // milliseconds (scaled by Timing).
    static constexpr int kBusyMs = 1000;
    // Partitions smaller than this are no volumes a user works with.
    static constexpr quint64 kSmallestPartition = 30000000;
};
