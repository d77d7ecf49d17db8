#include "core/diskwipe/WipeRunProgress.h"

#include <algorithm>

namespace diskwipe {

namespace {
// A run that measured no free space to fill counts each pass as one unit, by
// the file system's share.
constexpr qint64 kUnit = 1000000;
} // namespace

RunProgress WipeRunTracker::update(const FreeSpaceProgress &pass)
{
    return progressOf(pass, std::nullopt);
}

RunProgress WipeRunTracker::update(const FreeSpaceProgress &pass, qint64 elapsedMs)
{
    return progressOf(pass, elapsedMs);
}

RunProgress WipeRunTracker::progressOf(const FreeSpaceProgress &p, std::optional<qint64> elapsedMs)
{
    if (p.passes < 1 || p.pass < 1)
        return m_tracker.last();
    const int pass = std::min(p.pass, p.passes);
    // Each pass writes the free space measured at the start; what it writes
    // beyond that (blocks the allocator handed out late, space another
    // program freed) does not move the bar past the pass.
    const qint64 each = p.passBytes > 0 ? p.passBytes : kUnit;
    qint64 within = p.passBytes > 0 ? std::min(p.written, each)
                                    : qint64(std::clamp(p.percent, 0.0, 100.0) / 100.0 * double(kUnit));
    if (p.passDone || p.verifying)
        within = each;
    m_tracker.setBytesKnown(p.passBytes > 0);
    const qint64 read = p.verify ? each : 0;
    const qint64 total = qint64(p.passes) * each + read;
    qint64 done = qint64(pass - 1) * each + within;
    if (p.verifying)
        done += std::min(p.verified, each);
    const bool runDone = p.passDone && pass == p.passes;
    if (runDone)
        done = total;
    return elapsedMs ? m_tracker.update(pass, p.passes, done, total, p.verifying, runDone, *elapsedMs)
                     : m_tracker.update(pass, p.passes, done, total, p.verifying, runDone);
}

} // namespace diskwipe
