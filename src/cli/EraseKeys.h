#pragma once

#include "core/erasure/EraseEngine.h"

#include <QString>

// The words a script reads for the engine's outcomes ("erased",
// "open-for-writing"): stable, unlike the Chinese texts a person reads.
namespace EraseKeys {

QString outcome(erasure::EntryOutcome outcome);

} // namespace EraseKeys
