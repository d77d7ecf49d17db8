#include "core/diskwipe/FillPlan.h"

namespace diskwipe {

FillPlan FillPlan::forFreeBytes(qint64 freeBytes)
{
    FillPlan p;
    p.freeBytes = freeBytes < 0 ? 0 : freeBytes;
    p.units = p.freeBytes / kFillUnit;
    p.fillFiles = p.units < 2 ? 0 : p.units - 1;
    p.tailNumber = p.units;
    const qint64 planned = p.fillFiles * kFillFileSize;
    // From 22 units on, the fill files alone outgrow F (134,217,736 against
    // 128,000,000 a unit): the last of them then end on the full device and
    // the tail has nothing left to cover.
    p.tailBytes = planned >= p.freeBytes ? 0 : p.freeBytes - planned;
    return p;
}

} // namespace diskwipe
