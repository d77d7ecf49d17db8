#pragma once

#include "platform/MountTable.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

namespace platform {
class MountTableWatcher;
}

// Turns the kernel's mount and unmount events into "MCVolumeMount" and
// "MCVolumeUnmount" on VolumeNotifier, one per mounted or unmounted volume and
// per watcher. The platform's mount-table watcher reports every change of the
// table; comparing the table before and after tells which volumes changed.
class WatchMountUnmount : public QObject
{
    Q_OBJECT
public:
    explicit WatchMountUnmount(QObject *parent = nullptr);
    ~WatchMountUnmount() override;

    struct Changes {
        QStringList mounted; // mount points
        QStringList unmounted;
    };
    // What changed between two tables. Only file systems on block devices
    // count as volumes; a remount of the same device at the same place is no
    // change.
    static Changes compare(const QList<platform::MountEntry> &before, const QList<platform::MountEntry> &after);

    void mountedVolume(const QString &mountPoint);
    void unmountedVolume(const QString &mountPoint);

private:
    void registerNotifications();

    std::unique_ptr<platform::MountTableWatcher> m_watcher;
};
