#pragma once

#include <QObject>
#include <QString>

// The process-wide notification centre of volume changes. Every
// WatchMountUnmount posts here, on the main thread; the volume screens connect
// to it and rescan.
class VolumeNotifier : public QObject
{
    Q_OBJECT
public:
    static VolumeNotifier *instance();

Q_SIGNALS:
    void MCVolumeMount(const QString &mountPoint);
    void MCVolumeUnmount(const QString &mountPoint);

private:
    VolumeNotifier() = default;
};
