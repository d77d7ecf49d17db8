#include "core/diskwipe/WipeDiskWorkflow.h"

#include "core/erasure/StorageWarning.h"

#include "core/diskwipe/DiskWipeTexts.h"
#include "core/diskwipe/LeftoverShredder.h"
#include "core/diskwipe/ReformatPlan.h"
#include "core/diskwipe/WipeTarget.h"
#include "core/erasure/EraseTexts.h"
#include "core/erasure/EraserStandards.h"
#include "core/history/RunMedia.h"
#include "core/log/Log.h"
#include "core/settings/SettingsFile.h"
#include "core/volumes/CommandRunner.h"
#include "platform/Disks.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace diskwipe {

namespace {

// Whether the file system on top at mountPoint comes from device: a volume
// unplugged and another mounted in its folder is not the one chosen.
bool mountedFrom(const QByteArray &mountPoint, const QString &device)
{
    const QString wanted = WipeDiskWorkflow::canonicalDevice(device);
    const QString path = QFile::decodeName(mountPoint);
    bool from = false;
    for (const platform::MountEntry &e : platform::mountTable()) {
        if (e.mountPoint == path)
            from = WipeDiskWorkflow::canonicalDevice(e.source) == wanted; // the last one is on top
    }
    return from;
}

} // namespace

// What the worker hands to the main thread: the newest state of each stage
// it went through since the last hand-over (a stage the screen must show, such
// as the reformat that cannot be cancelled, is never skipped; samples within
// a stage are), and how many rescans it asked for (each one is wanted).
struct WipeDiskWorkflow::WipeJobReport {
    QList<WipeDiskProgress> states;
    int rescans = 0;
    void absorb(WipeJobReport &&next)
    {
        for (const WipeDiskProgress &p : next.states) {
            if (!states.isEmpty() && states.last().stage == p.stage)
                states.last() = p;
            else
                states.append(p);
        }
        rescans += next.rescans;
    }
};

// The work of one run on the worker.
class WipeDiskWorkflow::WipeJob : public JobOf<WipeJobReport, WipeDiskReport>
{
public:
    WipeJob(WipeMode mode, const Dependencies &deps, const WipeVolume &volume,
            const EraserStandards::Standard &standard, bool verify,
            const std::optional<QList<StorageWarning>> &warnings, const CertificateInfo &certificate, QObject *parent)
        : JobOf(parent)
        , m_mode(mode)
        , m_deps(deps)
        , m_volume(volume)
        , m_standard(standard)
        , m_verify(verify)
        , m_warnings(warnings)
        , m_certificate(certificate)
    {
        m_report.verify = verify;
        m_report.standard = standard;
        m_report.recordedName = volume.name;
        m_report.mode = mode;
    }
    ~WipeJob() override { stopAndWait(); }

protected:
    JobOutcome work(const CancelToken &cancel, WipeDiskReport &out) override
    {
        m_started = QDateTime::currentDateTime();
        // What the report names, taken before the reformat changes it.
        if (m_deps.record) {
            if (!m_warnings)
                m_warnings = StorageWarning::forPaths({QFile::decodeName(m_volume.mountPoint)});
            m_media = !m_volume.device.isEmpty() ? RunMedia::ofDevice(m_volume.device)
                                                 : RunMedia::ofMountPoint(m_volume.mountPoint);
        }
        // The steps run in order; the first that ends the run says how, and
        // the run has one record and one report whichever step that was.
        std::optional<Ending> ending;
        for (const Step &step : steps()) {
            if (step.applies && !step.applies())
                continue;
            WipeDiskProgress p;
            p.stage = step.stage;
            p.step = step.indicator;
            p.cancellable = step.cancellable;
            publish(p);
            ending = step.run(cancel);
            if (ending)
                break;
        }
        const JobOutcome outcome = end(ending ? *ending : Ending{WipeDiskOutcome::Succeeded, QString()});
        out = m_report;
        return outcome;
    }

private:
    // How a step ended the run.
    struct Ending {
        WipeDiskOutcome outcome;
        QString reason;
    };
    // One step of a run: what the page shows while it runs, and its work,
    // which either ends the run or hands over to the next step.
    struct Step {
        WipeStage stage;
        int indicator;                 // the step indicator's step
        bool cancellable;              // the cancel button may be offered
        std::function<bool()> applies; // empty: always
        std::function<std::optional<Ending>(const CancelToken &)> run;
    };

    static Ending cancelled()
    {
        return {WipeDiskOutcome::Cancelled, DiskWipeTexts::failureReason(FreeSpaceOutcome::Cancelled)};
    }

    // A free-space wipe fills; a whole-volume wipe reformats, finds the
    // volume again on its own device, shreds what the reformat left at its
    // top and fills the space against the volume's total size.
    QList<Step> steps()
    {
        if (m_mode == WipeMode::FreeSpace)
            return {{WipeStage::Fill, 2, true, {}, [this](const CancelToken &c) {
                         return fill(m_volume.mountPoint, false, c);
                     }}};
        return {
            {WipeStage::Reformat, 1, false, {}, [this](const CancelToken &c) { return reformat(c); }},
            {WipeStage::FindVolume, 1, true, {}, [this](const CancelToken &c) { return findVolume(c); }},
            {WipeStage::ShredLeftovers, 1, false, [this] { return !m_leftovers.isEmpty(); },
             [this](const CancelToken &c) { return shredLeftovers(c); }},
            {WipeStage::Fill,
             2,
             true,
             {},
             [this](const CancelToken &c) { return fill(m_mountPoint, m_plan.measureAgainstTotal, c); }},
        };
    }

    void publish(const WipeDiskProgress &p) { report(WipeJobReport{{p}, 0}); }

    void askForRescan() { report(WipeJobReport{{}, 1}); }

    // The fill, the last step of both wipes; its outcome is the run's.
    std::optional<Ending> fill(const QByteArray &mountPoint, bool measureAgainstTotal, const CancelToken &cancel)
    {
        WipeDiskProgress p;
        p.stage = WipeStage::Fill;
        p.step = 2;
        p.cancellable = true;
        p.fill.pass = 1;
        p.fill.passes = m_standard.passCount();
        publish(p);
        FreeSpaceWipeRequest request;
        request.mountPoint = mountPoint;
        request.standard = m_standard;
        request.verify = m_verify;
        request.measureAgainstTotal = measureAgainstTotal;
        WipeRunTracker run;
        m_report.fill = m_deps.fill(request, cancel, [&](const FreeSpaceProgress &f) {
            WipeDiskProgress q = p;
            q.fill = f;
            q.run = run.update(f);
            publish(q);
        });
        const QString unreached = DiskWipeTexts::unreachedNote(m_report.fill.unreachedBytes, m_report.fill.asSuperuser);
        // A run that could not reach everything says so as its reason, not
        // as a note beside a success.
        m_report.unreachedNote = m_report.fill.outcome == FreeSpaceOutcome::Unreached ? QString() : unreached;
        if (m_mode == WipeMode::WholeVolume && m_volume.type.startsWith(QLatin1String("ext"))) {
            const QString inodes = DiskWipeTexts::oldInodesNote();
            m_report.unreachedNote = m_report.unreachedNote.isEmpty()
                                         ? inodes
                                         : m_report.unreachedNote + QLatin1Char('\n') + inodes;
        }
        if (m_report.fill.succeeded())
            return std::nullopt;
        if (m_report.fill.outcome == FreeSpaceOutcome::Cancelled)
            return cancelled();
        if (m_report.fill.outcome == FreeSpaceOutcome::Unreached)
            return Ending{WipeDiskOutcome::Incomplete,
                          unreached.isEmpty() ? DiskWipeTexts::failureReason(FreeSpaceOutcome::Unreached) : unreached};
        return Ending{WipeDiskOutcome::Failed,
                      DiskWipeTexts::failureReason(m_report.fill.outcome, m_report.fill.error)};
    }

    std::optional<Ending> reformat(const CancelToken &cancel)
    {
        // A device node is reused by the next disk plugged in: reformat it
        // only while it still holds the file system that was confirmed.
        if (m_deps.identify && !m_volume.uuid.isEmpty() && m_deps.identify(m_volume.device) != m_volume.uuid)
            return Ending{WipeDiskOutcome::Failed, DiskWipeTexts::volumeChanged()};
        m_plan = ReformatPlan::forVolume(m_volume.type, m_volume.name, m_volume.device);
        // An NTFS volume keeps its old name in the record; the others are
        // recorded under the name they come back with.
        if (m_plan.kind == ReformatPlan::Kind::Reformat)
            m_report.recordedName = m_plan.nameAfter;
        bool made = false;
        m_report.reformat = m_deps.reformat(m_plan.arguments, [this, &made](const QByteArray &chunk) {
            if (CommandRunner::saysMounting(chunk)) {
                made = true;
                askForRescan();
            }
        });
        m_report.reformatStarted = m_report.reformat.started;
        if (!m_report.reformat.started)
            return Ending{WipeDiskOutcome::Failed, DiskWipeTexts::reformatNotStarted()};
        // The disk utility says "Mounting disk" once the new file system is
        // made; a failure after that (mounting it again) leaves the old files
        // gone from view with their bytes still on the device: the refind
        // mounts it itself and the fill goes on.
        const QString now = m_deps.identify ? m_deps.identify(m_volume.device) : QString();
        made = made || (!now.isEmpty() && !m_volume.uuid.isEmpty() && now != m_volume.uuid);
        m_report.reformatted = m_report.reformat.succeeded() || made;
        if (!m_report.reformat.succeeded() && made)
            Log::write(QStringLiteral("Reformat of %1 made the file system but ended with %2: %3")
                           .arg(m_volume.device)
                           .arg(m_report.reformat.exitCode)
                           .arg(QString::fromUtf8(m_report.reformat.standardError).trimmed()));
        // A reformat that failed may have left the old file system whole, or
        // half made; either way what follows would overwrite only what the
        // shredder can still see, and a success would be a lie.
        if (!m_report.reformatted) {
            const QString why = QString::fromUtf8(m_report.reformat.standardError).trimmed();
            Log::write(QStringLiteral("Reformat of %1 failed (%2): %3")
                           .arg(m_volume.device)
                           .arg(m_report.reformat.exitCode)
                           .arg(why));
            return Ending{WipeDiskOutcome::Failed, DiskWipeTexts::reformatFailed(why)};
        }
        if (cancel.isCancelled())
            return cancelled();
        return std::nullopt;
    }

    std::optional<Ending> findVolume(const CancelToken &cancel)
    {
        VolumeRefind::Request request;
        request.device = m_volume.device;
        request.objectPath = m_volume.objectPath;
        request.oldUuid = m_volume.uuid;
        const VolumeRefind::Result found = VolumeRefind::find(request, m_deps.refind, cancel);
        if (found.outcome == VolumeRefind::Outcome::Cancelled)
            return cancelled();
        if (found.outcome != VolumeRefind::Outcome::Found)
            return Ending{WipeDiskOutcome::Failed,
                          DiskWipeTexts::reformattedNotFilled(found.outcome == VolumeRefind::Outcome::NoNewFileSystem
                                                                  ? DiskWipeTexts::RefindFailure::NoNewFileSystem
                                                              : found.outcome == VolumeRefind::Outcome::NotMounted
                                                                  ? DiskWipeTexts::RefindFailure::NotMounted
                                                                  : DiskWipeTexts::RefindFailure::Unreadable)};
        if (found.mountedHere)
            askForRescan();
        m_mountPoint = found.mountPoint;
        m_leftovers = ReformatPlan::leftoverItems(found.entries);
        return std::nullopt;
    }

    // What is still there is shredded; the fill starts only when all of it is gone.
    std::optional<Ending> shredLeftovers(const CancelToken &cancel)
    {
        m_report.leftovers = m_deps.shred(m_mountPoint, m_leftovers, cancel, {});
        if (cancel.isCancelled())
            return cancelled();
        if (!LeftoverShredder::allErased(m_report.leftovers))
            return Ending{WipeDiskOutcome::Failed, DiskWipeTexts::leftoversRemain()};
        return std::nullopt;
    }

    // Records the run once and says how it ended.
    JobOutcome end(const Ending &ending)
    {
        const WipeDiskOutcome outcome = ending.outcome;
        m_report.outcome = outcome;
        m_report.failureReason = ending.reason;
        if (m_deps.record) {
            RecordedRun run;
            HistoryResult stored;
            const RunReport report = runReport();
            m_report.history = DoDataBase::returnDoDataBase().writeWipeVolumesOrFree(
                m_report.recordedName, DiskWipeTexts::resultText(outcome == WipeDiskOutcome::Succeeded),
                m_report.mode == WipeMode::FreeSpace, m_standard.name, &run, &report, &stored);
            if (m_report.history.ok())
                m_report.timeKey = run.timeKey;
            if (!m_report.history.ok())
                Log::write(QStringLiteral("Wipe of %1 not recorded in the history: %2")
                               .arg(m_report.recordedName, m_report.history.reason));
            else if (!stored.ok())
                Log::write(QStringLiteral("Wipe's report not stored: %1").arg(stored.reason));
        }
        switch (outcome) {
        case WipeDiskOutcome::Succeeded: return JobOutcome::Completed;
        case WipeDiskOutcome::Cancelled: return JobOutcome::Cancelled;
        case WipeDiskOutcome::Failed:
        case WipeDiskOutcome::Incomplete: break;
        }
        return JobOutcome::CompletedWithFailures;
    }

    RunReport runReport() const
    {
        const bool freeSpace = m_report.mode == WipeMode::FreeSpace;
        RunReport r;
        r.kind = freeSpace ? QStringLiteral("WipeFreeSpace") : QStringLiteral("WipeVolume");
        r.standardIndex = m_standard.index();
        r.standardName = m_standard.name;
        r.passes = EraserStandards::describe(m_standard);
        // A pass counts once it wrote the free space to its end: the last
        // one also when its read-back then found otherwise.
        int filled = 0;
        for (const PassReport &p : m_report.fill.passReports)
            filled += p.filled && p.pass <= m_standard.passCount() ? 1 : 0;
        r.passesWritten = filled;
        r.verifyRequested = m_verify;
        r.verificationMethod = m_verify ? QStringLiteral("full read-back") : QStringLiteral("none");
        r.verification = m_report.fill.outcome == FreeSpaceOutcome::VerifyFailed ? QStringLiteral("failed")
                         : m_report.fill.verified                                ? QStringLiteral("passed")
                                                                                 : QStringLiteral("not done");
        r.started = m_started;
        r.ended = QDateTime::currentDateTime();
        m_certificate.fillReport(r);
        r.media = m_media;
        r.volumeName = m_report.recordedName;
        r.volumeDevice = m_volume.device;
        if (m_warnings) {
            for (const StorageWarning &w : *m_warnings)
                r.caveats << w.cannot;
        }
        for (const QString &line : m_report.unreachedNote.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            r.caveats << line;
        switch (m_report.outcome) {
        case WipeDiskOutcome::Succeeded: r.outcome = QStringLiteral("erased"); break;
        case WipeDiskOutcome::Cancelled: r.outcome = QStringLiteral("cancelled"); break;
        case WipeDiskOutcome::Failed:
        case WipeDiskOutcome::Incomplete: r.outcome = QStringLiteral("failed"); break;
        }
        r.reason = m_report.failureReason;
        RunReport::Item fill;
        fill.path = DoDataBase::wipeItemText(m_report.recordedName, freeSpace);
        fill.size = m_report.fill.measuredFree;
        fill.result = DiskWipeTexts::resultText(m_report.outcome == WipeDiskOutcome::Succeeded);
        fill.outcome = r.outcome;
        fill.reason = m_report.failureReason;
        fill.verification = r.verification;
        fill.passesWritten = filled;
        r.items.append(fill);
        for (const erasure::EntryResult &e : m_report.leftovers) {
            RunReport::Item left;
            left.path = EraseTexts::displayPath(e.path);
            left.size = std::max(e.bytesMeasured, e.bytesOverwritten);
            left.result = DiskWipeTexts::resultText(e.outcome == erasure::EntryOutcome::Erased);
            left.outcome = e.outcome == erasure::EntryOutcome::Erased      ? QStringLiteral("erased")
                           : e.outcome == erasure::EntryOutcome::Cancelled ? QStringLiteral("cancelled")
                                                                           : QStringLiteral("failed");
            if (e.outcome != erasure::EntryOutcome::Erased)
                left.reason = EraseTexts::outcomeReason(e.outcome);
            left.verification = e.bytesVerified > 0 ? QStringLiteral("passed") : QStringLiteral("not done");
            r.items.append(left);
        }
        return r;
    }

    WipeMode m_mode;
    Dependencies m_deps;
    // Handed from step to step of a whole-volume wipe.
    ReformatPlan m_plan;
    QByteArray m_mountPoint;
    QList<QByteArray> m_leftovers;
    WipeVolume m_volume;
    EraserStandards::Standard m_standard;
    bool m_verify = true;
    std::optional<QList<StorageWarning>> m_warnings;
    CertificateInfo m_certificate;
    QList<RunReport::Medium> m_media;
    QDateTime m_started;
    WipeDiskReport m_report;
};

WipeDiskWorkflow::Dependencies WipeDiskWorkflow::systemDependencies()
{
    Dependencies d;
    d.reformat = [](const QStringList &arguments, const ToolRun::ChunkHandler &onChunk) {
        const std::optional<CommandRunner::Outcome> o = CommandRunner::reformat().runDiskUtility(arguments, onChunk);
        return o ? o->result : ToolResult{};
    };
    // After a reformat only the same device counts: a look-alike name or a
    // folder of the old name elsewhere must never receive the shredder.
    d.refind = VolumeRefind::systemSeams();
    d.identify = [](const QString &device) {
        const std::optional<platform::DiskSnapshot> s = platform::disks().snapshot();
        const platform::BlockDevice *b = s ? s->byDevice(device) : nullptr;
        return b ? b->uuid.toUpper() : QString();
    };
    d.mountedFrom = mountedFrom;
    d.shred = LeftoverShredder::shred;
    d.fill = FreeSpaceWipe::run;
    return d;
}

QString WipeDiskWorkflow::canonicalDevice(const QString &device)
{
    if (!device.startsWith(QLatin1String("/dev/")))
        return QString();
    const QString resolved = QFileInfo(device).canonicalFilePath();
    return resolved.isEmpty() ? device : resolved;
}

WipeDiskWorkflow::WipeDiskWorkflow(QObject *parent) : WipeDiskWorkflow(systemDependencies(), parent) {}

WipeDiskWorkflow::WipeDiskWorkflow(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    qRegisterMetaType<WipeDiskProgress>();
    qRegisterMetaType<WipeDiskReport>();
}

WipeDiskWorkflow::~WipeDiskWorkflow()
{
    if (m_job) {
        disconnect(m_job, nullptr, this, nullptr);
        delete m_job.data();
    }
}

void WipeDiskWorkflow::useVerify(bool on)
{
    m_verify = on ? 1 : 0;
}

bool WipeDiskWorkflow::verify() const
{
    return m_verify < 0 ? EraserStandards::verifyAfterErase() : m_verify == 1;
}

bool WipeDiskWorkflow::hasUnseenHistory()
{
    return SettingsFile::wipeVolumeHistory();
}

void WipeDiskWorkflow::markHistorySeen()
{
    SettingsFile::setWipeVolumeHistory(false);
}

bool WipeDiskWorkflow::isRunning() const
{
    return m_job && m_job->isRunning();
}

bool WipeDiskWorkflow::start(WipeMode mode, const WipeVolume &volume)
{
    if (isRunning())
        return false;
    if (mode == WipeMode::FreeSpace ? volume.mountPoint.isEmpty() : volume.device.isEmpty())
        return false;
    // Whoever calls, the volume of the running system or of the user's home
    // is never reformatted.
    if (mode == WipeMode::WholeVolume
        && (volume.mountPoint == "/"
            || (!volume.mountPoint.isEmpty()
                && WipeTarget::resolve(QFile::decodeName(volume.mountPoint), WipeTarget::Mode::WholeVolume).refusal
                       == WipeTarget::Refusal::SystemVolume)))
        return false;
    if (mode == WipeMode::FreeSpace && m_deps.mountedFrom && !volume.device.isEmpty()
        && !m_deps.mountedFrom(volume.mountPoint, volume.device))
        return false;
    if (m_job)
        m_job->deleteLater();
    m_mode = mode;
    m_volume = volume;
    m_cancelled = false;
    m_report = {};
    m_report.mode = mode;
    const EraserStandards::Standard chosen = standard();
    auto *job = new WipeJob(mode, m_deps, volume, chosen, verify(), m_warnings,
                            m_certificate ? *m_certificate : CertificateInfo::stored(), this);
    // Each run looks at its own volume: what was shown applies to this one.
    m_warnings.reset();
    m_job = job;
    job->onProgress([this](const WipeJobReport &r) {
        for (int i = 0; i < r.rescans; ++i)
            Q_EMIT rescanRequested();
        for (const WipeDiskProgress &p : r.states)
            Q_EMIT progress(p);
    });
    job->onFinished([this, job](const WipeDiskReport &report, JobOutcome) {
        if (job == m_job)
            jobFinished(report);
    });
    job->start();
    return true;
}

void WipeDiskWorkflow::cancel()
{
    if (!isRunning())
        return;
    m_cancelled = true;
    m_job->cancel();
}

void WipeDiskWorkflow::jobFinished(const WipeDiskReport &report)
{
    m_report = report;
    if (m_deps.record && m_report.history.ok())
        SettingsFile::setWipeVolumeHistory(true);
    Q_EMIT finished(m_report);
}

QString WipeDiskWorkflow::storageWarning(const QByteArray &mountPoint, bool purgeOffered)
{
    return StorageWarning::text(storageWarnings(mountPoint), purgeOffered);
}

QList<StorageWarning> WipeDiskWorkflow::storageWarnings(const QByteArray &mountPoint)
{
    return StorageWarning::forPaths({QFile::decodeName(mountPoint)});
}

void WipeDiskWorkflow::useStorageWarnings(const QList<StorageWarning> &warnings)
{
    m_warnings = warnings;
}

void WipeDiskWorkflow::useCertificateInfo(const CertificateInfo &info)
{
    m_certificate = info;
}

} // namespace diskwipe
