#pragma once

#include "core/volumes/DeviceDescription.h"
#include "core/volumes/VolumeObj.h"

#include <QList>
#include <QString>

#include <optional>

// The Disk tools' view of the machine: every disk and partition the disk
// utility reports, less the system, recovery and hidden containers, as one
// volume record per volume. Blocks on the disk utility; call it on a worker.
class VolumeManager
{
public:
    // Nothing when an enumeration started less than about a second ago
    // (process-wide) or the listing could not be read.
    std::optional<QList<VolumeObj>> enumDiskVolumesInfo();
    // The Disk tools list of this machine: the enumeration, with the system
    // and home volumes first when the disk utility does not know their
    // device (UDisks2 leaves out devices udev was never told about).
    std::optional<QList<VolumeObj>> diskToolsVolumes();
    // The device description of /dev/<identifier>, or nothing.
    std::optional<DeviceDescription> getDiskInfo(const QString &deviceIdentifier);

    // Whether an enumeration started within the last second.
    static bool isBusy();

    // How long a started enumeration keeps others away, in nominal
    // milliseconds (scaled by Timing).
    static constexpr int kBusyMs = 1000;

private:
    void appendEntries(const QList<DiskListing::Entry> &entries, QList<VolumeObj> *out);

    // The descriptions of the enumeration that runs, all from one answer.
    class DeviceSnapshot *m_snapshot = nullptr;
};
