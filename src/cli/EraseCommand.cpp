// dravoni-cli erase: the File Eraser's run from the command line. The paths
// go through the same list rules and job runner as in the window, and the run
// is recorded in the history the same way.
#include "cli/CliCommand.h"

#include "core/dispatch/Dispatch.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/FileList.h"
#include "core/erasure/RemoveFileAndFolder.h"
#include "core/history/DoDataBase.h"
#include "core/settings/SettingsFile.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<bool> g_interrupted{false};

void onInterrupt(int)
{
    g_interrupted.store(true);
}

QByteArray text(const QString &s)
{
    return s.toUtf8();
}

// Prints what the runner reports; the end is handed to the main thread.
class ErasePrinter : public RemoveFileAndFolderDelegate
{
public:
    explicit ErasePrinter(int total) : m_total(total) {}

    void removeProgress(float percent, const QString &path, int index) override
    {
        QMutexLocker lock(&m_mutex);
        std::printf("[%3.0f%%] %d/%d %s\n", double(percent), index + 1, m_total, text(path).constData());
        std::fflush(stdout);
    }
    void haveFailEraser() override { m_refused = true; }
    void removeObjEnd(const QList<FileObj> &processed) override
    {
        dispatch::onMain([this, processed] {
            m_processed = processed;
            m_ended = true;
            QCoreApplication::quit();
        });
    }

    bool ended() const { return m_ended; }
    bool refused() const { return m_refused; }
    const QList<FileObj> &processed() const { return m_processed; }

private:
    QMutex m_mutex;
    int m_total;
    bool m_refused = false; // main thread only, like every field below
    bool m_ended = false;
    QList<FileObj> m_processed;
};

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
        standard >= 0 ? EraserStandards::name(standard) : EraserStandards::currentName();
    const FileObjList job = list.buildJobList();
    std::printf("Erasing %d item%s with %s\n", int(job.size()), job.size() == 1 ? "" : "s",
                text(standardName).constData());
    std::fflush(stdout);

    ErasePrinter printer(int(job.size()));
    RemoveFileAndFolder runner(&printer);
    if (standard >= 0)
        runner.setPassCount(EraserStandards::passCountForIndex(standard));

    // Ctrl-C cancels between items, as the window's cancel button does; the
    // item in progress is finished first.
    struct sigaction sa = {};
    sa.sa_handler = onInterrupt;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&runner] {
        if (g_interrupted.exchange(false)) {
            std::fprintf(stderr, "dravoni-cli erase: cancelling after the current item\n");
            runner.isCancel();
        }
    });
    poll.start(100);

    runner.benginToTraskWithArr(job);
    while (!printer.ended())
        QCoreApplication::exec();
    poll.stop();
    // Let a permission refusal queued before the end arrive.
    QCoreApplication::processEvents();

    for (const FileObj &o : printer.processed())
        std::printf("%-7s %s\n", text(o.failStr).constData(), text(o.url).constData());
    const FileObjList results = list.takeSelectedWithResults();
    DoDataBase::returnDoDataBase().writePlistForHistoryWithArr(results, standardName);
    SettingsFile::setWipeFileHistory(true);

    bool allGone = allAccepted;
    for (const FileObj &o : results) {
        std::printf("%s %s\n", text(o.failStr).constData(), text(o.url).constData());
        allGone = allGone && o.failStr == QStringLiteral("擦除成功");
    }
    if (printer.refused())
        std::fprintf(stderr, "dravoni-cli erase: some items were refused for lack of permission\n");
    if (printer.processed().size() < job.size())
        std::fprintf(stderr, "dravoni-cli erase: cancelled; %d of %d items were processed\n",
                     int(printer.processed().size()), int(job.size()));
    return allGone ? 0 : 1;
}

const bool registered = registerCliCommand(
    {"erase",
     "  erase [--standard INDEX] [--resources DIR] PATH...\n"
     "               erase files and folders beyond recovery (INDEX 0-7 picks the standard for this run)\n"
     "               and record the run in the history",
     runErase});

} // namespace
