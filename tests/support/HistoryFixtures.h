#pragma once

#include "core/history/DoDataBase.h"

#include <QStringList>

// For tests that link the history: history rows made the way the program
// makes them.
namespace HistoryFixtures {

// Records a finished File Eraser run in the two steps the File Eraser takes:
// every row begun as "擦除失败", then completed with the row's own result.
// Stops at the first step that fails and returns its result.
inline HistoryResult recordFileRun(const QList<HistoryRow> &rows)
{
    QList<HistoryRow> begun = rows;
    QStringList results;
    for (HistoryRow &row : begun) {
        results << row.result;
        row.result = QStringLiteral("擦除失败");
    }
    DoDataBase &store = DoDataBase::returnDoDataBase();
    RecordedRun run;
    const HistoryResult first = store.beginRun(QStringLiteral("WipeFile"), begun, &run);
    if (!first.ok())
        return first;
    return store.completeRun(run, results);
}

} // namespace HistoryFixtures
