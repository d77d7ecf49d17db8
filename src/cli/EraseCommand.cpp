// dravoni-cli erase: the File Eraser's run from the command line. The paths
// go through the same list rules as in the window, the erase engine erases
// them, and the run is recorded in the history the same way.
#include "cli/CliCommand.h"

#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/FileList.h"
#include "core/history/DoDataBase.h"
#include "core/settings/PublicUtilities.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

CancelToken *g_cancel = nullptr;

void onInterrupt(int)
{
    if (g_cancel)
        g_cancel->cancel();
}

QByteArray text(const QString &s)
{
    return s.toUtf8();
}

// An absolute, clean path that still names the link itself, not its target.
QString absolutePath(const QString &arg)
{
    if (arg == QLatin1String("/"))
        return arg;
    return QDir::cleanPath(QDir::current().absoluteFilePath(arg));
}

int runErase(const QStringList &args)
{
    int standard = -1;
    QStringList rawPaths;
    bool optionsDone = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (!optionsDone && a == QLatin1String("--")) {
            optionsDone = true;
        } else if (!optionsDone && a == QLatin1String("--standard") && i + 1 < args.size()) {
            bool ok = false;
            standard = args[++i].toInt(&ok);
            if (!ok || standard < 0 || standard >= EraserStandards::kCount) {
                std::fprintf(stderr, "dravoni-cli erase: --standard takes an index from 0 to %d\n",
                             EraserStandards::kCount - 1);
                return 2;
            }
        } else if (!optionsDone && a == QLatin1String("--resources") && i + 1 < args.size()) {
            platform::setResourcesDir(args[++i]);
        } else if (!optionsDone && a.startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "dravoni-cli erase: unexpected option '%s'\n", text(a).constData());
            return 2;
        } else {
            rawPaths << a;
        }
    }
    if (rawPaths.isEmpty()) {
        std::fprintf(stderr, "dravoni-cli erase: name at least one file or folder\n");
        return 2;
    }

    // The list's own rules: "/" ends the batch, duplicates are skipped, paths
    // on NTFS volumes are refused. A path that does not exist is an error here,
    // where the window could never have been handed one.
    FileList list;
    bool allAccepted = true;
    for (const QString &raw : rawPaths) {
        // Made absolute, an empty argument (an unset shell variable) would
        // name the current folder and erase all of it.
        if (raw.isEmpty()) {
            std::fprintf(stderr, "dravoni-cli erase: an empty argument names no file or folder\n");
            allAccepted = false;
            continue;
        }
        const QString path = absolutePath(raw);
        if (path == QLatin1String("/")) {
            std::fprintf(stderr, "dravoni-cli erase: refusing to erase '/'; the paths after it are ignored\n");
            allAccepted = false;
            break;
        }
        if (list.contains(path))
            continue;
        const QFileInfo fi(path);
        if (!fi.exists() && !fi.isSymLink()) {
            std::fprintf(stderr, "dravoni-cli erase: %s: no such file or folder\n", text(path).constData());
            allAccepted = false;
            continue;
        }
        if (!list.addFileToArr(path, FileObj::treatAsFolder(path))) {
            std::fprintf(stderr, "dravoni-cli erase: %s lies on an NTFS volume, which is not erased\n",
                         text(path).constData());
            allAccepted = false;
        }
    }
    if (list.isEmpty())
        return 1;

    const QString standardName =
        standard >= 0 ? EraserStandards::name(standard) : PublicUtilities::getEraserTimes();
    QList<QByteArray> entries;
    for (const FileObj &o : list.entries()) {
        if (o.isSelect)
            entries.append(QFile::encodeName(o.url));
    }
    std::printf("Erasing %d item%s with %s\n", int(entries.size()), entries.size() == 1 ? "" : "s",
                text(standardName).constData());
    std::fflush(stdout);

    erasure::EraseOptions options;
    options.passes = standard >= 0 ? EraserStandards::passCountForIndex(standard) : EraserStandards::currentPassCount();

    // Ctrl-C and SIGTERM cancel within one chunk of the file being written;
    // storing to the token's atomic flag is safe in a signal handler.
    CancelToken cancel;
    g_cancel = &cancel;
    struct sigaction sa = {};
    sa.sa_handler = onInterrupt;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A closed pipe on stdout must not stop an erase half-way.
    signal(SIGPIPE, SIG_IGN);

    QByteArray lastPath;
    const QList<erasure::EntryResult> outcomes =
        erasure::eraseEntries(entries, options, cancel, [&](const erasure::EraseProgress &p) {
            if (p.currentPath.isEmpty() || p.currentPath == lastPath)
                return;
            lastPath = p.currentPath;
            const double percent = p.bytesTotal > 0 ? double(p.bytesDone) * 100.0 / double(p.bytesTotal) : 0.0;
            std::printf("[%3.0f%%] %d/%d %s\n", percent, p.entryIndex + 1, p.entryCount, p.currentPath.constData());
            std::fflush(stdout);
        });
    g_cancel = nullptr;
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);

    bool refused = false;
    int finished = 0;
    for (const erasure::EntryResult &r : outcomes) {
        const bool ok = r.outcome == erasure::EntryOutcome::Erased;
        refused = refused || r.outcome == erasure::EntryOutcome::PermissionDenied;
        finished += r.outcome != erasure::EntryOutcome::Cancelled;
        std::printf("%-7s %s\n", ok ? "Success" : "Fail", r.path.constData());
    }
    // The engine's own word decides, not a later look at the path.
    FileObjList results = list.takeSelectedWithResults();
    for (int i = 0; i < results.size() && i < outcomes.size(); ++i)
        results[i].failStr = outcomes[i].outcome == erasure::EntryOutcome::Erased ? QStringLiteral("擦除成功")
                                                                                 : QStringLiteral("擦除失败");
    DoDataBase::returnDoDataBase().writePlistForHistoryWithArr(results, standardName);
    PublicUtilities::writeUpDataHistoryStr(QStringLiteral("WipeFileHistory"), QStringLiteral("1"));

    bool allGone = allAccepted;
    for (const FileObj &o : results) {
        std::printf("%s %s\n", text(o.failStr).constData(), text(o.url).constData());
        allGone = allGone && o.failStr == QStringLiteral("擦除成功");
    }
    if (refused)
        std::fprintf(stderr, "dravoni-cli erase: some items were refused for lack of permission\n");
    if (finished < outcomes.size())
        std::fprintf(stderr, "dravoni-cli erase: cancelled; %d of %d items were processed\n", finished,
                     int(outcomes.size()));
    return allGone ? 0 : 1;
}

const bool registered = registerCliCommand(
    {"erase",
     "  erase [--standard INDEX] [--resources DIR] PATH...\n"
     "               erase files and folders beyond recovery (INDEX 0-7 picks the standard for this run)\n"
     "               and record the run in the history",
     runErase});

} // namespace
