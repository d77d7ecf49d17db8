#pragma once

#include "core/diskwipe/FreeSpaceWipe.h"
#include "core/jobs/RunProgress.h"

namespace diskwipe {

// How far the whole fill of a wipe is, over all its passes and the read-back
// of the last: what the bar, the labels and the command line show, so the bar
// does not start again at every pass and does not stand still while the last
// pass is read back. On the worker that runs the fill, one per run.
class WipeRunTracker
{
public:
    RunProgress update(const FreeSpaceProgress &pass);
    // The same with the time since the fill began given, for tests.
    RunProgress update(const FreeSpaceProgress &pass, qint64 elapsedMs);
    const RunProgress &last() const { return m_tracker.last(); }

private:
    RunProgress progressOf(const FreeSpaceProgress &pass, std::optional<qint64> elapsedMs);
    RunProgressTracker m_tracker;
};

} // namespace diskwipe
