/*
 * Reads and sets, through sysfs, the number of clusters an ext4 file system holds in reserve, and
 * works out a default from the device's size; devices are given by major and minor number.
 */
#include "platform/Ext4Reserve.h"

#include "platform/Drives.h"

#include <QFile>
#include <QString>

#include <algorithm>

namespace platform {

namespace {

// /sys/fs/ext4 names a file system after its device's kernel name.
QString reservePath(unsigned devMajor, unsigned devMinor)
{
    const QString kernelName = blockName(devMajor, devMinor);
    if (kernelName.isEmpty())
        return QString();
    return QStringLiteral("/sys/fs/ext4/%1/reserved_clusters").arg(kernelName);
}

} // namespace

std::optional<qint64> ext4ReservedClusters(unsigned devMajor, unsigned devMinor)
{
    const QString path = reservePath(devMajor, devMinor);
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 v = f.read(64).trimmed().toLongLong(&ok);
    return ok && v >= 0 ? std::optional<qint64>(v) : std::nullopt;
}

bool setExt4ReservedClusters(unsigned devMajor, unsigned devMinor, qint64 clusters)
{
    const QString path = reservePath(devMajor, devMinor);
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QByteArray::number(clusters) + '\n';
    // QFile buffers the write, so a value the kernel refuses may show up only at the flush.
    return f.write(text) == text.size() && f.flush();
}

std::optional<qint64> ext4MountReserve(unsigned devMajor, unsigned devMinor, qint64 clusterBytes)
{
    const qint64 size = readDrive(devMajor, devMinor).size;
    if (clusterBytes <= 0 || size <= 0)
        return std::nullopt;
    // Two per cent of the clusters, capped at 4096: 400 MiB in 4096-byte clusters is 102400
    // clusters and gives 2048, while 800 MiB or more gives 4096.
    return std::min<qint64>(size / clusterBytes / 50, 4096);
}

} // namespace platform
