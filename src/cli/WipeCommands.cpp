// dravoni-cli wipe-free and wipe-volume: the two wipes of the Wipe Disk screen
// from the command line, over the same workflow, recorded the same way.
#include "cli/CertificateOptions.h"
#include "cli/CliCommand.h"

#include "core/diskwipe/DiskWipeTexts.h"
#include "core/diskwipe/WipeDiskWorkflow.h"
#include "core/diskwipe/WipeEndPage.h"
#include "core/diskwipe/WipeTarget.h"
#include "core/erasure/EraseTexts.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/StorageWarning.h"
#include "core/jobs/ElapsedText.h"
#include "core/jobs/RunProgress.h"
#include "core/volumes/WipeDiskVolumeScan.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

using diskwipe::WipeMode;
using diskwipe::WipeTarget;

// The signal handler may only write to a pipe; the event loop turns that into a cancel.
int g_interruptPipe[2] = {-1, -1};

void onInterrupt(int signo)
{
    const char c = char(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_interruptPipe[1], &c, 1);
}

QByteArray text(const QString &s)
{
    return s.toUtf8();
}

// A name from the disk (a leftover file, a mount point, a label) as the erase
// output shows it: a line break or a terminal escape in it cannot forge or
// redraw a line.
QByteArray shown(const QByteArray &name)
{
    return EraseTexts::displayPath(name).toUtf8();
}

QByteArray shown(const QString &name)
{
    return shown(name.toUtf8());
}

const char *refusalText(WipeTarget::Refusal r)
{
    using R = WipeTarget::Refusal;
    switch (r) {
    case R::None: return "";
    case R::UnknownVolume: return "is not a mounted volume on a device";
    case R::NotMounted: return "is not mounted";
    case R::SystemVolume: return "holds the system or your home folder, which this command does not wipe";
    case R::Ntfs: return "is an NTFS volume, whose free space cannot be wiped here";
    case R::ReadOnly: return "is mounted read-only";
    case R::FolderOnVolume: return "is a folder, not a volume; name the volume that holds it";
    }
    return "";
}

const char *stageText(diskwipe::WipeStage stage)
{
    switch (stage) {
    case diskwipe::WipeStage::Reformat: return "格式化...";
    case diskwipe::WipeStage::FindVolume: return "查找格式化后的分区...";
    case diskwipe::WipeStage::ShredLeftovers: return "擦除格式化后留下的文件...";
    case diskwipe::WipeStage::Fill: break;
    }
    return "";
}

// What the command line asked for.
struct WipeRequest {
    std::optional<EraserStandards::StandardId> standard; // --standard; the stored choice without it
    bool noVerify = false;
    bool confirmed = false;
    QString volume;
    CertificateOptions certificate;
};

// The steps of a run from the command line. Each returns the exit status
// when the run ends there, and nothing when the next step may follow.
using Status = std::optional<int>;

Status parseArguments(WipeMode mode, const char *command, const QStringList &argsIn, WipeRequest &request)
{
    QStringList args = argsIn;
    if (const int usage = request.certificate.take(command, args); usage >= 0)
        return usage;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--standard") && i + 1 < args.size()) {
            bool ok = false;
            const int index = args[++i].toInt(&ok);
            request.standard = ok ? EraserStandards::idForIndex(index) : std::nullopt;
            if (!request.standard) {
                std::fprintf(stderr, "dravoni-cli %s: --standard takes an index from 0 to %d\n", command,
                             EraserStandards::kCount - 1);
                return 2;
            }
        } else if (a == QLatin1String("--no-verify")) {
            request.noVerify = true;
        } else if (a == QLatin1String("--yes") && mode == WipeMode::WholeVolume) {
            request.confirmed = true;
        } else if (a == QLatin1String("--resources") && i + 1 < args.size()) {
            platform::setResourcesDir(args[++i]);
        } else if (a == QLatin1String("--volumes-root") && i + 1 < args.size()) {
            platform::setVolumesRoot(args[++i]);
        } else if (a.startsWith(QLatin1String("--")) || !request.volume.isNull()) {
            std::fprintf(stderr, "dravoni-cli %s: unexpected argument '%s'\n", command, shown(a).constData());
            return 2;
        } else {
            request.volume = a;
        }
    }
    if (request.volume.isNull()) {
        std::fprintf(stderr, "dravoni-cli %s: name the volume (mount point, name or device node)\n", command);
        return 2;
    }
    return std::nullopt;
}

// The volume named, refused as the screen refuses it; a whole volume only
// with --yes.
Status resolveTarget(WipeMode mode, const char *command, const WipeRequest &request, WipeTarget &target)
{
    target = WipeTarget::resolve(request.volume, mode == WipeMode::FreeSpace ? WipeTarget::Mode::FreeSpace
                                                                             : WipeTarget::Mode::WholeVolume);
    if (target.refusal != WipeTarget::Refusal::None) {
        std::fprintf(stderr, "dravoni-cli %s: %s %s; nothing was written\n", command, shown(request.volume).constData(),
                     refusalText(target.refusal));
        if (target.refusal == WipeTarget::Refusal::FolderOnVolume)
            std::fprintf(stderr, "dravoni-cli %s: it lies on the volume mounted at %s\n", command,
                         shown(target.mountPoint).constData());
        return 1;
    }
    if (mode == WipeMode::WholeVolume && !request.confirmed) {
        std::fprintf(stderr,
                     "dravoni-cli %s: this reformats %s (%s) and destroys every file on it for good; "
                     "add --yes to go ahead; nothing was written\n",
                     command, shown(target.mountPoint).constData(), shown(target.device).constData());
        return 1;
    }
    return std::nullopt;
}

// The volume as the Wipe Disk list shows it (and the history records it).
diskwipe::WipeVolume listedVolume(const WipeTarget &target)
{
    diskwipe::WipeVolume v;
    v.name = target.name;
    v.type = target.fileSystem;
    v.device = target.device;
    v.mountPoint = target.mountPoint;
    for (const VolumeObjPtr &listed : WipeDiskVolumeScan::scanMountedVolumes()) {
        // The row of the file system, wherever else it is mounted too.
        if (QFile::encodeName(listed->volumeMountPoint) == target.mountPoint
            || listed->otherMountPoints.contains(QFile::decodeName(target.mountPoint))) {
            v.name = listed->volumeName;
            v.uuid = listed->diskUUID();
            v.objectPath = listed->block.objectPath;
            break;
        }
    }
    return v;
}

// What the run will do, before it writes anything.
void describeRun(WipeMode mode, const WipeTarget &target, diskwipe::WipeDiskWorkflow &workflow)
{
    const EraserStandards::Standard chosen = workflow.standard();
    if (mode == WipeMode::FreeSpace)
        std::printf("Wiping the free space of %s (%s) with %s\n", shown(target.mountPoint).constData(),
                    shown(target.device).constData(), text(chosen.name).constData());
    else
        std::printf("Wiping everything on %s (%s, %s) with %s\n", shown(target.mountPoint).constData(),
                    shown(target.device).constData(), shown(target.fileSystem).constData(),
                    text(chosen.name).constData());
    std::printf("%d pass%s%s\n", chosen.passCount(), chosen.passCount() == 1 ? "" : "es",
                workflow.verify() ? ", the last one read back before its fill is removed" : ", not read back");
    if (target.systemOrHome)
        std::printf("%s\n", text(DiskWipeTexts::fullDiskWarning()).constData());
    // Space this user's run cannot reach is said before it starts.
    if (const QString reserved = diskwipe::reservedNotice(target.mountPoint); !reserved.isEmpty())
        std::printf("%s\n", text(reserved).constData());
    std::fflush(stdout);
    // Copy-on-write file systems and flash keep old blocks out of the fill's
    // reach: said before the run, without stopping it.
    const QList<StorageWarning> warnings = diskwipe::WipeDiskWorkflow::storageWarnings(target.mountPoint);
    printStorageWarning(StorageWarning::text(warnings));
    workflow.useStorageWarnings(warnings);
}

// Ctrl-C and SIGTERM cancel the run, which then cleans up and is recorded;
// the signal is kept for the exit status.
class InterruptWatch
{
public:
    explicit InterruptWatch(diskwipe::WipeDiskWorkflow &workflow)
    {
        if (::pipe(g_interruptPipe) == 0) {
            struct sigaction sa = {};
            sa.sa_handler = onInterrupt;
            sigaction(SIGINT, &sa, nullptr);
            sigaction(SIGTERM, &sa, nullptr);
        }
        m_notifier = std::make_unique<QSocketNotifier>(g_interruptPipe[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &workflow, [this, &workflow]() {
            unsigned char c = 0;
            if (::read(g_interruptPipe[0], &c, 1) == 1 && m_signal == 0)
                m_signal = static_cast<unsigned char>(c);
            workflow.cancel();
        });
    }
    int signal() const { return m_signal; }

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_signal = 0;
};

// The stages as lines, the fill as one line redrawn in place on a terminal
// and as a line per report elsewhere.
class ProgressPrinter
{
public:
    ProgressPrinter() : m_terminal(::isatty(STDOUT_FILENO)) { m_clock.start(); }

    void show(const diskwipe::WipeDiskProgress &p)
    {
        if (p.stage != diskwipe::WipeStage::Fill) {
            if (!m_anyStage || p.stage != m_lastStage) {
                endLine();
                std::printf("%s\n", stageText(p.stage));
            }
            m_anyStage = true;
            m_lastStage = p.stage;
            std::fflush(stdout);
            return;
        }
        m_anyStage = true;
        m_lastStage = p.stage;
        if (p.fill.pass < 1)
            return;
        QString line = RunProgressText::line(p.run) + QLatin1String("  ") + ElapsedText::of(m_clock.elapsed() / 1000);
        if (p.run.secondsLeft > 0)
            line += QStringLiteral("  剩余时间 ") + RunProgressText::timeLeft(p.run.secondsLeft);
        const QByteArray out = text(line);
        if (m_terminal) {
            std::printf("\r\033[K%s", out.constData());
            m_lineOpen = true;
        } else {
            std::printf("%s\n", out.constData());
        }
        std::fflush(stdout);
    }

    void endLine()
    {
        if (m_lineOpen)
            std::printf("\n");
        m_lineOpen = false;
    }

private:
    bool m_terminal;
    QElapsedTimer m_clock;
    bool m_lineOpen = false;
    bool m_anyStage = false;
    diskwipe::WipeStage m_lastStage = diskwipe::WipeStage::Fill;
};

// What the run did, pass by pass, and how it ended.
void printReport(WipeMode mode, const char *command, const diskwipe::WipeDiskReport &report)
{
    for (const erasure::EntryResult &e : report.leftovers) {
        std::printf("left after the reformat: %s: %s\n", shown(e.path).constData(),
                    e.outcome == erasure::EntryOutcome::Erased ? "erased" : "NOT erased");
    }
    for (const diskwipe::PassReport &r : report.fill.passReports) {
        std::printf("pass %d: %lld bytes written in %d files in %.2f s%s\n", r.pass, qlonglong(r.bytesWritten),
                    r.filesWritten, r.fillMs / 1000.0, r.deviceFull ? ", up to a full volume" : "");
        if (r.leftFree > 0)
            std::printf("pass %d: %lld bytes still counted free when the fill ended\n", r.pass, qlonglong(r.leftFree));
        if (r.bytesVerified > 0)
            std::printf("pass %d: %lld bytes read back%s\n", r.pass, qlonglong(r.bytesVerified),
                        report.fill.verified ? " and found as written" : "");
    }
    const diskwipe::EndPage end = diskwipe::endPageOf(report);
    if (report.succeeded()) {
        // With a caveat the run says the caveat, not that all was erased.
        std::printf("%s\n", text(end.state == diskwipe::EndState::Done ? end.message : end.title).constData());
    } else if (report.outcome == diskwipe::WipeDiskOutcome::Incomplete) {
        std::fprintf(stderr, "dravoni-cli %s: %s\n%s\n", command,
                     text(DiskWipeTexts::notAllReached(mode == WipeMode::FreeSpace)).constData(),
                     text(report.failureReason).constData());
    } else {
        std::fprintf(stderr, "dravoni-cli %s: %s\n", command, text(report.failureReason).constData());
    }
    if (!report.unreachedNote.isEmpty())
        std::printf("%s\n", text(report.unreachedNote).constData());
    std::fflush(stdout);
    if (!report.recorded())
        std::fprintf(stderr, "dravoni-cli %s: the run could not be recorded in the history: %s\n", command,
                     text(report.history.reason).constData());
}

int runWipe(WipeMode mode, const char *command, const QStringList &args)
{
    WipeRequest request;
    if (const Status s = parseArguments(mode, command, args, request))
        return *s;
    WipeTarget target;
    if (const Status s = resolveTarget(mode, command, request, target))
        return *s;

    diskwipe::WipeDiskWorkflow workflow;
    if (request.standard)
        workflow.useStandard(*request.standard);
    if (request.noVerify)
        workflow.useVerify(false);
    workflow.useCertificateInfo(request.certificate.applied());
    describeRun(mode, target, workflow);

    InterruptWatch interrupts(workflow);
    ProgressPrinter printer;
    QObject::connect(&workflow, &diskwipe::WipeDiskWorkflow::progress, &workflow,
                     [&printer](const diskwipe::WipeDiskProgress &p) { printer.show(p); });
    QObject::connect(&workflow, &diskwipe::WipeDiskWorkflow::finished, &workflow,
                     [](const diskwipe::WipeDiskReport &) { QCoreApplication::exit(0); });
    if (!workflow.start(mode, listedVolume(target))) {
        std::fprintf(stderr, "dravoni-cli %s: the wipe could not be started; nothing was written\n", command);
        return 1;
    }
    QCoreApplication::exec();
    printer.endLine();

    const diskwipe::WipeDiskReport &report = workflow.lastReport();
    printReport(mode, command, report);
    // As erase does: the fill is cleaned up and the run recorded, and the
    // status says which signal stopped it.
    if (interrupts.signal() != 0)
        return 128 + interrupts.signal();
    return report.succeeded() && report.recorded() ? 0 : 1;
}

int runWipeFree(const QStringList &args)
{
    return runWipe(WipeMode::FreeSpace, "wipe-free", args);
}

int runWipeVolume(const QStringList &args)
{
    return runWipe(WipeMode::WholeVolume, "wipe-volume", args);
}

const bool registeredFree = registerCliCommand(
    {"wipe-free",
     "  wipe-free VOLUME [--standard INDEX] [--no-verify] [--resources DIR] [--organisation TEXT]\n"
     "        [--operator TEXT] [--validator TEXT] [--destination TEXT]\n"
     "               overwrite the free space of a mounted volume (mount point, name or device node);\n"
     "               the system and home volumes are full while a pass runs",
     runWipeFree});

const bool registeredVolume = registerCliCommand(
    {"wipe-volume",
     "  wipe-volume VOLUME [--standard INDEX] [--no-verify] [--resources DIR] [--organisation TEXT]\n"
     "        [--operator TEXT] [--validator TEXT] [--destination TEXT] --yes\n"
     "               reformat a mounted volume, shred what is left on it and overwrite all of its space",
     runWipeVolume});

} // namespace
