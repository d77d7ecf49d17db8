// dravoni-cli wipe-free and wipe-volume: the two wipes of the Wipe Disk screen
// from the command line, over the same workflow, recorded the same way.
#include "cli/CertificateOptions.h"
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"
#include "cli/EraseKeys.h"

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
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using diskwipe::WipeMode;
using diskwipe::WipeTarget;

// The signal handler may only write to a pipe; the event loop turns that into a cancel.
int g_interruptPipe[2] = {-1, -1};

// Runs in signal context, where allocation, stdio and Qt calls are not allowed, while write(2) is.
// The signal number travels as the byte itself, so InterruptWatch can tell SIGINT (2) from SIGTERM
// (15).
void onInterrupt(int signo)
{
    const char c = char(signo);
    // A handler has no way to report a failed write, so the result is taken and dropped.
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

// Goes through UTF-8 to the byte version, so text from Qt and raw names from the disk are
// displayed by the same rule.
QByteArray shown(const QString &name)
{
    return shown(name.toUtf8());
}

// Each text is the second half of a sentence: resolveTarget puts the volume's name before it and
// "; nothing was written" after it, so a new one must start with a verb and carry no full stop.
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
    // The switch has no default, which lets the compiler warn about an enumerator without a case.
    // This return covers None's neighbours only for values outside the enumeration.
    return "";
}

// The refusal's word for a script.
QString refusalKey(WipeTarget::Refusal r)
{
    using R = WipeTarget::Refusal;
    switch (r) {
    case R::None: return {};
    case R::UnknownVolume: return QStringLiteral("unknown-volume");
    case R::NotMounted: return QStringLiteral("not-mounted");
    case R::SystemVolume: return QStringLiteral("system-volume");
    case R::Ntfs: return QStringLiteral("ntfs");
    case R::ReadOnly: return QStringLiteral("read-only");
    case R::FolderOnVolume: return QStringLiteral("folder-on-volume");
    }
    return {};
}

// The stage's word in the JSON progress. Scripts match on it, so it stays the same when the
// displayed text changes.
QString stageKey(diskwipe::WipeStage stage)
{
    switch (stage) {
    case diskwipe::WipeStage::Reformat: return QStringLiteral("reformat");
    case diskwipe::WipeStage::FindVolume: return QStringLiteral("find-volume");
    case diskwipe::WipeStage::ShredLeftovers: return QStringLiteral("shred-leftovers");
    case diskwipe::WipeStage::Fill: return QStringLiteral("fill");
    }
    return {};
}

// Fill has no text of its own, because ProgressPrinter::show draws that stage as a line with its
// pass and times.
const char *stageText(diskwipe::WipeStage stage)
{
    switch (stage) {
    case diskwipe::WipeStage::Reformat: return "格式化…";
    case diskwipe::WipeStage::FindVolume: return "查找格式化后的分区…";
    case diskwipe::WipeStage::ShredLeftovers: return "擦除格式化后留下的文件…";
    case diskwipe::WipeStage::Fill: break;
    }
    return "";
}

// What the command line asked for.
struct WipeRequest {
    std::optional<EraserStandards::StandardId> standard; // --standard; the stored choice without it
    bool noVerify = false;
    QString volume;
    CertificateOptions certificate;
};

// The steps of a run from the command line. Each returns the exit status
// when the run ends there, and nothing when the next step may follow.
using Status = std::optional<int>;

// Fills the request from the arguments, or reports the first bad one and returns 2. The folder
// options take effect while parsing, so they are already in force when resolveTarget looks the
// volume up.
Status parseArguments(const char *command, const QStringList &argsIn, WipeRequest &request)
{
    QStringList args = argsIn;
    // The certificate options are handled first, on a copy of the list; the loop below has no case
    // for them and would reject them as unexpected. A negative result means parsing goes on, and
    // zero or more is the exit status.
    if (const int usage = request.certificate.take(command, args); usage >= 0)
        return usage;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option that takes a value matches only when another argument follows. A trailing
        // "--standard" therefore falls through to the "unexpected argument" branch.
        if (a == QLatin1String("--standard") && i + 1 < args.size()) {
            bool ok = false;
            const int index = args[++i].toInt(&ok);
            // Text that is not a number and an index without a standard both end as an empty
            // optional, so one message covers "--standard abc" and an index that is too high.
            request.standard = ok ? EraserStandards::idForIndex(index) : std::nullopt;
            if (!request.standard) {
                cli::fail(QStringLiteral("--standard takes an index from 0 to %1").arg(EraserStandards::kCount - 1));
                return 2;
            }
        } else if (a == QLatin1String("--no-verify")) {
            request.noVerify = true;
        } else if (a == QLatin1String("--resources") && i + 1 < args.size()) {
            platform::setResourcesDir(args[++i]);
        } else if (a == QLatin1String("--volumes-root") && i + 1 < args.size()) {
            platform::setVolumesRoot(args[++i]);
        } else if (a.startsWith(QLatin1String("--")) || !request.volume.isNull()) {
            // Null means that no volume has been given yet. A second plain argument is refused
            // rather than replacing the first, so a mount point with an unquoted space cannot
            // silently name another volume.
            cli::fail(QStringLiteral("unexpected argument '%1'").arg(QString::fromUtf8(shown(a))));
            return 2;
        } else {
            request.volume = a;
        }
    }
    if (request.volume.isNull()) {
        cli::fail(QStringLiteral("name the volume (mount point, name or device node)"));
        return 2;
    }
    return std::nullopt;
}

// The volume named, refused as the screen refuses it; a whole volume only
// with --yes.
Status resolveTarget(WipeMode mode, const WipeRequest &request, WipeTarget &target)
{
    // The mode goes into the lookup because what is refused can depend on which wipe is asked for.
    target = WipeTarget::resolve(request.volume, mode == WipeMode::FreeSpace ? WipeTarget::Mode::FreeSpace
                                                                             : WipeTarget::Mode::WholeVolume);
    if (target.refusal != WipeTarget::Refusal::None) {
        QString why = QStringLiteral("%1 %2; nothing was written")
                          .arg(QString::fromUtf8(shown(request.volume)), QLatin1String(refusalText(target.refusal)));
        // A folder is not silently widened to its volume. The message names the mount point, so
        // the user can repeat the command with it on purpose.
        if (target.refusal == WipeTarget::Refusal::FolderOnVolume)
            why += QStringLiteral("; it lies on the volume mounted at %1")
                       .arg(QString::fromUtf8(shown(target.mountPoint)));
        cli::fail(why, refusalKey(target.refusal));
        // Only a name that matches no volume counts as not found; the other refusals concern a
        // target that was recognised.
        return cli::exitStatus(target.refusal == WipeTarget::Refusal::UnknownVolume ? cli::Outcome::NotFound
                                                                                    : cli::Outcome::Refused);
    }
    // Asked after the target is resolved, so the message can name the real mount point and device
    // instead of what was typed. A free space wipe needs no --yes, and a dry run passes because
    // runWipe ends it before the workflow starts.
    if (mode == WipeMode::WholeVolume && !cli::options().yes && !cli::options().dryRun) {
        cli::fail(QStringLiteral("this reformats %1 (%2) and destroys every file on it for good; "
                                 "add --yes to go ahead; nothing was written")
                      .arg(QString::fromUtf8(shown(target.mountPoint)), QString::fromUtf8(shown(target.device))),
                  QStringLiteral("confirmation-missing"));
        return cli::exitStatus(cli::Outcome::Refused);
    }
    return std::nullopt;
}

// The volume as the Wipe Disk list shows it (and the history records it).
diskwipe::WipeVolume listedVolume(const WipeTarget &target)
{
    diskwipe::WipeVolume v;
    // These values from the resolved target stand when the scan has no matching row; the UUID and
    // object path then keep their defaults.
    v.name = target.name;
    v.type = target.fileSystem;
    v.device = target.device;
    v.mountPoint = target.mountPoint;
    for (const VolumeObjPtr &listed : WipeDiskVolumeScan::scanMountedVolumes()) {
        // The row of the file system, wherever else it is mounted too.
        if (QFile::encodeName(listed->volumeMountPoint) == target.mountPoint
            || listed->otherMountPoints.contains(QFile::decodeName(target.mountPoint))) {
            // The listed name replaces the target's. The UUID and the object path come from the
            // row alone, and the first matching row ends the search.
            v.name = listed->volumeName;
            v.uuid = listed->diskUUID();
            v.objectPath = listed->block.objectPath;
            break;
        }
    }
    return v;
}

// What the run will do, before it writes anything.
QStringList describeRun(WipeMode mode, const WipeTarget &target, diskwipe::WipeDiskWorkflow &workflow)
{
    // Prints the plan and returns its warnings for the result, for dry and real runs alike. The
    // standard and the verify choice must already be set on the workflow, since both are read from
    // it here.
    QStringList caveats;
    const EraserStandards::Standard chosen = workflow.standard();
    if (mode == WipeMode::FreeSpace)
        std::fprintf(cli::out(), "Wiping the free space of %s (%s) with %s\n", shown(target.mountPoint).constData(),
                     shown(target.device).constData(), text(chosen.name).constData());
    else
        std::fprintf(cli::out(), "Wiping everything on %s (%s, %s) with %s\n", shown(target.mountPoint).constData(),
                     shown(target.device).constData(), shown(target.fileSystem).constData(),
                     text(chosen.name).constData());
    // With one pass and no verifying this reads "1 pass, not read back"; with three and verifying
    // it starts "3 passes, the last one read back".
    std::fprintf(cli::out(), "%d pass%s%s\n", chosen.passCount(), chosen.passCount() == 1 ? "" : "es",
                 workflow.verify() ? ", the last one read back before its fill is removed" : ", not read back");
    if (target.systemOrHome) {
        std::fprintf(cli::out(), "%s\n", text(DiskWipeTexts::fullDiskWarning()).constData());
        caveats << DiskWipeTexts::fullDiskWarning();
    }
    // Space this user's run cannot reach is said before it starts.
    if (const QString reserved = diskwipe::reservedNotice(target.mountPoint); !reserved.isEmpty()) {
        std::fprintf(cli::out(), "%s\n", text(reserved).constData());
        caveats << reserved;
    }
    // Pushes the plan out before the storage warning, which is printed by another function, and
    // before the long run that follows.
    std::fflush(cli::out());
    // Copy-on-write file systems and flash keep old blocks out of the fill's
    // reach: said before the run, without stopping it.
    const QList<StorageWarning> warnings = diskwipe::WipeDiskWorkflow::storageWarnings(target.mountPoint);
    const QString storage = StorageWarning::text(warnings);
    printStorageWarning(storage);
    // The workflow gets the same list that was just printed, so the run works with the warnings
    // the user saw.
    workflow.useStorageWarnings(warnings);
    if (!storage.isEmpty())
        caveats << storage;
    return caveats;
}

// Ctrl-C and SIGTERM cancel the run, which then cleans up and is recorded;
// the signal is kept for the exit status.
class InterruptWatch
{
public:
    explicit InterruptWatch(diskwipe::WipeDiskWorkflow &workflow)
    {
        // The pipe comes before the handlers, because onInterrupt writes to it as soon as a signal
        // arrives. Without a pipe no handler is installed and both signals keep their previous
        // action.
        if (::pipe(g_interruptPipe) == 0) {
            struct sigaction sa = {};
            sa.sa_handler = onInterrupt;
            sigaction(SIGINT, &sa, nullptr);
            sigaction(SIGTERM, &sa, nullptr);
        }
        m_notifier = std::make_unique<QSocketNotifier>(g_interruptPipe[0], QSocketNotifier::Read);
        // This runs in the event loop, not in the handler, so it may call into the workflow. It
        // captures this; the notifier belongs to the watch and goes with it, which ends the
        // connection.
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &workflow, [this, &workflow]() {
            unsigned char c = 0;
            // One byte is read per activation and the first signal wins: Ctrl-C followed by
            // SIGTERM leaves 2 here. Later signals still call cancel.
            if (::read(g_interruptPipe[0], &c, 1) == 1 && m_signal == 0)
                m_signal = static_cast<unsigned char>(c);
            workflow.cancel();
        });
    }
    // Zero when no signal has been read, which outcomeOf takes as "not interrupted".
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
    // The clock starts with the object, so the elapsed time counts from just before the start of
    // the run and includes the reformat and the leftovers, not the fill alone.
    ProgressPrinter() : m_terminal(::isatty(STDOUT_FILENO)) { m_clock.start(); }

    // Takes each progress signal, hands it to the JSON reporter first and then prints it as text
    // unless JSON output is on.
    void show(const diskwipe::WipeDiskProgress &p)
    {
        // Run figures are added once the fill has reached its first pass; until then a report
        // carries just its stage.
        QJsonObject fields = p.stage == diskwipe::WipeStage::Fill && p.fill.pass >= 1 ? EraseKeys::progress(p.run)
                                                                                      : QJsonObject();
        fields.insert(QStringLiteral("stage"), stageKey(p.stage));
        m_json.report(fields);
        if (cli::json())
            return;
        if (p.stage != diskwipe::WipeStage::Fill) {
            // A stage may report many times but gets one line: two reports in a row from
            // ShredLeftovers print its text once. An open fill line is closed first, so the text
            // does not land at its end.
            if (!m_anyStage || p.stage != m_lastStage) {
                endLine();
                std::printf("%s\n", stageText(p.stage));
            }
            m_anyStage = true;
            m_lastStage = p.stage;
            std::fflush(stdout);
            return;
        }
        // The fill is remembered as a stage too, so that another stage reported after it gets its
        // line again.
        m_anyStage = true;
        m_lastStage = p.stage;
        // Pass numbers start at 1; a lower one means there is no pass to draw yet.
        if (p.fill.pass < 1)
            return;
        // The clock counts milliseconds and the division drops the fraction: 61900 ms is shown as
        // 61 seconds.
        QString line = RunProgressText::line(p.run) + QLatin1String("  ") + ElapsedText::of(m_clock.elapsed() / 1000);
        // No estimate is shown when the seconds left are zero or negative.
        if (p.run.secondsLeft > 0)
            line += QStringLiteral("  剩余时间 ") + RunProgressText::timeLeft(p.run.secondsLeft);
        const QByteArray out = text(line);
        if (m_terminal) {
            // The carriage return goes back to the first column and the escape clears the rest of
            // the row, so a shorter line leaves no tail of a longer one. No newline is written,
            // which is why the line is marked open.
            std::printf("\r\033[K%s", out.constData());
            m_lineOpen = true;
        } else {
            std::printf("%s\n", out.constData());
        }
        // A line without a newline would otherwise wait in the stdout buffer and the display would
        // seem stuck.
        std::fflush(stdout);
    }

    // Ends a fill line still open on the terminal. It does nothing when none is open, so it can be
    // called before any other output.
    void endLine()
    {
        if (m_lineOpen)
            std::printf("\n");
        m_lineOpen = false;
    }

private:
    bool m_terminal;
    cli::ProgressLines m_json;
    QElapsedTimer m_clock;
    bool m_lineOpen = false;
    bool m_anyStage = false;
    diskwipe::WipeStage m_lastStage = diskwipe::WipeStage::Fill;
};

// What the run did, pass by pass, and how it ended.
void printReport(WipeMode mode, const diskwipe::WipeDiskReport &report)
{
    // Follows cli::out() for the report, while failures go through cli::fail.
    FILE *out = cli::out();
    for (const erasure::EntryResult &e : report.leftovers) {
        std::fprintf(out, "left after the reformat: %s: %s\n", shown(e.path).constData(),
                     e.outcome == erasure::EntryOutcome::Erased ? "erased" : "NOT erased");
    }
    for (const diskwipe::PassReport &r : report.fill.passReports) {
        std::fprintf(out, "pass %d: %lld bytes written in %d files in %.2f s%s\n", r.pass, qlonglong(r.bytesWritten),
                     r.filesWritten, r.fillMs / 1000.0, r.deviceFull ? ", up to a full volume" : "");
        // Space the file system still counted as free after the fill gets its own line, so a pass
        // that stopped short is visible.
        if (r.leftFree > 0)
            std::fprintf(out, "pass %d: %lld bytes still counted free when the fill ended\n", r.pass,
                         qlonglong(r.leftFree));
        // The verified flag belongs to the whole fill, not to a pass. Bytes read back without that
        // flag are counted but not said to match.
        if (r.bytesVerified > 0)
            std::fprintf(out, "pass %d: %lld bytes read back%s\n", r.pass, qlonglong(r.bytesVerified),
                         report.fill.verified ? " and found as written" : "");
    }
    const diskwipe::EndPage end = diskwipe::endPageOf(report);
    if (report.succeeded()) {
        // With a caveat the run says the caveat, not that all was erased.
        std::fprintf(out, "%s\n", text(end.state == diskwipe::EndState::Done ? end.message : end.title).constData());
    } else if (report.outcome == diskwipe::WipeDiskOutcome::Incomplete) {
        // An incomplete run prints two lines, the general statement for this mode and then the
        // reason. Cancelled and failed runs print the reason alone.
        cli::fail(DiskWipeTexts::notAllReached(mode == WipeMode::FreeSpace) + QLatin1Char('\n') + report.failureReason);
    } else {
        cli::fail(report.failureReason);
    }
    if (!report.unreachedNote.isEmpty())
        std::fprintf(out, "%s\n", text(report.unreachedNote).constData());
    std::fflush(out);
    // Checked apart from the wipe's own outcome: a wipe that succeeded can still miss its history
    // record, and outcomeOf then does not return Done.
    if (!report.recorded())
        cli::fail(QStringLiteral("the run could not be recorded in the history: ") + report.history.reason);
}

// A failed run is split in two for scripts, so data that did not read back as written can be told
// from other failures.
QString volumeOutcomeKey(const diskwipe::WipeDiskReport &report)
{
    switch (report.outcome) {
    case diskwipe::WipeDiskOutcome::Succeeded: return QStringLiteral("wiped");
    case diskwipe::WipeDiskOutcome::Cancelled: return QStringLiteral("cancelled");
    case diskwipe::WipeDiskOutcome::Incomplete: return QStringLiteral("incomplete");
    case diskwipe::WipeDiskOutcome::Failed: break;
    }
    return report.fill.outcome == diskwipe::FreeSpaceOutcome::VerifyFailed ? QStringLiteral("verify-failed")
                                                                           : QStringLiteral("failed");
}

// The volume's line of the result: what the fill did to it, pass by pass.
QJsonObject volumeItem(const WipeTarget &target, const diskwipe::WipeDiskReport &report)
{
    QJsonArray passes;
    // Byte counts become doubles, as JSON numbers usually are read; whole numbers stay exact up to
    // 2^53, about 9 petabytes.
    for (const diskwipe::PassReport &r : report.fill.passReports)
        passes.append(QJsonObject{{QStringLiteral("pass"), r.pass},
                                  {QStringLiteral("bytesWritten"), double(r.bytesWritten)},
                                  {QStringLiteral("files"), r.filesWritten},
                                  {QStringLiteral("seconds"), r.fillMs / 1000.0},
                                  {QStringLiteral("deviceFull"), r.deviceFull},
                                  {QStringLiteral("leftFree"), double(r.leftFree)},
                                  {QStringLiteral("bytesVerified"), double(r.bytesVerified)}});
    QJsonObject item{{QStringLiteral("path"), cli::pathValue(target.mountPoint)},
                     {QStringLiteral("device"), target.device},
                     {QStringLiteral("outcome"), volumeOutcomeKey(report)},
                     {QStringLiteral("erased"), report.succeeded()},
                     {QStringLiteral("verified"), report.fill.verified},
                     {QStringLiteral("unreachedBytes"), double(report.fill.unreachedBytes)},
                     {QStringLiteral("passes"), passes}};
    // The reason key is present only when the run did not succeed, so a script must not expect it
    // in each item.
    if (!report.succeeded())
        item.insert(QStringLiteral("reason"), report.failureReason);
    return item;
}

// Turns the report into the outcome behind the exit status. A signal outranks the report, so even
// a run that finished its work after Ctrl-C counts as interrupted.
cli::Outcome outcomeOf(const diskwipe::WipeDiskReport &report, int signal)
{
    if (signal != 0)
        return cli::Outcome::Interrupted;
    switch (report.outcome) {
    // A complete wipe without its history record is returned as Failures.
    case diskwipe::WipeDiskOutcome::Succeeded: return report.recorded() ? cli::Outcome::Done : cli::Outcome::Failures;
    case diskwipe::WipeDiskOutcome::Failed:
        if (report.fill.outcome == diskwipe::FreeSpaceOutcome::VerifyFailed)
            return cli::Outcome::VerifyFailed;
        // A reformat the disk service would not start changed nothing.
        return report.reformatStarted || report.mode == WipeMode::FreeSpace ? cli::Outcome::Failures
                                                                            : cli::Outcome::Refused;
    case diskwipe::WipeDiskOutcome::Cancelled:
    case diskwipe::WipeDiskOutcome::Incomplete: break;
    }
    return cli::Outcome::Failures;
}

// What a dry run says of the volume: what a run would overwrite.
QJsonObject plannedItem(WipeMode mode, const WipeTarget &target)
{
    QJsonObject item{{QStringLiteral("path"), cli::pathValue(target.mountPoint)},
                     {QStringLiteral("device"), target.device},
                     {QStringLiteral("outcome"), QStringLiteral("would-wipe")},
                     {QStringLiteral("erased"), false}};
    // If statvfs fails, the item has no "bytes" key instead of a false zero.
    struct statvfs st;
    if (::statvfs(target.mountPoint.constData(), &st) == 0) {
        // Both counts are in units of f_frsize: 1000000 free blocks of 4096 bytes give 4096000000.
        // f_bfree also includes blocks reserved for root, so the figure can exceed what this
        // user's run is able to fill. Multiplying as doubles avoids integer overflow.
        const double blocks = double(mode == WipeMode::FreeSpace ? st.f_bfree : st.f_blocks);
        item.insert(QStringLiteral("bytes"), blocks * double(st.f_frsize));
    }
    return item;
}

// Both commands run through here: parse, resolve, set up the workflow, then either describe a dry
// run or start and wait in the event loop. Nothing is written to the volume before workflow.start.
int runWipe(WipeMode mode, const char *command, const QStringList &args)
{
    WipeRequest request;
    // A usage error or a refused target returns its status directly, before there is a result to
    // finish.
    if (const Status s = parseArguments(command, args, request))
        return *s;
    WipeTarget target;
    if (const Status s = resolveTarget(mode, request, target))
        return *s;

    cli::Result result;
    result.isRun = true;
    result.fields.insert(QStringLiteral("volume"),
                         QJsonObject{{QStringLiteral("name"), target.name},
                                     {QStringLiteral("device"), target.device},
                                     {QStringLiteral("mountPoint"), cli::pathValue(target.mountPoint)},
                                     {QStringLiteral("fileSystem"), target.fileSystem},
                                     {QStringLiteral("systemOrHome"), target.systemOrHome}});
    diskwipe::WipeDiskWorkflow workflow;
    if (request.standard)
        workflow.useStandard(*request.standard);
    if (request.noVerify)
        workflow.useVerify(false);
    workflow.useCertificateInfo(request.certificate.applied());
    // Read back from the workflow after the overrides, so the result names the standard in effect
    // whether or not --standard was given.
    const EraserStandards::Standard standard = workflow.standard();
    result.fields.insert(QStringLiteral("standard"), EraseKeys::standard(standard));
    result.fields.insert(QStringLiteral("verify"), workflow.verify());
    // Ends before the history check and the signal handlers, since a dry run neither records nor
    // starts anything. It prints the same plan and warnings as a real run.
    if (cli::options().dryRun) {
        result.caveats = describeRun(mode, target, workflow);
        result.items.append(plannedItem(mode, target));
        return cli::finish(result);
    }
    // Checked before the start, so a wipe does not begin when the history cannot take its record.
    if (!cli::historyReady()) {
        result.outcome = cli::Outcome::Refused;
        return cli::finish(result);
    }
    result.caveats = describeRun(mode, target, workflow);

    // Created before the start, so an early Ctrl-C is already caught. It is declared after the
    // workflow and so destroyed before it, which keeps the reference in its lambda valid.
    InterruptWatch interrupts(workflow);
    ProgressPrinter printer;
    QObject::connect(&workflow, &diskwipe::WipeDiskWorkflow::progress, &workflow,
                     [&printer](const diskwipe::WipeDiskProgress &p) { printer.show(p); });
    // Leaves the event loop below. The 0 is not the command's exit status; that comes from the
    // report through outcomeOf.
    QObject::connect(&workflow, &diskwipe::WipeDiskWorkflow::finished, &workflow,
                     [](const diskwipe::WipeDiskReport &) { QCoreApplication::exit(0); });
    if (!workflow.start(mode, listedVolume(target))) {
        cli::fail(QStringLiteral("the wipe could not be started; nothing was written"));
        result.outcome = cli::Outcome::Refused;
        return cli::finish(result);
    }
    QCoreApplication::exec();
    // Closes the redrawn fill line, or the report would continue on the same row.
    printer.endLine();

    // A reference into the workflow, which lives until this function returns.
    const diskwipe::WipeDiskReport &report = workflow.lastReport();
    printReport(mode, report);
    // Each leftover is sent as an event and also kept for the final result. The volume follows
    // them as the last item, so a reader of either sees the same order.
    for (const erasure::EntryResult &e : report.leftovers) {
        QJsonObject item{{QStringLiteral("path"), cli::pathValue(e.path)},
                         {QStringLiteral("outcome"), EraseKeys::outcome(e.outcome)},
                         {QStringLiteral("erased"), e.outcome == erasure::EntryOutcome::Erased},
                         {QStringLiteral("leftover"), true}};
        if (e.outcome != erasure::EntryOutcome::Erased)
            item.insert(QStringLiteral("reason"), EraseTexts::outcomeReason(e.outcome));
        cli::event("item", item);
        result.items.append(item);
    }
    const QJsonObject volume = volumeItem(target, report);
    cli::event("item", volume);
    result.items.append(volume);
    // Known only after the run, so it joins the caveats that describeRun collected beforehand.
    if (!report.unreachedNote.isEmpty())
        result.caveats << report.unreachedNote;
    result.key = report.timeKey;
    result.fields.insert(QStringLiteral("recorded"), report.recorded());
    // As erase does: the fill is cleaned up and the run recorded, and the
    // status says which signal stopped it.
    result.signal = interrupts.signal();
    // The signal is passed separately because the report says only that a run was cancelled, not
    // what cancelled it.
    result.outcome = outcomeOf(report, result.signal);
    return cli::finish(result);
}

int runWipeFree(const QStringList &args)
{
    return runWipe(WipeMode::FreeSpace, "wipe-free", args);
}

int runWipeVolume(const QStringList &args)
{
    return runWipe(WipeMode::WholeVolume, "wipe-volume", args);
}

// The initialiser does the registering, so the command is added during static initialisation and
// nothing calls it by name. --yes is among the accepted options although resolveTarget does not
// ask for it in this mode.
const bool registeredFree = registerCliCommand(
    {"wipe-free",
     "  wipe-free VOLUME [--standard INDEX] [--no-verify] [--resources DIR] [--organisation TEXT]\n"
     "        [--operator TEXT] [--validator TEXT] [--destination TEXT] [--dry-run] [RUN OPTIONS]\n"
     "               overwrite the free space of a mounted volume (mount point, name or device node);\n"
     "               the system and home volumes are full while a pass runs",
     runWipeFree, nullptr, cli::Json | cli::Yes | cli::DryRun | cli::Report | cli::HistoryDb});

// The usage text shows --yes as part of the command because resolveTarget refuses a real run
// without it; the check is made there, not by this registration.
const bool registeredVolume = registerCliCommand(
    {"wipe-volume",
     "  wipe-volume VOLUME [--standard INDEX] [--no-verify] [--resources DIR] [--organisation TEXT]\n"
     "        [--operator TEXT] [--validator TEXT] [--destination TEXT] [--dry-run] [RUN OPTIONS] --yes\n"
     "               reformat a mounted volume, shred what is left on it and overwrite all of its space",
     runWipeVolume, nullptr, cli::Json | cli::Yes | cli::DryRun | cli::Report | cli::HistoryDb});

} // namespace
