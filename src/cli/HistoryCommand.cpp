// dravoni-cli history: the recorded erasure runs, newest first, and the HTML
// page of one run.
#include "cli/CliCommand.h"

#include "core/erasure/EraseTexts.h"
#include "core/history/DoDataBase.h"
#include "core/history/HistoryHtml.h"
#include "platform/Paths.h"

#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

// Tabs and line breaks inside a path would break the one-row-a-line form,
// and other control characters (a terminal's escape sequences) could redraw
// it: they are written as \xNN.
QByteArray cell(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n'))
            out += QLatin1Char(' ');
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out.toUtf8();
}

int listRuns()
{
    const HistoryRead read = DoDataBase::returnDoDataBase().readAll();
    if (!read.result.ok()) {
        std::fprintf(stderr, "dravoni-cli history: the history cannot be read: %s\n",
                     read.result.reason.toUtf8().constData());
        return 1;
    }
    const HistoryRuns &runs = read.runs;
    QStringList keys = runs.keys();
    std::sort(keys.begin(), keys.end(), std::greater<QString>());
    if (keys.isEmpty()) {
        std::printf("No erasure runs recorded.\n");
        return 0;
    }
    for (const QString &key : keys) {
        std::printf("%s\n", key.toUtf8().constData());
        for (const HistoryRow &row : runs.value(key)) {
            if (row.isTitle())
                continue;
            std::printf("    %s\t%s\t%s\n", cell(row.result).constData(), cell(row.standard).constData(),
                        cell(row.item).constData());
        }
    }
    return 0;
}

int exportRun(const QString &key, const QString &file, bool asJson)
{
    const HistoryRead read = DoDataBase::returnDoDataBase().readAll();
    if (!read.result.ok()) {
        std::fprintf(stderr, "dravoni-cli history: the history cannot be read: %s\n",
                     read.result.reason.toUtf8().constData());
        return 1;
    }
    const HistoryRuns &runs = read.runs;
    if (!runs.contains(key)) {
        std::fprintf(stderr, "dravoni-cli history: no run recorded at '%s'\n", cell(key).constData());
        return 1;
    }
    HistoryResult reportRead;
    const std::optional<RunReport> report = DoDataBase::returnDoDataBase().readReport(key, &reportRead);
    if (!reportRead.ok())
        std::fprintf(stderr, "dravoni-cli history: the run's report cannot be read (%s); exporting its rows\n",
                     reportRead.reason.toUtf8().constData());
    QString why;
    const bool written = asJson ? HistoryHtml::writeJSON(file, key, runs.value(key), report, &why)
                                : HistoryHtml::writeHTML(file, key, runs.value(key), &why, report);
    if (!written) {
        std::fprintf(stderr, "dravoni-cli history: cannot write '%s': %s\n",
                     EraseTexts::displayPath(QFile::encodeName(file)).toUtf8().constData(), why.toUtf8().constData());
        return 1;
    }
    return 0;
}

int runHistory(const QStringList &argsIn)
{
    QStringList args = argsIn;
    const int r = int(args.indexOf(QStringLiteral("--resources")));
    if (r >= 0 && r + 1 < args.size()) {
        platform::setResourcesDir(args[r + 1]);
        args.remove(r, 2);
    }
    if (args.isEmpty())
        return listRuns();
    const bool asJson = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.size() == 3 && args[0] == QLatin1String("export"))
        return exportRun(args[1], args[2], asJson);
    std::fprintf(stderr, "usage: dravoni-cli history [--resources DIR] [export KEY FILE [--json]]\n");
    return 2;
}

const bool registered = registerCliCommand(
    {"history",
     "  history [--resources DIR]\n"
     "               list the recorded erasure runs, newest first\n"
     "  history [--resources DIR] export KEY FILE [--json]\n"
     "               write the erasure report of the run recorded at KEY (\"yyyy-MM-dd HH-mm-ss\") as an\n"
     "               HTML page, or as JSON with --json, each with the SHA-256 of its content",
     runHistory});

} // namespace
