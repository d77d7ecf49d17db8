#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <sys/sysmacros.h>
#include <sys/types.h>

// A block tree laid out as the kernel lays it out under /sys, for tests that
// choose what the devices say (platform::setSysfsRoot): each device's folder
// where its bus puts it, and the kernel's two indexes to it.
namespace FakeSysfs {

using Files = QMap<QString, QByteArray>;

inline bool put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// root/devices/<where>/block/<name> holding files (paths relative to it),
// linked from class/block/<name>; empty when it cannot be made.
inline QString addDisk(const QString &root, const QString &name, const QString &where, const Files &files)
{
    const QString dir = root + QStringLiteral("/devices/") + where + QStringLiteral("/block/") + name;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!put(dir + QLatin1Char('/') + it.key(), it.value()))
            return QString();
    }
    if (!QDir().mkpath(dir) || !QDir().mkpath(root + QStringLiteral("/class/block"))
        || !QFile::link(dir, root + QStringLiteral("/class/block/") + name))
        return QString();
    return dir;
}

// A partition's folder inside its disk's, linked from class/block/<name>.
inline bool addPartition(const QString &root, const QString &diskDir, const QString &name, int number = 1)
{
    const QString dir = diskDir + QLatin1Char('/') + name;
    return put(dir + QStringLiteral("/partition"), QByteArray::number(number) + '\n')
           && put(dir + QStringLiteral("/size"), "1024\n")
           && QFile::link(dir, root + QStringLiteral("/class/block/") + name);
}

// dev/block/<major>:<minor> leading to a device's folder.
inline bool addNumber(const QString &root, const QString &dir, dev_t number)
{
    return QDir().mkpath(root + QStringLiteral("/dev/block"))
           && QFile::link(dir, root + QStringLiteral("/dev/block/%1:%2").arg(major(number)).arg(minor(number)));
}

} // namespace FakeSysfs
