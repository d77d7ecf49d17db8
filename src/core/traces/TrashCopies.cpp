#include "core/traces/TrashCopies.h"

#include "core/traces/FileUri.h"

namespace traces {

std::optional<TrashInfo> parseTrashInfo(const QByteArray &content)
{
    bool inGroup = false;
    bool groupSeen = false;
    std::optional<TrashInfo> info;
    QString deletedAt;
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('[')) {
            // The first group must be [Trash Info]; a second one of the same
            // name would make the file say two things.
            if (line == "[Trash Info]") {
                if (groupSeen)
                    return std::nullopt;
                groupSeen = true;
                inGroup = true;
            } else {
                if (!groupSeen)
                    return std::nullopt;
                inGroup = false;
            }
            continue;
        }
        if (!inGroup)
            continue;
        if (line.startsWith("Path=")) {
            if (info)
                return std::nullopt;
            const std::optional<QByteArray> path = percentDecoded(line.mid(5));
            if (!path || path->isEmpty())
                return std::nullopt;
            info = TrashInfo{*path, {}};
        } else if (line.startsWith("DeletionDate=")) {
            deletedAt = QString::fromUtf8(line.mid(13));
        }
    }
    if (info)
        info->deletedAt = deletedAt;
    return info;
}

} // namespace traces
