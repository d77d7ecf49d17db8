#pragma once

#include "core/jobs/Job.h"
#include "core/volumes/VolumeObj.h"
#include "platform/MountTable.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// The Wipe Disk module's volume list: every mounted, writable, local file
// system the user has (the system volume, a separate home volume, the volumes
// under /media/$USER and /run/media/$USER, the other writable mounts the
// file-system table names), one row per file system however often it is
// mounted, each described from one snapshot of the disk service. The screen
// starts a scan with getallVolumes() and shows what scanFinished hands it;
// both signals arrive on the main thread.
class WipeDiskVolumeScan : public QObject
{
    Q_OBJECT
public:
    using Scan = std::function<VolumeObjList()>;
    // scan: the scan a job runs; empty: scanMountedVolumes.
    explicit WipeDiskVolumeScan(Scan scan = {}, QObject *parent = nullptr);
    ~WipeDiskVolumeScan() override;

    // Starts a scan job. Main thread. While one runs, its answer may be from
    // before the change that asked for this one: it is dropped, and one
    // more scan runs after it.
    void getallVolumes();
    bool isScanning() const;

    // The scan itself, blocking: one record per mounted volume, the system
    // volume first.
    static VolumeObjList scanMountedVolumes();
    // The same over a mount table and a snapshot (nothing: the service
    // could not be asked, and every row comes from the mount table).
    static VolumeObjList mountedVolumesOf(const QList<platform::MountEntry> &table,
                                          const std::optional<platform::DiskSnapshot> &snapshot);
    // Whether a mounted file system of this type can hold a fill: not a
    // pseudo, network, image or stacked file system.
    static bool isWipeableFileSystem(const QString &fsType);
    // A record for a mounted volume the disk service does not know (a device
    // udev was never told about), from the mount table and the file
    // system's own counts.
    static VolumeObj recordFromMount(const platform::MountEntry &e, bool home,
                                     VolumeObj::Listing listing = VolumeObj::Listing::WipeDisk);

Q_SIGNALS:
    // The busy indicator goes on and the table is emptied.
    void scanStarted();
    void scanFinished(const VolumeObjList &volumes);

private:
    class ScanJob;
    void startJob();
    Scan m_scan;
    QPointer<ScanJob> m_job;
    bool m_again = false;
};
