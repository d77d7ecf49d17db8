#pragma once

#include "core/diskwipe/FreeSpaceWipe.h"

#include <QElapsedTimer>

namespace diskwipe {

// How far the whole fill of a wipe is, over all its passes: what the bar and
// the label show, so the bar does not start again at every pass.
struct WipeRunProgress {
    double fraction = 0.0;   // 0..1 of every pass together; never falls; 1 only once the last pass is done
    qint64 secondsLeft = -1; // estimated from the pace so far; -1 until it can be told
};

// Turns the fill's per-pass reports into the whole run's progress. On the
// worker that runs the fill, one per run.
class WipeRunTracker
{
public:
    WipeRunTracker() { m_clock.start(); }

    WipeRunProgress update(const FreeSpaceProgress &pass) { return update(pass, m_clock.elapsed()); }
    // The same with the time since the fill began given, for tests.
    WipeRunProgress update(const FreeSpaceProgress &pass, qint64 elapsedMs);

private:
    QElapsedTimer m_clock;
    WipeRunProgress m_last;
};

} // namespace diskwipe
