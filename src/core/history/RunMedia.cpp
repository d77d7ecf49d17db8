#include "core/history/RunMedia.h"

#include "platform/StorageCaveats.h"

#include <QSet>

#include <algorithm>

#include <sys/stat.h>

namespace RunMedia {

namespace {

void addOnce(QList<RunReport::Medium> &out, const QList<RunReport::Medium> &more)
{
    for (const RunReport::Medium &m : more) {
        const bool seen = std::any_of(out.cbegin(), out.cend(), [&m](const RunReport::Medium &o) {
            return o.disk == m.disk && o.node == m.node;
        });
        if (!seen)
            out.append(m);
    }
}

// The folder that holds a path: the path itself may be a link, which the
// erase never follows, or gone by the time it is asked about.
QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

QList<RunReport::Medium> ofPaths(const QList<QByteArray> &paths)
{
    QList<RunReport::Medium> out;
    QSet<dev_t> seen;
    for (const QByteArray &path : paths) {
        struct stat st {
        };
        const QByteArray where = parentOf(path);
        if (::stat(where.constData(), &st) != 0 || seen.contains(st.st_dev))
            continue;
        seen.insert(st.st_dev);
        addOnce(out, platform::describeMedia(platform::deviceChainOfPath(where)));
    }
    return out;
}

QList<RunReport::Medium> ofMountPoint(const QByteArray &mountPoint)
{
    return platform::describeMedia(platform::deviceChainOfPath(mountPoint));
}

QList<RunReport::Medium> ofDevice(const QString &deviceNode)
{
    return platform::describeMedia(platform::deviceChainOfNode(deviceNode));
}

} // namespace RunMedia
