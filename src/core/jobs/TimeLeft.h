#pragma once

#include <QtGlobal>

// The time a run still needs, told from how far it got in how long. Said
// only once the run has gone long and far enough for its pace to mean
// something: a guess from the first seconds would promise minutes for hours.
namespace TimeLeft {

constexpr qint64 kMinElapsedMs = 10000; // the run has gone this long
constexpr double kMinFraction = 0.01;   // and this far

// Whole seconds left, rounded up; -1 while it cannot be told yet, and 0 once
// the run is at its end.
qint64 estimateSeconds(double fraction, qint64 elapsedMs);

} // namespace TimeLeft
