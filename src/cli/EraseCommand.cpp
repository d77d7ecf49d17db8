// dravoni-cli erase: the File Eraser's run from the command line. The paths
// go through the same list rules and the same workflow as in the window, and
// the run is recorded in the history the same way.
#include "cli/CertificateOptions.h"
#include "cli/CliCommand.h"

#include "core/erasure/EraseTexts.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/FileEraserWorkflow.h"
#include "core/erasure/FileList.h"
#include "core/traces/TraceTexts.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// The list's own rules: "/" ends the batch, duplicates are skipped, paths on
// NTFS volumes are refused. A path that does not exist is an error here,
// where the window could never have been handed one.
bool fillList(const QList<QByteArray> &rawPaths, FileList *list)
{
    bool allAccepted = true;
    for (const QByteArray &raw : rawPaths) {
        // Made absolute, an empty argument (an unset shell variable) would
        // name the current folder and erase all of it.
        if (raw.isEmpty()) {
            std::fprintf(stderr, "dravoni-cli erase: an empty argument names no file or folder\n");
            allAccepted = false;
            continue;
        }
        const QByteArray path = absolutePath(raw);
        if (path == "/") {
            std::fprintf(stderr, "dravoni-cli erase: refusing to erase '/'; the paths after it are ignored\n");
            allAccepted = false;
            break;
        }
        if (list->contains(path))
            continue;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0) {
            const int err = errno;
            std::fprintf(stderr, "dravoni-cli erase: %s: %s\n", shown(path).constData(),
                         err == ENAMETOOLONG               ? "the path is too long"
                         : err == ENOENT || err == ENOTDIR ? "no such file or folder"
                                                           : std::strerror(err));
            allAccepted = false;
            continue;
        }
        if (!list->addFileToArr(path, FileObj::treatAsFolder(path))) {
            std::fprintf(stderr, "dravoni-cli erase: %s lies on an NTFS volume, which is not erased\n",
                         shown(path).constData());
            allAccepted = false;
        }
    }
    return allAccepted;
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
    const bool allAccepted = fillList(args.paths, &list);
    if (list.isEmpty())
        return 1;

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
    std::printf("Erasing %d entr%s with %s: %d pass%s%s\n", int(entries.size()), entries.size() == 1 ? "y" : "ies",
                standard.name.toUtf8().constData(), standard.passCount(), standard.passCount() == 1 ? "" : "es",
                workflow.verify() ? ", then read back" : ", not read back");
    std::fflush(stdout);
    const QList<StorageWarning> warnings = FileEraserWorkflow::storageWarnings(entries);
    printStorageWarning(StorageWarning::text(warnings));
    workflow.useStorageWarnings(warnings);
    workflow.useCertificateInfo(certificate.applied());
    // Older copies in the trash are other files: taken only when asked for.
    const QList<traces::TrashCopy> trash = args.includeTrash ? FileEraserWorkflow::trashCopiesOf(entries)
                                                             : QList<traces::TrashCopy>();

    QString lastShown;
    QObject::connect(&workflow, &FileEraserWorkflow::progress, [&lastShown](const FileEraserProgress &p) {
        if (p.currentPath.isEmpty() || p.currentPath == lastShown)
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
    bool allErased = allAccepted;
    bool writerUnknown = false;
    for (int i = 0; i < report.entries.size(); ++i) {
        const FileObj &o = report.entries.at(i);
        const erasure::EntryResult &r = report.results.at(i);
        std::printf("%s %s\n", o.failStr.toUtf8().constData(), o.shownPath.toUtf8().constData());
        if (r.outcome != erasure::EntryOutcome::Erased)
            allErased = false;
        // Why it was not erased, or what a success took, in the words of the
        // history's report.
        if (const QString why = EraseTexts::entryReason(r); !why.isEmpty())
            std::fprintf(stderr, "dravoni-cli erase: %s: %s\n", o.shownPath.toUtf8().constData(),
                         why.toUtf8().constData());
        writerUnknown = writerUnknown || r.outcome == erasure::EntryOutcome::WriterUnknown;
        for (const erasure::EraseProblem &p : r.problems) {
            writerUnknown = writerUnknown || p.outcome == erasure::EntryOutcome::WriterUnknown;
            // The chosen folder's own problem (left because of its parent) is the line above.
            if (p.path != r.path)
                std::fprintf(stderr, "    %s: %s\n", shown(p.path).constData(),
                             EraseTexts::problemReason(p).toUtf8().constData());
        }
        const traces::EntryTraces t = report.traces.value(i);
        if (const QString erased = TraceTexts::erasedSummary(t); !erased.isEmpty())
            std::printf("    %s\n", erased.toUtf8().constData());
        if (t.indexRequests > 0)
            std::printf("    %s\n", TraceTexts::indexNote().toUtf8().constData());
        if (!t.trashLeft.isEmpty())
            std::printf("    %s; --include-trash erases them too\n",
                        TraceTexts::trashLeftText(t.trashLeft).toUtf8().constData());
        for (const traces::TraceFailure &f : t.failures) {
            allErased = false;
            std::fprintf(stderr, "dravoni-cli erase: %s: %s\n", o.shownPath.toUtf8().constData(),
                         TraceTexts::failureText(f.path, f.reason).toUtf8().constData());
        }
    }
    if (writerUnknown)
        std::fprintf(stderr, "dravoni-cli erase: files whose writers could not be ruled out were left unwritten; "
                             "--allow-unconfirmed-writers erases them anyway\n");
    std::fflush(stdout);
    if (!report.recorded())
        std::fprintf(stderr, "dravoni-cli erase: the run could not be recorded in the history: %s\n",
                     report.history.reason.toUtf8().constData());
    if (interruptedBy != 0)
        return 128 + interruptedBy;
    return allErased && report.recorded() ? 0 : 1;
}

const bool registered = registerCliCommand(
    {"erase",
     "  erase [--standard INDEX] [--no-verify] [--include-trash] [--allow-unconfirmed-writers]\n"
     "        [--resources DIR] [--organisation TEXT] [--operator TEXT] [--validator TEXT]\n"
     "        [--destination TEXT] PATH...\n"
     "               erase files and folders beyond recovery (INDEX 0-7 picks the standard for this run)\n"
     "               and record the run in the history; every file is read back after the last pass\n"
     "               (\"擦除后校验\") unless --no-verify is given or the setting is off. The thumbnails\n"
     "               and recent-list entries of what is erased go with it; older copies in the trash\n"
     "               only with --include-trash. A file that no check can show to be free of other\n"
     "               writers (another user's file) is left unwritten unless --allow-unconfirmed-writers\n"
     "               is given. The other options say who stands behind the run in its certificate\n"
     "               (else the stored \"证书信息\")",
     runErase});

} // namespace
