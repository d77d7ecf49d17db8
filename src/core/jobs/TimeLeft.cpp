/*
 * Projects the average pace so far onto the rest: a quarter done in 60 s leaves 180 s.
 */
#include "core/jobs/TimeLeft.h"

#include <cmath>

namespace TimeLeft {

qint64 estimateSeconds(double fraction, qint64 elapsedMs)
{
    if (fraction >= 1.0)
        return 0;
    // Negated so that a NaN fraction also returns -1.
    if (!(fraction >= kMinFraction) || elapsedMs < kMinElapsedMs)
        return -1;
    const qint64 leftMs = std::llround(double(elapsedMs) * (1.0 - fraction) / fraction);
    return (leftMs + 999) / 1000;
}

} // namespace TimeLeft
