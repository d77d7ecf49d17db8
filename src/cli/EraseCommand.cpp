// dravoni-cli erase: the File Eraser's run from the command line. The paths
// go through the same list rules and the same workflow as in the window, and
// the run is recorded in the history the same way.
#include "cli/CertificateOptions.h"
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/EraseKeys.h"

#include "core/erasure/EraseTexts.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/FileEraserWorkflow.h"
#include "core/erasure/FileList.h"
#include "core/traces/TraceTexts.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> g_signal{0};

void onSignal(int signo)
{
    g_signal.store(signo);
}

QByteArray shown(const QByteArray &path)
{
    return EraseTexts::displayPath(path).toUtf8();
}

// The absolute path the kernel would reach, in the system's bytes. Every
// folder on the way is resolved as the kernel resolves it (a ".." after a
// link leads to the link target's parent, not back beside the link); the
// last component is never resolved, so a link is erased as the link. A
// parent that cannot be resolved is left as given, and the look that
// follows reports it.
QByteArray absolutePath(const QByteArray &arg)
{
    QByteArray full = arg;
    if (!full.startsWith('/')) {
        QByteArray cwd(4096, '\0');
        while (!::getcwd(cwd.data(), size_t(cwd.size())) && errno == ERANGE)
            cwd.resize(cwd.size() * 2);
        full = QByteArray(cwd.constData()) + '/' + arg;
    }
    while (full.size() > 1 && full.endsWith('/'))
        full.chop(1);
    const qsizetype slash = full.lastIndexOf('/');
    QByteArray parent = slash <= 0 ? QByteArray("/") : full.left(slash);
    QByteArray name = full.mid(slash + 1);
    if (name == "." || name == "..") {
        // The folder itself: resolved whole.
        parent = full;
        name.clear();
    }
    char *resolved = ::realpath(parent.constData(), nullptr);
    if (!resolved)
        return full;
    QByteArray out(resolved);
    std::free(resolved);
    if (name.isEmpty())
        return out;
    return out == "/" ? '/' + name : out + '/' + name;
}

struct Arguments {
    std::optional<EraserStandards::StandardId> standard; // --standard; the stored choice without it
    bool noVerify = false;
    bool includeTrash = false;
    bool unconfirmedWriters = false;
    QList<QByteArray> paths;
};

// Returns the exit status for a usage error, or -1 when the arguments are fine.
int parse(const QList<QByteArray> &args, Arguments *out)
{
    bool optionsDone = false;
    for (int i = 0; i < args.size(); ++i) {
        const QByteArray &a = args[i];
        if (!optionsDone && a == "--") {
            optionsDone = true;
        } else if (!optionsDone && a == "--standard" && i + 1 < args.size()) {
            bool ok = false;
            const int index = args[++i].toInt(&ok);
            out->standard = ok ? EraserStandards::idForIndex(index) : std::nullopt;
            if (!out->standard) {
                std::fprintf(stderr, "dravoni-cli erase: --standard takes an index from 0 to %d\n",
                             EraserStandards::kCount - 1);
                return 2;
            }
        } else if (!optionsDone && a == "--no-verify") {
            out->noVerify = true;
        } else if (!optionsDone && a == "--include-trash") {
            out->includeTrash = true;
        } else if (!optionsDone && a == "--allow-unconfirmed-writers") {
            out->unconfirmedWriters = true;
        } else if (!optionsDone && a == "--resources" && i + 1 < args.size()) {
            platform::setResourcesDir(QFile::decodeName(args[++i]));
        } else if (!optionsDone && a.startsWith("--")) {
            std::fprintf(stderr, "dravoni-cli erase: unexpected option '%s'\n", shown(a).constData());
            return 2;
        } else {
            out->paths << a;
        }
    }
    if (out->paths.isEmpty()) {
        std::fprintf(stderr, "dravoni-cli erase: name at least one file or folder\n");
        return 2;
    }
    return -1;
}

// What became of the paths named before the run: their count by why they
// were left out, so the exit status says whether anything was there at all.
struct Rejected {
    int missing = 0; // no such file or folder
    int refused = 0; // "/", an NTFS volume, an empty argument
    QJsonArray items;
    void add(const QByteArray &path, const char *outcome, const QString &why)
    {
        (QByteArrayView(outcome) == "not-found" ? missing : refused) += 1;
        cli::fail(path.isEmpty() ? why : EraseTexts::displayPath(path) + QStringLiteral(": ") + why);
        const QJsonObject item{{QStringLiteral("path"), cli::pathValue(path)},
                               {QStringLiteral("outcome"), QLatin1String(outcome)},
                               {QStringLiteral("erased"), false},
                               {QStringLiteral("reason"), why}};
        items.append(item);
        cli::event("item", item);
    }
};

// The list's own rules: "/" ends the batch, duplicates are skipped, paths on
// NTFS volumes are refused. A path that does not exist is an error here,
// where the window could never have been handed one.
void fillList(const QList<QByteArray> &rawPaths, FileList *list, Rejected *rejected)
{
    for (const QByteArray &raw : rawPaths) {
        // Made absolute, an empty argument (an unset shell variable) would
        // name the current folder and erase all of it.
        if (raw.isEmpty()) {
            rejected->add(raw, "refused", QStringLiteral("an empty argument names no file or folder"));
            continue;
        }
        const QByteArray path = absolutePath(raw);
        if (path == "/") {
            rejected->add(path, "refused", QStringLiteral("refusing to erase '/'; the paths after it are ignored"));
            break;
        }
        if (list->contains(path))
            continue;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0) {
            const int err = errno;
            const bool missing = err == ENOENT || err == ENOTDIR;
            rejected->add(path, missing ? "not-found" : "refused",
                          err == ENAMETOOLONG ? QStringLiteral("the path is too long")
                          : missing           ? QStringLiteral("no such file or folder")
                                              : QString::fromLocal8Bit(std::strerror(err)));
            continue;
        }
        if (!list->addFileToArr(path, FileObj::treatAsFolder(path)))
            rejected->add(path, "refused", QStringLiteral("lies on an NTFS volume, which is not erased"));
    }
}

// What an erase would reach, measured by the engine's own walk: a script's
// dry run sees the files and bytes the run would overwrite.
QJsonObject plannedItem(const FileObj &entry)
{
    QJsonObject item{{QStringLiteral("path"), cli::pathValue(entry.path)},
                     {QStringLiteral("outcome"), QStringLiteral("would-erase")},
                     {QStringLiteral("erased"), false}};
    const qsizetype slash = entry.path.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArray("/") : entry.path.left(slash);
    const int dirFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        const erasure::TreeMeasure m = erasure::measureAt(dirFd, entry.path.mid(slash + 1), entry.path, CancelToken());
        ::close(dirFd);
        item.insert(QStringLiteral("folder"), m.isFolder);
        item.insert(QStringLiteral("files"), double(m.files));
        item.insert(QStringLiteral("bytes"), double(m.bytes));
    }
    return item;
}

// The run's result from what the engine said of each entry and what was left
// out before it: an exit status a script can act on.
cli::Outcome outcomeOf(const FileEraserReport &report, const Rejected &rejected, int interruptedBy)
{
    if (interruptedBy != 0)
        return cli::Outcome::Interrupted;
    bool allErased = rejected.missing + rejected.refused == 0;
    bool anyVerifyFailed = false;
    bool anyChanged = false;
    bool anyVanished = false;
    for (const traces::EntryTraces &t : report.traces)
        allErased = allErased && t.allErased();
    for (const erasure::EntryResult &r : report.results) {
        allErased = allErased && r.outcome == erasure::EntryOutcome::Erased;
        anyVerifyFailed = anyVerifyFailed || r.outcome == erasure::EntryOutcome::VerifyFailed;
        anyVanished = anyVanished || r.outcome == erasure::EntryOutcome::Vanished;
        anyChanged = anyChanged || r.outcome == erasure::EntryOutcome::Erased || r.filesErased > 0
                     || r.bytesOverwritten > 0 || r.filesDamaged > 0;
    }
    if (anyVerifyFailed)
        return cli::Outcome::VerifyFailed;
    if (allErased)
        return report.recorded() ? cli::Outcome::Done : cli::Outcome::Failures;
    if (anyChanged)
        return cli::Outcome::Failures;
    // Nothing was written: whether because nothing named was there, or
    // because what was there was refused.
    const bool noneThere = rejected.refused == 0 && (anyVanished || report.results.isEmpty())
                           && std::all_of(report.results.cbegin(), report.results.cend(),
                                          [](const auto &r) { return r.outcome == erasure::EntryOutcome::Vanished; });
    return noneThere ? cli::Outcome::NotFound : cli::Outcome::Refused;
}

// An entry is erased only with the desktop's copies of it (thumbnails,
// recent lists, the trash copies chosen), as the history records it.
QJsonObject itemOf(const FileObj &entry, const erasure::EntryResult &r, const traces::EntryTraces &t)
{
    const bool erased = r.outcome == erasure::EntryOutcome::Erased;
    QJsonObject item{{QStringLiteral("path"), cli::pathValue(entry.path)},
                     {QStringLiteral("outcome"),
                      erased && !t.allErased() ? QStringLiteral("traces-left") : EraseKeys::outcome(r.outcome)},
                     {QStringLiteral("erased"), erased && t.allErased()},
                     {QStringLiteral("files"), double(r.filesErased)},
                     {QStringLiteral("bytes"), double(r.bytesOverwritten)},
                     {QStringLiteral("verifiedBytes"), double(r.bytesVerified)}};
    if (const QString why = EraseTexts::entryReason(r); !why.isEmpty())
        item.insert(QStringLiteral("reason"), why);
    else if (!t.allErased())
        item.insert(QStringLiteral("reason"),
                    TraceTexts::failureText(t.failures.first().path, t.failures.first().reason));
    if (t.erasedCount() > 0 || t.indexRequests > 0)
        item.insert(QStringLiteral("traces"),
                    QJsonObject{{QStringLiteral("thumbnails"), t.thumbnails},
                                {QStringLiteral("recentEntries"), t.recentEntries},
                                {QStringLiteral("trashCopies"), t.trashCopies},
                                {QStringLiteral("indexes"), QJsonArray::fromStringList(t.indexes)}});
    if (r.filesDamaged > 0)
        item.insert(QStringLiteral("damagedFiles"), double(r.filesDamaged));
    if (r.problemCount > 0) {
        QJsonArray problems;
        for (const erasure::EraseProblem &p : r.problems)
            problems.append(QJsonObject{{QStringLiteral("path"), cli::pathValue(p.path)},
                                        {QStringLiteral("outcome"), EraseKeys::outcome(p.outcome)},
                                        {QStringLiteral("reason"), EraseTexts::problemReason(p)}});
        item.insert(QStringLiteral("problems"), problems);
        item.insert(QStringLiteral("problemCount"), double(r.problemCount));
    }
    return item;
}

int runErase(const QStringList &)
{
    Arguments args;
    QList<QByteArray> raw = cliRawArguments();
    CertificateOptions certificate;
    if (const int usage = certificate.take("erase", raw); usage >= 0)
        return usage;
    if (const int usage = parse(raw, &args); usage >= 0)
        return usage;
    FileList list;
    Rejected rejected;
    fillList(args.paths, &list, &rejected);
    cli::Result result;
    result.isRun = true;
    result.items = rejected.items;
    if (list.isEmpty()) {
        result.outcome = rejected.refused == 0 ? cli::Outcome::NotFound : cli::Outcome::Refused;
        return cli::finish(result);
    }
    if (cli::options().dryRun) {
        for (const FileObj &entry : list.selectedEntries())
            result.items.append(plannedItem(entry));
        result.caveats << FileEraserWorkflow::storageWarning(list.selectedEntries());
        result.caveats.removeAll(QString());
        result.outcome = rejected.items.isEmpty() ? cli::Outcome::Done
                         : rejected.refused == 0  ? cli::Outcome::NotFound
                                                  : cli::Outcome::Refused;
        return cli::finish(result);
    }
    if (!cli::historyReady()) {
        result.outcome = cli::Outcome::Refused;
        return cli::finish(result);
    }

    // A reader that goes away (| head) must never stop an erase half done:
    // writes to the closed pipe just fail.
    std::signal(SIGPIPE, SIG_IGN);
    // Interrupts cancel within one chunk, and the run is still recorded.
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    FileEraserWorkflow workflow;
    if (args.standard)
        workflow.useStandard(*args.standard);
    if (args.noVerify)
        workflow.useVerify(false);
    if (args.unconfirmedWriters)
        workflow.allowUnconfirmedWriters(true);
    const FileObjList entries = list.selectedEntries();
    const EraserStandards::Standard standard = workflow.standard();
    std::fprintf(cli::out(), "Erasing %d entr%s with %s: %d pass%s%s\n", int(entries.size()),
                 entries.size() == 1 ? "y" : "ies", standard.name.toUtf8().constData(), standard.passCount(),
                 standard.passCount() == 1 ? "" : "es", workflow.verify() ? ", then read back" : ", not read back");
    std::fflush(cli::out());
    const QList<StorageWarning> warnings = FileEraserWorkflow::storageWarnings(entries);
    const QString warning = StorageWarning::text(warnings);
    printStorageWarning(warning);
    if (!warning.isEmpty())
        result.caveats << warning;
    workflow.useStorageWarnings(warnings);
    workflow.useCertificateInfo(certificate.applied());
    // Older copies in the trash are other files: taken only when asked for.
    const QList<traces::TrashCopy> trash = args.includeTrash ? FileEraserWorkflow::trashCopiesOf(entries)
                                                             : QList<traces::TrashCopy>();

    QString lastShown;
    cli::ProgressLines progressLines;
    QObject::connect(&workflow, &FileEraserWorkflow::progress,
                     [&lastShown, &progressLines](const FileEraserProgress &p) {
                         QJsonObject fields = EraseKeys::progress(p.run);
                         fields.insert(QStringLiteral("items"), p.itemCount);
                         fields.insert(QStringLiteral("itemsDone"), p.itemsDone);
                         progressLines.report(fields);
                         if (cli::json() || p.currentPath.isEmpty() || p.currentPath == lastShown)
                             return;
                         lastShown = p.currentPath;
                         std::printf("[%3.0f%%] %d/%d %s\n", p.job.fraction * 100.0, p.itemsDone + 1, p.itemCount,
                                     p.currentPath.toUtf8().constData());
                         std::fflush(stdout);
                     });
    QObject::connect(&workflow, &FileEraserWorkflow::finished, [] { QCoreApplication::quit(); });
    QTimer poll;
    int interruptedBy = 0;
    QObject::connect(&poll, &QTimer::timeout, [&workflow, &interruptedBy] {
        const int signo = g_signal.exchange(0);
        if (signo == 0 || interruptedBy != 0)
            return;
        interruptedBy = signo;
        std::fprintf(stderr, "dravoni-cli erase: interrupted; stopping the file in progress\n");
        workflow.cancel();
    });
    poll.start(20);
    workflow.start(entries, trash);
    QCoreApplication::exec();
    poll.stop();

    const FileEraserReport &report = workflow.lastReport();
    bool writerUnknown = false;
    for (int i = 0; i < report.entries.size(); ++i) {
        const FileObj &o = report.entries.at(i);
        const erasure::EntryResult &r = report.results.at(i);
        const traces::EntryTraces t = report.traces.value(i);
        const QJsonObject item = itemOf(o, r, t);
        result.items.append(item);
        cli::event("item", item);
        std::fprintf(cli::out(), "%s %s\n", o.failStr.toUtf8().constData(), o.shownPath.toUtf8().constData());
        // Why it was not erased, or what a success took, in the words of the
        // history's report.
        if (const QString why = EraseTexts::entryReason(r); !why.isEmpty()) {
            if (r.outcome != erasure::EntryOutcome::Erased)
                cli::fail(o.shownPath + QStringLiteral(": ") + why);
            else
                std::fprintf(stderr, "dravoni-cli erase: %s: %s\n", o.shownPath.toUtf8().constData(),
                             why.toUtf8().constData());
        }
        writerUnknown = writerUnknown || r.outcome == erasure::EntryOutcome::WriterUnknown;
        for (const erasure::EraseProblem &p : r.problems) {
            writerUnknown = writerUnknown || p.outcome == erasure::EntryOutcome::WriterUnknown;
            // The chosen folder's own problem (left because of its parent) is the line above.
            if (p.path != r.path)
                std::fprintf(stderr, "    %s: %s\n", shown(p.path).constData(),
                             EraseTexts::problemReason(p).toUtf8().constData());
        }
        if (const QString erased = TraceTexts::erasedSummary(t); !erased.isEmpty())
            std::fprintf(cli::out(), "    %s\n", erased.toUtf8().constData());
        if (t.indexRequests > 0)
            std::fprintf(cli::out(), "    %s\n", TraceTexts::indexNote().toUtf8().constData());
        if (!t.trashLeft.isEmpty()) {
            const QString left = TraceTexts::trashLeftText(t.trashLeft);
            std::fprintf(cli::out(), "    %s; --include-trash erases them too\n", left.toUtf8().constData());
            result.caveats << left;
        }
        for (const traces::TraceFailure &f : t.failures)
            cli::fail(o.shownPath + QStringLiteral(": ") + TraceTexts::failureText(f.path, f.reason));
    }
    if (writerUnknown)
        std::fprintf(stderr, "dravoni-cli erase: files whose writers could not be ruled out were left unwritten; "
                             "--allow-unconfirmed-writers erases them anyway\n");
    std::fflush(cli::out());
    if (!report.recorded())
        cli::fail(QStringLiteral("the run could not be recorded in the history: ") + report.history.reason);
    result.key = report.timeKey;
    result.outcome = outcomeOf(report, rejected, interruptedBy);
    result.signal = interruptedBy;
    result.fields.insert(QStringLiteral("standard"), EraseKeys::standard(report.standard));
    result.fields.insert(QStringLiteral("verify"), report.verify);
    result.fields.insert(QStringLiteral("recorded"), report.recorded());
    return cli::finish(result);
}

const bool registered = registerCliCommand(
    {"erase",
     "  erase [--standard INDEX] [--no-verify] [--include-trash] [--allow-unconfirmed-writers]\n"
     "        [--resources DIR] [--organisation TEXT] [--operator TEXT] [--validator TEXT]\n"
     "        [--destination TEXT] [--dry-run] [RUN OPTIONS] PATH...\n"
     "               erase files and folders beyond recovery (INDEX 0-7 picks the standard for this run)\n"
     "               and record the run in the history; every file is read back after the last pass\n"
     "               (\"擦除后校验\") unless --no-verify is given or the setting is off. The thumbnails\n"
     "               and recent-list entries of what is erased go with it; older copies in the trash\n"
     "               only with --include-trash. A file that no check can show to be free of other\n"
     "               writers (another user's file) is left unwritten unless --allow-unconfirmed-writers\n"
     "               is given. The other options say who stands behind the run in its certificate\n"
     "               (else the stored \"证书信息\")",
     runErase, nullptr, cli::Json | cli::Yes | cli::DryRun | cli::Report | cli::HistoryDb});

} // namespace
