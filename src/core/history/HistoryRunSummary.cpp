#include "core/history/HistoryRunSummary.h"

namespace {
const QString kSucceeded = QStringLiteral("擦除成功");
const QString kFailed = QStringLiteral("擦除失败");
} // namespace

HistoryRunSummary HistoryRunSummary::of(const HistoryRun &run)
{
    HistoryRunSummary s;
    for (const HistoryRow &row : run) {
        if (row.isTitle())
            continue;
        ++s.items;
        // Anything but the success text is not known to be erased.
        if (row.result != kSucceeded)
            ++s.failed;
        if (s.items == 1) {
            if (row.item.startsWith(QStringLiteral("剩余空间擦除:")))
                s.kind = Kind::FreeSpace;
            else if (row.item.startsWith(QStringLiteral("磁盘擦除:")))
                s.kind = Kind::Volume;
        }
    }
    // Only a run of one row is a volume wipe; files may be named like anything.
    if (s.items != 1)
        s.kind = Kind::Files;
    return s;
}

QString HistoryRunSummary::kindText() const
{
    switch (kind) {
    case Kind::FreeSpace: return QStringLiteral("剩余空间擦除");
    case Kind::Volume: return QStringLiteral("磁盘擦除");
    case Kind::Files: break;
    }
    return QStringLiteral("文件擦除 · %1 项").arg(items);
}

QString HistoryRunSummary::outcomeText() const
{
    if (failed == 0 && items > 0)
        return kSucceeded;
    if (items <= 1)
        return kFailed;
    return QStringLiteral("%1 项失败").arg(failed);
}
