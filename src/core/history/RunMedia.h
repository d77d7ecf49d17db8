#pragma once

#include "core/history/RunReport.h"
#include "platform/Drives.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <future>

// The media an erasure wrote to, for its report: each disk that holds the
// chosen paths or the wiped volume, as the platform's drive reader describes
// it, in the report's own words. Taken before the first write, while the
// paths still lead to their file systems.
namespace RunMedia {

// The media under paths (absolute, in the system's bytes); each disk once,
// paths on one file system looked up once.
QList<RunReport::Medium> ofPaths(const QList<QByteArray> &paths);
// The same in two steps: the kernel's facts of the devices the paths' file
// systems lie on (read while the paths exist, one chain per file system), and
// what the disk service adds to them, asked on a thread of its own so that a
// slow service holds up no erase; the result is there when the future is.
QList<QList<platform::Drive>> drivesOfPaths(const QList<QByteArray> &paths);
std::future<QList<RunReport::Medium>> describeLater(const QList<QList<platform::Drive>> &chains);
// The media under a mounted volume's mount point or a device node.
QList<RunReport::Medium> ofMountPoint(const QByteArray &mountPoint);
QList<RunReport::Medium> ofDevice(const QString &deviceNode);
// The media of the devices of a chain, by their kernel names: one per disk,
// a partition named as the node of the disk that holds it (the disk follows
// it in the chain); a name the kernel does not list is none.
QList<RunReport::Medium> ofChain(const QStringList &kernelNames);

} // namespace RunMedia
