// dravoni-cli history: the recorded erasure runs, newest first, and the HTML
// page of one run.
#include "cli/CliCommand.h"

#include "core/erasure/EraseTexts.h"
#include "core/history/DoDataBase.h"
#include "core/history/HistoryHtml.h"
#include "platform/Paths.h"

#include <QFile>

#include <cstdio>

namespace {

QByteArray cell(const QString &s)
{
    return oneLine(s).toUtf8();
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
    if (runs.isEmpty()) {
        std::printf("No erasure runs recorded.\n");
        return 0;
    }
    // One write for the whole listing: a long history is tens of thousands of lines.
    QByteArray out;
    for (auto run = runs.constEnd(); run != runs.constBegin();) {
        --run; // newest first
        out += run.key().toUtf8();
        out += '\n';
        for (const HistoryRow &row : run.value()) {
            if (row.isTitle())
                continue;
            out += "    ";
            out += cell(row.result);
            out += '\t';
            out += cell(row.standard);
            out += '\t';
            out += cell(row.item);
            out += '\n';
        }
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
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
