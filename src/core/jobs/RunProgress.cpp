#include "core/jobs/RunProgress.h"

#include "core/settings/SizeText.h"

#include <algorithm>
#include <cmath>

RunProgress RunProgressTracker::update(int pass, int passes, qint64 done, qint64 total, bool verifying, bool finished,
                                       qint64 elapsedMs)
{
    RunProgress p = m_last;
    // Between two files no pass is in hand: the last one stays shown.
    if (pass > 0)
        p.pass = pass;
    p.passes = passes;
    p.verifying = verifying && !finished;
    p.bytesKnown = m_bytesKnown;
    // Counts that grow past what was measured (a writer appended, another
    // program freed space) move the total with them.
    p.bytesTotal = std::max<qint64>(total, 0);
    p.bytesDone = std::clamp<qint64>(done, 0, p.bytesTotal);
    double fraction = p.bytesTotal > 0 ? double(p.bytesDone) / double(p.bytesTotal) : 0.0;
    fraction = finished ? 1.0 : std::min(fraction, kShortOfEnd);
    p.fraction = std::max(m_last.fraction, fraction);
    // The rate is measured from the first report of work done on: what was
    // done before it is not known to have taken any particular time.
    if (m_firstMs < 0 && p.bytesDone > 0) {
        m_firstMs = elapsedMs;
        m_firstFraction = p.fraction;
    }
    p.secondsLeft = -1;
    if (finished) {
        p.secondsLeft = 0;
    } else if (m_firstMs >= 0 && elapsedMs >= kMinElapsedMs && p.fraction >= kMinFraction
               && p.fraction > m_firstFraction && elapsedMs > m_firstMs) {
        const double rate = (p.fraction - m_firstFraction) / double(elapsedMs - m_firstMs);
        const qint64 leftMs = std::llround((1.0 - p.fraction) / rate);
        p.secondsLeft = (leftMs + 999) / 1000;
    }
    m_last = p;
    return p;
}

namespace RunProgressText {

QString pass(const RunProgress &p)
{
    const int passes = std::max(1, p.passes);
    const QString pass = QStringLiteral("第 %1 次，共 %2 次").arg(std::clamp(p.pass, 1, passes)).arg(passes);
    return p.verifying ? pass + QStringLiteral("：读回校验") : pass;
}

QString bytes(const RunProgress &p)
{
    const double percent = p.fraction >= 1.0 ? 100.0 : std::floor(std::clamp(p.fraction, 0.0, 1.0) * 10000.0) / 100.0;
    const QString share = p.fraction >= 1.0 ? QStringLiteral("100%") : QString::asprintf("%.2f%%", percent);
    // "已处理", never "完成": a run's share is no claim about what is erased.
    if (!p.bytesKnown)
        return QStringLiteral("已处理 %1").arg(share);
    return QStringLiteral("已处理 %1，共 %2（%3）")
        .arg(SizeText::byteToSizeWithByte(quint64(std::max<qint64>(p.bytesDone, 0))),
             SizeText::byteToSizeWithByte(quint64(std::max<qint64>(p.bytesTotal, 0))), share);
}

QString line(const RunProgress &p)
{
    return pass(p) + QStringLiteral("　") + bytes(p);
}

QString timeLeft(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("正在估算…");
    if (seconds < 60)
        return QStringLiteral("不到 1 分钟");
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60)
        return QStringLiteral("约 %1 分钟").arg(minutes);
    return minutes % 60 == 0 ? QStringLiteral("约 %1 小时").arg(minutes / 60)
                             : QStringLiteral("约 %1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
}

} // namespace RunProgressText
