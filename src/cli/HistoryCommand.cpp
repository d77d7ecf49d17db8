// dravoni-cli history: the recorded erasure runs, newest first, and the HTML
// page of one run.
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/ReportExport.h"

#include "core/erasure/EraseTexts.h"
#include "core/history/DoDataBase.h"
#include "platform/Paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <vector>

namespace {

QByteArray cell(const QString &s)
{
    return oneLine(s).toUtf8();
}

// Whether bytes print as they are: UTF-8 of characters that oneLine keeps
// (no control characters, no byte-order mark, no noncharacter), so decoding
// and encoding them again would give the same bytes back.
bool printsAsIs(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f)
                return false;
            ++p;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        if ((c & 0xe0) == 0xc0) {
            length = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3f);
        }
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp < 0xa0 || cp == 0xfeff
            || (cp >= 0xfdd0 && cp <= 0xfdef) || (cp & 0xfffe) == 0xfffe)
            return false;
        p += length;
    }
    return true;
}

void appendCell(QByteArray &out, QByteArrayView bytes)
{
    // Nearly every text needs nothing done: only the rest is decoded.
    if (printsAsIs(bytes))
        out += bytes;
    else
        out += cell(QString::fromUtf8(bytes));
}

// The listing made as the rows are read, without a map of the history: runs
// come oldest first, each its own piece of the text, and are written out in
// the opposite order.
class Listing : public HistoryRowReader
{
public:
    void run(const QString &key) override
    {
        m_runStarts.push_back(m_text.size());
        m_text += key.toUtf8();
        m_text += '\n';
    }
    void row(QByteArrayView item, QByteArrayView standard, QByteArrayView result) override
    {
        if (item == QByteArrayView("Items")) // the title row
            return;
        m_text += "    ";
        appendCell(m_text, result);
        m_text += '\t';
        appendCell(m_text, standard);
        m_text += '\t';
        appendCell(m_text, item);
        m_text += '\n';
    }
    void restart() override
    {
        m_text.clear();
        m_runStarts.clear();
    }
    bool isEmpty() const { return m_runStarts.empty(); }
    // Piece by piece into stdout's buffer, so the text is not copied again:
    // a long history is tens of thousands of lines.
    void write() const
    {
        // Nothing is printed before the listing, so its buffer can still be
        // made large: a few writes instead of one per 4 KiB.
        static char buffer[1 << 20];
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        qsizetype end = m_text.size();
        for (auto start = m_runStarts.crbegin(); start != m_runStarts.crend(); ++start) {
            std::fwrite(m_text.constData() + *start, 1, size_t(end - *start), stdout);
            end = *start;
        }
    }

private:
    QByteArray m_text;
    std::vector<qsizetype> m_runStarts;
};

// The runs as one JSON document, newest first, each with its rows as stored.
int listRunsAsJson()
{
    const HistoryRead read = DoDataBase::returnDoDataBase().readAll();
    if (!read.result.ok()) {
        cli::fail(QStringLiteral("the history cannot be read: ") + read.result.reason);
        return cli::finish(cli::Result(cli::Outcome::Failures));
    }
    QJsonArray runs;
    for (auto run = read.runs.constKeyValueBegin(); run != read.runs.constKeyValueEnd(); ++run) {
        QJsonArray rows;
        for (const HistoryRow &row : run->second) {
            if (row.isTitle())
                continue;
            rows.append(QJsonObject{{QStringLiteral("item"), row.item},
                                    {QStringLiteral("standard"), row.standard},
                                    {QStringLiteral("result"), row.result}});
        }
        runs.prepend(QJsonObject{{QStringLiteral("key"), run->first}, {QStringLiteral("rows"), rows}});
    }
    cli::Result result;
    result.fields.insert(QStringLiteral("runs"), runs);
    return cli::finish(result);
}

int listRuns()
{
    if (cli::json())
        return listRunsAsJson();
    Listing listing;
    const HistoryResult read = DoDataBase::returnDoDataBase().readAll(listing);
    if (!read.ok()) {
        cli::fail(QStringLiteral("the history cannot be read: ") + read.reason);
        return 1;
    }
    if (listing.isEmpty()) {
        std::printf("No erasure runs recorded.\n");
        return 0;
    }
    listing.write();
    return 0;
}

// The format an export writes: --html, else the file's extension, else
// --json, else a page.
int exportRun(const QString &key, const QString &file, bool asHtml)
{
    std::optional<ReportExport::Format> format = ReportExport::formatOfName(file);
    if (asHtml)
        format = ReportExport::Format::Html;
    else if (!format && cli::json())
        format = ReportExport::Format::Json;
    QString why;
    const ReportExport::Written written = ReportExport::write(key, file, format, &why);
    cli::Result result;
    if (written != ReportExport::Written::Ok) {
        cli::fail(
            written == ReportExport::Written::NotWritten
                ? QStringLiteral("cannot write '%1': %2").arg(EraseTexts::displayPath(QFile::encodeName(file)), why)
                : oneLine(why));
        result.outcome = written == ReportExport::Written::NoSuchRun ? cli::Outcome::NotFound : cli::Outcome::Failures;
        return cli::finish(result);
    }
    const bool json = format.value_or(ReportExport::Format::Html) == ReportExport::Format::Json;
    result.fields.insert(QStringLiteral("key"), key);
    result.fields.insert(QStringLiteral("file"), file);
    result.fields.insert(QStringLiteral("format"), json ? QStringLiteral("json") : QStringLiteral("html"));
    return cli::finish(result);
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
    const bool asHtml = args.removeAll(QStringLiteral("--html")) > 0;
    if (args.size() == 3 && args[0] == QLatin1String("export"))
        return exportRun(args[1], args[2], asHtml);
    cli::fail(QStringLiteral("usage: dravoni-cli history [--resources DIR] [export KEY FILE [--html]]"));
    return 2;
}

const bool registered = registerCliCommand(
    {"history",
     "  history [--resources DIR] [--history-db PATH] [--json]\n"
     "               list the recorded erasure runs, newest first\n"
     "  history [--resources DIR] [--history-db PATH] export KEY FILE [--json|--html]\n"
     "               write the erasure report of the run recorded at KEY (\"yyyy-MM-dd HH-mm-ss\") as JSON or\n"
     "               an HTML page, as FILE's extension says (else JSON with --json, else a page), each with the\n"
     "               SHA-256 of its content",
     runHistory, cli::Json | cli::HistoryDb});

} // namespace
