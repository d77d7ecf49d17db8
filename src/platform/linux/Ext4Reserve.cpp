/*
 * Reads and sets the clusters ext4 holds back, through sysfs, and works out the reserve expected
 * at mount from the device's size. The device number is the key throughout; reading and setting
 * share one path lookup.
 */
#include "platform/Ext4Reserve.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>

namespace platform {

namespace {

// /sys/fs/ext4 names a file system after its device's kernel name, which the
// device number leads to through /sys/dev/block.
QString reservePath(unsigned devMajor, unsigned devMinor)
{
    const QFileInfo link(QStringLiteral("/sys/dev/block/%1:%2").arg(devMajor).arg(devMinor));
    // The link's target ends in the kernel name: 8:1 may lead to ".../sda/sda1", giving "sda1".
    // Without a link the name is empty, and so is the path returned.
    const QString kernelName = QFileInfo(link.symLinkTarget()).fileName();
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
    // QFile buffers the write, so a refusal by the kernel shows only at the flush.
    return f.write(text) == text.size() && f.flush();
}

// Takes a fiftieth of the device's clusters, at most 4096. With 4096-byte clusters, 1048576
// sectors make 131072 clusters and a reserve of 2621; from 204800 clusters (800 MiB) on, the cap
// applies.
std::optional<qint64> ext4MountReserve(unsigned devMajor, unsigned devMinor, qint64 clusterBytes)
{
    QFile f(QStringLiteral("/sys/dev/block/%1:%2/size").arg(devMajor).arg(devMinor));
    if (clusterBytes <= 0 || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 sectors = f.read(64).trimmed().toLongLong(&ok);
    if (!ok || sectors <= 0)
        return std::nullopt;
    // The size file counts 512-byte sectors whatever the device's own.
    return std::min<qint64>(sectors * 512 / clusterBytes / 50, 4096);
}

} // namespace platform
