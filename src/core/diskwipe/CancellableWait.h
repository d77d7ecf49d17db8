#pragma once

#include "core/jobs/CancelToken.h"

// A worker's pause of a nominal length (scaled by Timing) that a cancel cuts
// short within 50 ms.
namespace diskwipe {

// False when the wait ended because of a cancel.
bool waitUnlessCancelled(int nominalMs, const CancelToken &cancel);

} // namespace diskwipe
