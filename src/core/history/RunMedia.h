#pragma once

#include "core/history/RunReport.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <future>

// The media an erasure wrote to, for its report: each disk that holds the
// chosen paths or the wiped volume, as the platform describes it. Taken
// before the first write, while the paths still lead to their file systems.
namespace RunMedia {

// The media under paths (absolute, in the system's bytes); each disk once,
// paths on one file system looked up once.
QList<RunReport::Medium> ofPaths(const QList<QByteArray> &paths);
// The same in two steps: the disks under paths, as the chains of kernel
// names the paths' file systems lie on (looked up while the paths exist), and
// what those disks are, asked on a thread of its own so that a slow disk
// service holds up no erase; the result is there when the future is.
QList<QStringList> disksOfPaths(const QList<QByteArray> &paths);
std::future<QList<RunReport::Medium>> describeLater(const QList<QStringList> &disks);
// The media under a mounted volume's mount point or a device node.
QList<RunReport::Medium> ofMountPoint(const QByteArray &mountPoint);
QList<RunReport::Medium> ofDevice(const QString &deviceNode);

} // namespace RunMedia
