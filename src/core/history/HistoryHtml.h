#pragma once

#include "core/history/HistoryRow.h"
#include "core/history/RunReport.h"

#include <QJsonObject>

#include <optional>

// The HTML page of one recorded run, as the history view exports it.
namespace HistoryHtml {

// &, <, >, and " written as character entities.
QString escape(const QString &text);
// The whole page: prologue, the heading row with the time key, the run's rows
// (the title row as 项目 / 擦除标准 / 结果), epilogue. With a report, the
// erasure report follows the rows, and the page ends with the SHA-256 of
// everything above its last line.
QString page(const QString &timeKey, const HistoryRun &rows, const std::optional<RunReport> &report = std::nullopt);
// Writes the page to path as UTF-8, atomically: a new file beside it, flushed
// and renamed over the name. A name that is a link or not a regular file is
// refused. False when it cannot; error receives why.
bool writeHTML(const QString &path, const QString &timeKey, const HistoryRun &rows, QString *error = nullptr,
               const std::optional<RunReport> &report = std::nullopt);

// The same run as JSON: the time key, the rows and the report, and "sha256",
// the digest of the document's compact form without that member.
QByteArray json(const QString &timeKey, const HistoryRun &rows, const std::optional<RunReport> &report);
// Writes it as writeHTML writes the page.
bool writeJSON(const QString &path, const QString &timeKey, const HistoryRun &rows,
               const std::optional<RunReport> &report, QString *error = nullptr);
// The digest a JSON export carries, computed from the document as read back.
QString jsonDigest(QJsonObject document);

} // namespace HistoryHtml
