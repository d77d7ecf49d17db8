/*
 * Writes one recorded run to a file as JSON or as an HTML page. The write reads the whole history,
 * looks the run up by its key, then reads the run's stored report separately and hands both to the
 * chosen writer. A history that cannot be read or a missing key stops it before the file is
 * touched, while an unreadable report only costs a warning on standard error.
 */
#include "cli/ReportExport.h"

#include "core/history/DoDataBase.h"
#include "core/history/HistoryHtml.h"

#include <cstdio>

namespace ReportExport {

std::optional<Format> formatOfName(const QString &path)
{
    // Just the part after the last slash counts, so "a.json/run" asks for no format and
    // "a/RUN.JSON" asks for JSON.
    const QString name = path.section(QLatin1Char('/'), -1).toLower();
    if (name.endsWith(QLatin1String(".json")))
        return Format::Json;
    if (name.endsWith(QLatin1String(".html")) || name.endsWith(QLatin1String(".htm")))
        return Format::Html;
    return std::nullopt;
}

Written write(const QString &key, const QString &path, std::optional<Format> format, QString *error)
{
    const HistoryRead read = DoDataBase::returnDoDataBase().readAll();
    if (!read.result.ok()) {
        *error = QStringLiteral("the history cannot be read: %1").arg(read.result.reason);
        return Written::Unreadable;
    }
    if (!read.runs.contains(key)) {
        *error = QStringLiteral("no run recorded at '%1'").arg(key);
        return Written::NoSuchRun;
    }
    HistoryResult reportRead;
    const std::optional<RunReport> report = DoDataBase::returnDoDataBase().readReport(key, &reportRead);
    // The rows alone still say what was erased.
    if (!reportRead.ok())
        std::fprintf(stderr, "dravoni-cli: the run's report cannot be read (%s); exporting its rows\n",
                     reportRead.reason.toUtf8().constData());
    // A format given by the caller wins over the name: "run.json" with Html gets a page. Without
    // one, "run.json" gives JSON and "run.txt" falls back to HTML.
    const Format chosen = format ? *format : formatOfName(path).value_or(Format::Html);
    const bool written = chosen == Format::Json
                             ? HistoryHtml::writeJSON(path, key, read.runs.value(key), report, error)
                             : HistoryHtml::writeHTML(path, key, read.runs.value(key), error, report);
    return written ? Written::Ok : Written::NotWritten;
}

} // namespace ReportExport
