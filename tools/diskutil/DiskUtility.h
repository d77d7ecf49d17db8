#pragma once

#include "platform/Disks.h"

#include <QString>
#include <QStringList>

class FileSystem;

// The verbs of the disk utility. Each returns the exit status; answers go to
// standard output (property lists with -plist, progress text for the long
// runs), errors to standard error, and an unknown device prints no answer.
class DiskUtility
{
public:
    int run(const QStringList &args);

private:
    int list(const QStringList &args);
    int info(const QStringList &args);
    int eraseVolume(const QStringList &args);
    int reformat(const QStringList &args);
    int mount(const QStringList &args);
    int unmount(const QStringList &args);
    int eject(const QStringList &args);
    int rename(const QStringList &args);
    int firstAid(const QStringList &args, bool repair);

    // Looks the argument up in the snapshot; reports an unknown device.
    const platform::BlockDevice *resolve(const QString &argument);
    // Erases block with fs under label and mounts it again.
    int erase(const platform::BlockDevice &block, const FileSystem &fs, const QString &label, const char *verb);
    // Unmounts every mounted file system of block (and of its partitions).
    bool unmountAll(const platform::BlockDevice &block, QString *error);
    // Mounts the device again once the service shows it with the expected label.
    bool remount(const QString &device, const QString &label, QString *mountPoint, QString *error);
    // Mounts block and waits until the service lists the new mount point: the
    // next tool that asks about the folder must find it.
    bool mountSettled(const platform::BlockDevice &block, QString *mountPoint, QString *error);
    // The device once the service shows it unmounted with its file system again.
    const platform::BlockDevice *settledAfterUnmount(const QString &device);
    // Waits for the service to show device as holds() wants it, and keeps
    // that snapshot; false when it did not within the time.
    bool settle(const QString &device, const std::function<bool(const platform::BlockDevice &)> &holds);

    platform::Disks &m_disks = platform::disks();
    platform::DiskSnapshot m_snapshot;
};
