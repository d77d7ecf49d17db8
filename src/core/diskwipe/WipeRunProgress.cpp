#include "core/diskwipe/WipeRunProgress.h"

#include "core/jobs/TimeLeft.h"

#include <algorithm>

namespace diskwipe {

namespace {
// A pass's own share stops short of its end until the pass says it is done:
// a fill sampled at 100 % of the free size is still being written and
// removed, and a cancel then leaves the run short of its end.
constexpr double kShortOfEnd = 0.9999;
} // namespace

WipeRunProgress WipeRunTracker::update(const FreeSpaceProgress &p, qint64 elapsedMs)
{
    if (p.passes < 1 || p.pass < 1)
        return m_last;
    const int pass = std::min(p.pass, p.passes);
    const double within = p.passDone ? 1.0 : std::clamp(p.percent / 100.0, 0.0, kShortOfEnd);
    double fraction = (double(pass - 1) + within) / double(p.passes);
    const bool runDone = p.passDone && pass == p.passes;
    if (!runDone)
        fraction = std::min(fraction, kShortOfEnd);
    // The free size a pass measures against can grow while it writes (another
    // program frees space): the run's progress does not go back for it.
    m_last.fraction = std::max(m_last.fraction, fraction);
    m_last.secondsLeft = TimeLeft::estimateSeconds(m_last.fraction, elapsedMs);
    return m_last;
}

} // namespace diskwipe
