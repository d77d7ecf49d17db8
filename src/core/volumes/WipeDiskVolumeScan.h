#pragma once

#include "core/volumes/DeviceDescription.h"
#include "core/volumes/VolumeObj.h"
#include "platform/MountTable.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <optional>

// The Wipe Disk module's volume list: every mounted, writable, local file
// system the user has (the system volume, a separate home volume, the volumes
// under /media/$USER and /run/media/$USER, the other writable mounts the
// file-system table names), each described from one snapshot of the disk
// utility. The screen starts a scan with getallVolumes() and shows what
// scanFinished hands it; both signals arrive on the main thread.
class WipeDiskVolumeScan : public QObject
{
    Q_OBJECT
public:
    explicit WipeDiskVolumeScan(QObject *parent = nullptr);

    // Starts a scan on a worker unless one is running. Safe from any thread.
    void getallVolumes();
    bool isScanning() const { return m_scanning; }

    // The scan itself, blocking: one record per mounted volume, the system
    // volume first.
    static VolumeObjList scanMountedVolumes();
    // Whether a mounted file system of this type can hold a fill: not a
    // pseudo, network, image or stacked file system.
    static bool isWipeableFileSystem(const QString &fsType);
    // A record for a mounted volume the disk utility does not know (a device
    // UDisks2 was never told about), from the mount table and the file
    // system's own counts.
    static VolumeObj recordFromMount(const platform::MountEntry &e, bool home);
    // Describes a device or a volume by BSD name, device node or volume name
    // through the runner instance execCommand.
    static std::optional<DeviceDescription> describeDevice(const QString &nameOrDevice);
    // Appends at most one record for the device to list.
    static void getVolumeAllObjWithVolumeName(const QString &bsdName, VolumeObjList *list);

Q_SIGNALS:
    // The busy indicator goes on and the table is emptied.
    void scanStarted();
    void scanFinished(const VolumeObjList &volumes);

private:
    std::atomic<bool> m_scanning{false};
};
