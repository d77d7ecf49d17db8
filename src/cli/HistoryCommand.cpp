// dravoni-cli history: the recorded erasure runs, newest first, and the
// signed certificate of one run as JSON, an HTML page or a PDF.
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"

#include "core/certificate/CertificateFiles.h"
#include "core/erasure/EraseTexts.h"
#include "core/history/DoDataBase.h"
#include "platform/Paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <optional>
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

// A --history-db that no run has made yet is not found; the resources'
// own database missing, or any history that cannot be read, is a failure.
cli::Outcome outcomeOf(const HistoryResult &read)
{
    return read.status == HistoryStatus::Missing && !cli::options().historyDb.isEmpty() ? cli::Outcome::NotFound
                                                                                        : cli::Outcome::Failures;
}

// The runs as one JSON document, newest first, each with its rows as stored.
int listRunsAsJson()
{
    const HistoryRead read = DoDataBase::returnDoDataBase().readAll();
    if (!read.result.ok()) {
        cli::fail(QStringLiteral("the history cannot be read: ") + read.result.reason);
        return cli::finish(cli::Result(outcomeOf(read.result)));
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
        return cli::exitStatus(outcomeOf(read));
    }
    if (listing.isEmpty()) {
        std::printf("No erasure runs recorded.\n");
        return 0;
    }
    listing.write();
    return 0;
}

// What "export" was asked for, from its options.
struct ExportArguments {
    std::optional<ReportFile::Format> format; // --json, --pdf or --html
    CertificatePdf::Paper paper = CertificatePdf::Paper::A4;
    Certificate::ExportOptions options;
    QString keyFile;
    QStringList words; // KEY FILE
};

// -1 when the options were fine, else the exit status of a usage error.
int parseExport(const QStringList &args, ExportArguments *out)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--pdf")) {
            out->format = ReportFile::Format::Pdf;
        } else if (a == QLatin1String("--html")) {
            out->format = ReportFile::Format::Html;
        } else if (a == QLatin1String("--paper") && hasValue) {
            const QString paper = args[++i].toLower();
            if (paper != QLatin1String("a4") && paper != QLatin1String("letter")) {
                std::fprintf(stderr, "dravoni-cli history: --paper takes a4 or letter\n");
                return 2;
            }
            out->paper = paper == QLatin1String("letter") ? CertificatePdf::Paper::Letter : CertificatePdf::Paper::A4;
        } else if (a == QLatin1String("--validator") && hasValue) {
            out->options.validator = args[++i];
        } else if (a == QLatin1String("--destination") && hasValue) {
            out->options.destination = args[++i];
        } else if (a == QLatin1String("--key-file") && hasValue) {
            out->keyFile = args[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "dravoni-cli history: unexpected option '%s'\n", cell(a).constData());
            return 2;
        } else {
            out->words << a;
        }
    }
    return -1;
}

// The format an export writes: the one asked for, else the file's extension,
// else JSON with --json, else a page.
ReportFile::Format exportFormat(const ExportArguments &args)
{
    if (args.format)
        return *args.format;
    return ReportFile::formatOfName(args.words.value(1))
        .value_or(cli::json() ? ReportFile::Format::Json : ReportFile::Format::Html);
}

QString formatKey(ReportFile::Format format)
{
    switch (format) {
    case ReportFile::Format::Json: return QStringLiteral("json");
    case ReportFile::Format::Html: return QStringLiteral("html");
    case ReportFile::Format::Pdf: return QStringLiteral("pdf");
    }
    return {};
}

int exportRun(const ExportArguments &args)
{
    CertificateFiles::ExportRequest request;
    request.timeKey = args.words.at(0);
    request.path = args.words.at(1);
    request.format = exportFormat(args);
    request.paper = args.paper;
    request.options = args.options;
    request.keyFile = args.keyFile;
    const CertificateFiles::ExportResult written = CertificateFiles::exportRun(request);
    if (!written.reportNote.isEmpty())
        std::fprintf(stderr, "dravoni-cli history: %s\n", written.reportNote.toUtf8().constData());
    if (!written.written) {
        cli::fail(oneLine(written.error));
        return cli::finish(cli::Result(written.noSuchRun ? cli::Outcome::NotFound : cli::Outcome::Failures));
    }
    std::fprintf(stderr, "dravoni-cli history: signed with the key %s\n", written.fingerprint.toUtf8().constData());
    cli::Result result;
    result.fields = {{QStringLiteral("key"), request.timeKey},
                     {QStringLiteral("file"), request.path},
                     {QStringLiteral("format"), formatKey(request.format)},
                     {QStringLiteral("fingerprint"), written.fingerprint}};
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
    if (args.first() == QLatin1String("export")) {
        ExportArguments e;
        if (const int usage = parseExport(args.mid(1), &e); usage >= 0)
            return usage;
        if (e.words.size() == 2)
            return exportRun(e);
    }
    cli::fail(QStringLiteral("usage: dravoni-cli history [--resources DIR] [export KEY FILE [--json|--pdf|--html] "
                             "[--paper a4|letter] [--validator TEXT] [--destination TEXT] [--key-file PEM]]"));
    return 2;
}

// A PDF is drawn with QtGui.
bool historyNeedsGui(const QStringList &args)
{
    const qsizetype at = args.indexOf(QStringLiteral("export"));
    if (at < 0)
        return false;
    ExportArguments e;
    return parseExport(args.mid(at + 1), &e) < 0 && e.words.size() == 2 && exportFormat(e) == ReportFile::Format::Pdf;
}

const bool registered = registerCliCommand(
    {"history",
     "  history [--resources DIR] [--history-db PATH] [--json]\n"
     "               list the recorded erasure runs, newest first\n"
     "  history [--resources DIR] [--history-db PATH] export KEY FILE [--json|--pdf|--html] [--paper a4|letter]\n"
     "        [--validator TEXT] [--destination TEXT] [--key-file PEM]\n"
     "               write the signed erasure certificate of the run recorded at KEY (\"yyyy-MM-dd HH-mm-ss\")\n"
     "               as JSON, a PDF (A4 unless --paper letter) or an HTML page: the option, else FILE's\n"
     "               extension, else JSON with --json, else a page; signed with the installation's key, the stored key "
     "file or\n"
     "               --key-file; --validator and --destination add who checked it and where the media went",
     runHistory, historyNeedsGui, cli::Json | cli::HistoryDb});

} // namespace
