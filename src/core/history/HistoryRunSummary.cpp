#include "core/history/HistoryRunSummary.h"

#include <QRegularExpression>

namespace {
const QString kSucceeded = QStringLiteral("擦除成功");
const QString kFailed = QStringLiteral("擦除失败");
} // namespace

HistoryRunSummary HistoryRunSummary::of(const HistoryRun &run, const std::optional<ReportGlance> &glance)
{
    HistoryRunSummary s;
    QString firstItem;
    for (const HistoryRow &row : run) {
        if (row.isTitle())
            continue;
        ++s.items;
        // Anything but the success text is not known to be erased.
        if (row.result != kSucceeded)
            ++s.failed;
        if (s.items == 1)
            firstItem = row.item;
    }
    // Only a run of one row is a volume wipe; files may be named like anything.
    if (s.items == 1 && firstItem.startsWith(QStringLiteral("剩余空间擦除:"))) {
        s.kind = Kind::FreeSpace;
        s.volumeName = firstItem.mid(7);
    } else if (s.items == 1 && firstItem.startsWith(QStringLiteral("磁盘擦除:"))) {
        s.kind = Kind::Volume;
        s.volumeName = firstItem.mid(5);
    } else if (s.items == 1 && firstItem.startsWith(QStringLiteral("设备清除:"))) {
        // The device's own purge names the device, its node included.
        s.kind = Kind::DevicePurge;
        s.volumeName = firstItem.mid(5);
    }
    s.state = s.failed > 0 || s.items == 0 ? State::Failed : State::Erased;
    if (!glance)
        return s;
    if (glance->kind == QLatin1String("WipeFreeSpace"))
        s.kind = Kind::FreeSpace;
    else if (glance->kind == QLatin1String("WipeVolume") && s.kind != Kind::DevicePurge)
        s.kind = Kind::Volume;
    if (!glance->volumeName.isEmpty())
        s.volumeName = glance->volumeName;
    if (s.kind != Kind::DevicePurge)
        s.volumeDevice = glance->volumeDevice;
    s.reason = glance->reason;
    s.sanitization = glance->sanitization;
    // The rows say whether each item is gone; the report adds why and whether
    // the run was stopped. A report never turns a failed row into a success.
    if (glance->outcome == QLatin1String("cancelled"))
        s.state = State::Cancelled;
    else if (s.state == State::Erased && glance->caveats > 0)
        s.state = State::Warning;
    return s;
}

QString HistoryRunSummary::kindText() const
{
    if (kind == Kind::Files)
        return QStringLiteral("文件擦除 · %1 项").arg(items) + levelText();
    QString text = kind == Kind::FreeSpace     ? QStringLiteral("剩余空间擦除")
                   : kind == Kind::DevicePurge ? QStringLiteral("设备清除")
                                               : QStringLiteral("磁盘擦除");
    if (!volumeName.isEmpty())
        text += QStringLiteral(" · ") + volumeName;
    if (!volumeDevice.isEmpty())
        text += volumeName.isEmpty() ? QStringLiteral(" · %1").arg(volumeDevice)
                                     : QStringLiteral("（%1）").arg(volumeDevice);
    return text + levelText();
}

QString HistoryRunSummary::levelText() const
{
    // A level is what was reached: a failed or cancelled run reached none.
    if (state != State::Erased && state != State::Warning)
        return QString();
    // A device's own purge is "Purge" only when its read-back said so; it is
    // never an overwrite's "Clear", whatever an older report left unsaid.
    if (sanitization == QLatin1String("Clear") && kind != Kind::DevicePurge)
        return QStringLiteral(" · Clear");
    if (sanitization == QLatin1String("Purge"))
        return QStringLiteral(" · Purge");
    return QString();
}

QString HistoryRunSummary::outcomeText() const
{
    switch (state) {
    case State::Erased: return kSucceeded;
    case State::Warning: return QStringLiteral("擦除成功，有警告");
    case State::Cancelled: return QStringLiteral("已取消");
    case State::Failed: break;
    }
    const QString head = items <= 1 ? kFailed : QStringLiteral("%1 项失败").arg(failed);
    return reason.isEmpty() ? head : head + QStringLiteral("：") + reason;
}

QString displayTimeKey(const QString &timeKey)
{
    static const QRegularExpression key(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) (\\d{2})-(\\d{2})-(\\d{2})$"));
    const QRegularExpressionMatch m = key.match(timeKey);
    if (!m.hasMatch())
        return timeKey;
    return QStringLiteral("%1 %2:%3:%4").arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4));
}
