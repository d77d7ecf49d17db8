#pragma once

#include <QString>

// The eight erasure standards. A standard only fixes the number of overwrite
// passes; the index is what is stored (EraserTimesTag), the pass count what the
// erasure code reads (EraserTimes).
namespace EraserStandards {

constexpr int kCount = 8;

// The display name of index 0–7; empty outside the table.
QString name(int index);
// 3 → 2, 4 → 3, 5 → 3, 6 → 7, 7 → 35; every other index → 1.
int passCountForIndex(int index);
// The confirmation dialogs' lookup of a "%d" index text: "0"…"7" give the
// table's names, anything else the name of index 0.
QString nameForIndexString(const QString &indexText);
// Stores a picker choice: EraserTimes, then EraserTimesTag, then synchronises.
void store(int index);
// Stores the level panel's choice: EraserTimes alone, then synchronises. The
// tag stays; a run then records the standard that has this pass count.
void storePassCount(qint64 passes);
// EraserTimes, or 1 when it is 0 or less (no upper bound here).
int currentPassCount();
// First-run defaults: when EraserTimes reads 0, EraserTimes = 1 and EraserTimesTag = 0.
void writeFirstRunDefaults();

} // namespace EraserStandards
