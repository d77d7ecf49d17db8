#pragma once

#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraserStandards.h"
#include "core/jobs/RunProgress.h"

#include <QJsonObject>
#include <QString>

// What a script reads of the engine's runs: the words for its outcomes
// ("erased", "open-for-writing"), stable unlike the Chinese texts a person
// reads, the standard a run carried out, and a long run's progress.
namespace EraseKeys {

QString outcome(erasure::EntryOutcome outcome);
// {"index", "name", "passes"}
QJsonObject standard(const EraserStandards::Standard &standard);
// The pass of the passes, the bytes done of all the run writes and reads
// back, the share, whether the last pass is being read back, and the
// seconds left once they can be told ("eta").
QJsonObject progress(const RunProgress &p);

} // namespace EraseKeys
