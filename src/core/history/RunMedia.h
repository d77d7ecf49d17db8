#pragma once

#include "core/history/RunReport.h"

#include <QByteArray>
#include <QList>

// The media an erasure wrote to, for its report: each disk that holds the
// chosen paths or the wiped volume, as the platform describes it. Taken
// before the first write, while the paths still lead to their file systems.
namespace RunMedia {

// The media under paths (absolute, in the system's bytes); each disk once,
// paths on one file system looked up once.
QList<RunReport::Medium> ofPaths(const QList<QByteArray> &paths);
// The media under a mounted volume's mount point or a device node.
QList<RunReport::Medium> ofMountPoint(const QByteArray &mountPoint);
QList<RunReport::Medium> ofDevice(const QString &deviceNode);

} // namespace RunMedia
