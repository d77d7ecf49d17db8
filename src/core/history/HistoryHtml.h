#pragma once

#include "core/history/HistoryRow.h"

// The HTML page of one recorded run, as the history view exports it.
namespace HistoryHtml {

// &, <, >, and " written as character entities.
QString escape(const QString &text);
// The whole page: prologue, the heading row with the time key, the run's rows
// (the title row as 项目 / 擦除标准 / 结果), epilogue.
QString page(const QString &timeKey, const HistoryRun &rows);
// Writes the page to path as UTF-8, atomically: a new file beside it, flushed
// and renamed over the name. A name that is a link or not a regular file is
// refused. False when it cannot; error receives why.
bool writeHTML(const QString &path, const QString &timeKey, const HistoryRun &rows, QString *error = nullptr);

} // namespace HistoryHtml
