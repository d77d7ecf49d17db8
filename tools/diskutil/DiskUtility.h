#pragma once

#include <QVariantList>

#include "UDisks.h"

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

    // Looks the argument up in a fresh snapshot; reports an unknown device.
    const BlockObject *resolve(const QString &argument);
    // Erases block with fs under label and mounts it again.
    int erase(const BlockObject &block, const FileSystem &fs, const QString &label, const char *verb);
    // Unmounts every mounted file system of block (and of its partitions).
    bool unmountAll(const BlockObject &block, QString *error);
    // Mounts the device again once UDisks2 shows it with the expected label.
    bool remount(const QString &device, const QString &label, QString *mountPoint, QString *error);
    // The device once UDisks2 shows it unmounted with its file system again.
    const BlockObject *settledAfterUnmount(const QString &device);

    UDisks m_udisks;
};
