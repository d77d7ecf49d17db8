/*
 * Turns the way a command ends into an exit status and, under --json, a result line, and holds the
 * common options that the commands read. The options, the command's name and the latest failure
 * text live in file-wide variables, so setCommand and takeOptions have to run before the functions
 * that read them. fail prints a failure and keeps its text, which finish later puts into the
 * result. finishUnsaid does the same for a command that ended without calling finish.
 */
#include "cli/CliOutput.h"

#include "core/certificate/CertificateFiles.h"
#include "core/erasure/EraseTexts.h"
#include "core/history/DoDataBase.h"

#include <QJsonDocument>
#include <QStringDecoder>

#include <cerrno>
#include <sys/stat.h>

namespace cli {
namespace {

Options g_options;
QString g_command;
// The latest text wins; finish adds it to a result whose outcome is not Done.
QString g_reason;
// Replaced only by a non-empty key, so a later fail without one keeps the earlier refusal.
QString g_refusal;
bool g_resultSaid = false;
bool g_isRun = false;

constexpr int kSchema = 1;

void writeLine(const QJsonObject &object)
{
    // Compact JSON escapes line breaks inside strings, so one object is one line. The flush lets a
    // reader on a pipe see it at once.
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

bool isUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error, instead of keeping it for a next
    // call. Encoding the text again also catches what the decoder changes without an error, such
    // as a leading byte order mark that it drops.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError() && text.toUtf8() == bytes;
}

// Where a file the command writes is to go: the folder must be there (a long
// run should not end in a report that cannot be written), and the name must
// not be a link or anything but a regular file.
QString unusableTarget(const QByteArray &path)
{
    struct stat st;
    // lstat looks at the name itself, so a link is seen as one even when it points to a regular
    // file.
    if (::lstat(path.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return QStringLiteral("is a symbolic link, which is never followed");
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("is not a regular file");
        return {};
    }
    // ENOENT means that the file or a folder above it is missing; the folder check below tells the
    // two apart.
    if (errno != ENOENT)
        return QString::fromLocal8Bit(std::strerror(errno));
    const qsizetype slash = path.lastIndexOf('/');
    // run.pdf gives ".", /run.pdf gives "/" and out/run.pdf gives "out". The stat below follows
    // links, so the folder may be one.
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QStringLiteral("its folder does not exist");
    return {};
}

// The signed certificate of the run, in the format the file's name asks for.
CertificateFiles::ExportResult exportReport(const QString &key, const QString &path)
{
    CertificateFiles::ExportRequest request;
    request.timeKey = key;
    request.path = path;
    request.format = ReportFile::formatOfName(path).value_or(ReportFile::Format::Html);
    return CertificateFiles::exportRun(request);
}

} // namespace

bool reportIsPdf()
{
    return !g_options.report.isEmpty() && ReportFile::formatOfName(g_options.report) == ReportFile::Format::Pdf;
}

int exitStatus(Outcome outcome, int signal)
{
    switch (outcome) {
    case Outcome::Done: return 0;
    case Outcome::Failures: return 1;
    case Outcome::Usage: return 2;
    case Outcome::Refused: return 3;
    case Outcome::VerifyFailed: return 4;
    case Outcome::NotFound: return 5;
    // Without a known signal, 2 (SIGINT) is assumed, which gives 130; signal 15 gives 143.
    case Outcome::Interrupted: return 128 + (signal > 0 ? signal : 2);
    }
    return 1;
}

Outcome outcomeOfStatus(int status)
{
    switch (status) {
    case 0: return Outcome::Done;
    case 2: return Outcome::Usage;
    case 3: return Outcome::Refused;
    case 4: return Outcome::VerifyFailed;
    case 5: return Outcome::NotFound;
    // Status 1 lands here too, with every other status up to 128 that has no case of its own.
    default: return status > 128 ? Outcome::Interrupted : Outcome::Failures;
    }
}

QString outcomeKey(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done: return QStringLiteral("done");
    case Outcome::Failures: return QStringLiteral("failures");
    case Outcome::Usage: return QStringLiteral("usage");
    case Outcome::Refused: return QStringLiteral("refused");
    case Outcome::VerifyFailed: return QStringLiteral("verify-failed");
    case Outcome::NotFound: return QStringLiteral("not-found");
    case Outcome::Interrupted: return QStringLiteral("interrupted");
    }
    return {};
}

const Options &options()
{
    return g_options;
}

void setCommand(const QString &name, bool isRun)
{
    g_command = name;
    g_isRun = isRun;
}

int takeOptions(const char *command, unsigned takes, QList<QByteArray> &args)
{
    // Keeps the text as well as printing it, so that the JSON result can give it as the reason.
    const auto usage = [command](const char *what) {
        std::fprintf(stderr, "dravoni-cli %s: %s\n", command, what);
        g_reason = QString::fromUtf8(what);
        return 2;
    };
    // Known first, so that a usage error is said as JSON too.
    for (const QByteArray &a : std::as_const(args)) {
        if (a == "--")
            break;
        g_options.json = g_options.json || ((takes & Json) && a == "--json");
    }
    // Words not taken here stay in args in their order for the command, as does everything from
    // "--" on.
    for (qsizetype i = 0; i < args.size();) {
        // A reference into args, so it must not be read after one of the removals below.
        const QByteArray &a = args[i];
        if (a == "--")
            break;
        const bool hasValue = i + 1 < args.size();
        if ((takes & Json) && a == "--json") {
            g_options.json = true;
        } else if ((takes & Yes) && a == "--yes") {
            g_options.yes = true;
        } else if ((takes & DryRun) && a == "--dry-run") {
            g_options.dryRun = true;
        } else if ((takes & (Report | HistoryDb)) && (a == "--report" || a == "--history-db")) {
            const bool report = a == "--report";
            // One of the pair is taken by this command, but not this one: it stays in args like
            // any unknown word.
            if (!(takes & (report ? Report : HistoryDb))) {
                ++i;
                continue;
            }
            if (!hasValue)
                return usage(report ? "--report takes a file name" : "--history-db takes a file name");
            const QByteArray value = args[i + 1];
            if (value.isEmpty() || !isUtf8(value))
                return usage(report ? "--report: name the file in UTF-8" : "--history-db: name the file in UTF-8");
            if (report) {
                if (!ReportFile::formatOfName(QString::fromUtf8(value)))
                    return usage("--report: name a .json, .html or .pdf file; its extension says the format");
                if (const QString why = unusableTarget(value); !why.isEmpty()) {
                    // Not said through usage, because the printed message carries the path; the
                    // kept reason leaves it out.
                    std::fprintf(stderr, "dravoni-cli %s: --report %s %s\n", command,
                                 EraseTexts::displayPath(value).toUtf8().constData(), why.toUtf8().constData());
                    g_reason = QStringLiteral("--report: ") + why;
                    return 2;
                }
                g_options.report = QString::fromUtf8(value);
            } else {
                g_options.historyDb = QString::fromUtf8(value);
            }
            args.remove(i, 2);
            continue;
        } else {
            ++i;
            continue;
        }
        // A flag is one word, an option with a value two. In both cases i stays, as the next word
        // has moved into its place.
        args.remove(i);
    }
    return -1;
}

// To be called before anything is erased, since its message says that nothing was.
bool historyReady()
{
    if (g_options.historyDb.isEmpty())
        return true;
    const HistoryResult r = DoDataBase::returnDoDataBase().prepare(true);
    if (!r.ok())
        fail(QStringLiteral("the history database %1 cannot be used: %2; nothing was erased")
                 .arg(EraseTexts::displayPath(g_options.historyDb.toUtf8()), r.reason),
             QStringLiteral("history-db"));
    return r.ok();
}

FILE *out()
{
    // Under --json standard output is kept for JSON lines, so text for people moves to stderr.
    return g_options.json ? stderr : stdout;
}

// Only prints and remembers: the caller still has to return a status or call finish.
void fail(const QString &why, const QString &refusal)
{
    std::fprintf(stderr, "dravoni-cli %s: %s\n", g_command.toUtf8().constData(), why.toUtf8().constData());
    std::fflush(stderr);
    g_reason = why;
    if (!refusal.isEmpty())
        g_refusal = refusal;
}

QString lastReason()
{
    return g_reason;
}

QJsonValue pathValue(QByteArrayView bytes)
{
    if (isUtf8(bytes))
        return QString::fromUtf8(bytes);
    // A JSON string cannot hold bytes that are not UTF-8. Such a path becomes an object, where
    // base64 gives back the exact bytes, so a reader must expect both forms.
    return QJsonObject{{QStringLiteral("base64"), QString::fromLatin1(bytes.toByteArray().toBase64())},
                       {QStringLiteral("escaped"), EraseTexts::displayPath(bytes.toByteArray())}};
}

void event(const char *name, QJsonObject fields)
{
    // Inserted last, so a caller's own fields named schema or event are overwritten.
    fields.insert(QStringLiteral("schema"), kSchema);
    fields.insert(QStringLiteral("event"), QLatin1String(name));
    writeLine(fields);
}

void ProgressLines::report(const QJsonObject &fields)
{
    if (!json())
        return;
    // The first call is written at once. Later ones within 1000 ms of the last written line are
    // dropped, not queued: 400 ms after it is lost, 1000 ms after it is written. The last progress
    // of a run may therefore never appear.
    if (m_last.isValid() && m_last.elapsed() < 1000)
        return;
    m_last.start();
    event("progress", fields);
}

int finish(Result result)
{
    QJsonValue report = QJsonValue::Null;
    // A run refused or stopped before it was recorded has nothing to report.
    const bool ranAtAll = !result.key.isEmpty() || result.outcome == Outcome::Done
                          || result.outcome == Outcome::Failures;
    // An interrupted run that has a key still gets its report.
    if (result.isRun && !g_options.report.isEmpty() && ranAtAll) {
        QString why;
        if (result.key.isEmpty()) {
            why = QStringLiteral("the run was not recorded in the history, so it has no report");
        } else if (const CertificateFiles::ExportResult written = exportReport(result.key, g_options.report);
                   written.written) {
            report = g_options.report;
            if (!g_options.json)
                std::printf("report: %s\n", EraseTexts::displayPath(g_options.report.toUtf8()).toUtf8().constData());
        } else {
            why = written.error;
        }
        // Still null on both failed paths. Only Done is lowered, so exit status 0 becomes 1, while
        // a 4 or 130 says more and is kept.
        if (report.isNull()) {
            fail(QStringLiteral("the report could not be written to %1: %2")
                     .arg(EraseTexts::displayPath(g_options.report.toUtf8()), why));
            if (result.outcome == Outcome::Done)
                result.outcome = Outcome::Failures;
        }
    }
    // Worked out after the report, so that a failed report shows in the status and the outcome
    // alike.
    const int status = exitStatus(result.outcome, result.signal);
    if (g_options.json) {
        QJsonObject o = result.fields;
        o.insert(QStringLiteral("command"), g_command);
        o.insert(QStringLiteral("outcome"), outcomeKey(result.outcome));
        o.insert(QStringLiteral("exit"), status);
        if (result.outcome != Outcome::Done && !g_reason.isEmpty())
            o.insert(QStringLiteral("reason"), g_reason);
        if (!g_refusal.isEmpty() && result.outcome == Outcome::Refused)
            o.insert(QStringLiteral("refusal"), g_refusal);
        // A run's result has these fields even when there is nothing to put in them, with null for
        // a missing key or report.
        if (result.isRun) {
            o.insert(QStringLiteral("key"), result.key.isEmpty() ? QJsonValue(QJsonValue::Null) : result.key);
            o.insert(QStringLiteral("items"), result.items);
            o.insert(QStringLiteral("caveats"), QJsonArray::fromStringList(result.caveats));
            o.insert(QStringLiteral("report"), report);
        }
        event("result", o);
    }
    g_resultSaid = true;
    return status;
}

// Rebuilds a result from the bare status: 143 becomes Interrupted with signal 15, and 3 becomes
// Refused with no signal.
void finishUnsaid(const QString &command, int status)
{
    if (g_resultSaid || !g_options.json)
        return;
    g_command = command;
    Result r;
    r.isRun = g_isRun;
    r.outcome = outcomeOfStatus(status);
    r.signal = status > 128 ? status - 128 : 0;
    finish(r);
}

} // namespace cli
