/*
 * Runs volume rescans and disk utility operations as jobs and reports their results through
 * signals. Each operation builds a base report and passes it with a work function to startJob,
 * whose ToolJob copies the report, lets the work fill it in and hands it back. The finish handler
 * then stores, logs and emits it. An instance runs one operation at a time, while the rescan flags
 * are shared by all instances in the process. reportText turns a finished report into a sentence
 * for the user.
 */
#include "core/disktools/DiskToolsWorkflow.h"

#include "core/disktools/DiskToolsRules.h"
#include "core/dispatch/Dispatch.h"
#include "core/log/Log.h"
#include "core/volumes/CommandRunner.h"
#include "core/volumes/VolumeManager.h"

#include <QRegularExpression>

#include <atomic>

namespace {

// Process-wide, like the enumeration's own busy flag: a rescan asked for by a
// volume notification on one screen and by the end of an operation on another
// is one rescan.
std::atomic<bool> g_throttle{false};
// Claimed in rescan before the job exists. A path that ends without a scan must clear it again, or
// later rescans in the whole process are refused.
std::atomic<bool> g_scanning{false};

// Fills in only what the run itself tells. The operation, device, names and type set by the base
// report stay as they are.
void fillFrom(const CommandRunner::Outcome &o, DiskToolReport &r)
{
    r.exitCode = o.result.exitCode;
    r.succeeded = o.result.succeeded();
    r.output = QString::fromUtf8(o.result.standardOutput);
    r.error = QString::fromUtf8(o.result.standardError).trimmed();
    // These sentences replace whatever came on standard error. The order matters: a process that
    // never started is reported as such before the other two flags are looked at.
    if (!o.result.started)
        r.error = QStringLiteral("the disk utility could not be started");
    else if (o.result.timedOut)
        r.error = QStringLiteral("the disk utility did not answer in time");
    else if (o.result.crashed)
        r.error = QStringLiteral("the disk utility stopped unexpectedly");
}

// Without an outcome the report keeps its defaults, so it reads as a failure with exit code -1 and
// no reason.
void run(CommandRunner &runner, const QStringList &args, DiskToolReport &r, const ToolRun::ChunkHandler &onChunk = {})
{
    const std::optional<CommandRunner::Outcome> o = runner.runDiskUtility(args, onChunk);
    if (o)
        fillFrom(*o, r);
}

} // namespace

// One chunk of first aid's output with the progress it brings.
struct DiskToolsWorkflow::OutputChunk {
    QString text;
    int progress = 0;
};

// One rescan of the Disk tools list; nothing when the service gave no listing.
class DiskToolsWorkflow::ScanJob : public JobOf<std::monostate, std::optional<QList<VolumeObj>>>
{
public:
    ScanJob(Enumerate enumerate, QObject *parent) : JobOf(parent), m_enumerate(std::move(enumerate)) {}
    // Waits here and not in the base class, because m_enumerate is destroyed before a base
    // destructor runs and the worker may still be calling it.
    ~ScanJob() override { stopAndWait(); }

protected:
    // The cancel token is not looked at, so stopping this job waits until the enumeration returns.
    // A missing listing still counts as Completed; the empty optional is what tells it apart.
    JobOutcome work(const CancelToken &, std::optional<QList<VolumeObj>> &result) override
    {
        result = m_enumerate();
        return JobOutcome::Completed;
    }

private:
    Enumerate m_enumerate;
};

// One run of the disk utility.
class DiskToolsWorkflow::ToolJob : public JobOf<JobEvents<OutputChunk>, DiskToolReport>
{
public:
    // As in ScanJob, the worker has to end before m_base and m_work are destroyed.
    ~ToolJob() override { stopAndWait(); }
    using Work = std::function<void(DiskToolReport &, ToolJob &)>;
    ToolJob(DiskToolReport base, Work work, QObject *parent)
        : JobOf(parent)
        , m_base(std::move(base))
        , m_work(std::move(work))
    {
    }
    // From the work: output that reaches the window, every chunk in order.
    void output(const QString &text, int progress) { report({{OutputChunk{text, progress}}}); }

protected:
    // The base is copied in first, so the report names its volume and device even when the tool
    // gives no outcome. The work also gets the job itself, for sending output while the tool still
    // runs.
    JobOutcome work(const CancelToken &, DiskToolReport &report) override
    {
        report = m_base;
        m_work(report, *this);
        return report.succeeded ? JobOutcome::Completed : JobOutcome::CompletedWithFailures;
    }

private:
    DiskToolReport m_base;
    Work m_work;
};

DiskToolsWorkflow::DiskToolsWorkflow(QObject *parent) : DiskToolsWorkflow(Dependencies{}, parent) {}

DiskToolsWorkflow::DiskToolsWorkflow(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Registered so that the report can be carried by queued signal connections.
    qRegisterMetaType<DiskToolReport>();
    if (!m_deps.enumerate)
        m_deps.enumerate = [] { return VolumeManager().diskToolsVolumes(); };
}

DiskToolsWorkflow::~DiskToolsWorkflow()
{
    delete m_job; // waits for a run still going
    if (m_scan) {
        delete m_scan.data();
        g_scanning = false;
    }
}

// The order of the two tests matters. A call refused because of a running scan must not reach the
// exchange: it would set the throttle and return before the timer that clears it is started. At
// nominal timing, if a scan starts at 0 ms and ends at 300 ms, a call at 500 ms is refused by the
// throttle; if it takes 3 s, calls are refused until it ends.
bool DiskToolsWorkflow::rescan()
{
    // The test and the setting are one step, so two callers cannot both pass.
    if (g_scanning.load() || g_throttle.exchange(true))
        return false;
    g_scanning = true;
    // The second counts from the start of the scan, not from its end.
    dispatch::onMain([] { dispatch::after(disktools::kRescanThrottleMs, [] { g_throttle = false; }); });
    QPointer<DiskToolsWorkflow> self(this);
    // Asked from any thread; the job lives on the main thread.
    dispatch::onMain([self] {
        // The workflow may be destroyed before this block runs. No job will then exist to clear
        // the flag, so it is cleared here.
        if (!self) {
            g_scanning = false;
            return;
        }
        delete self->m_scan.data();
        auto *job = new ScanJob(self->m_deps.enumerate, self);
        self->m_scan = job;
        // The flag is cleared before the signal, so a receiver already sees isScanning() as false.
        // Without a listing the list is empty and listed is false, which keeps a failed scan apart
        // from one that found no volumes.
        job->onFinished([self](const std::optional<QList<VolumeObj>> &list, JobOutcome) {
            g_scanning = false;
            if (self)
                Q_EMIT self->volumesScanned(list.value_or(QList<VolumeObj>()), list.has_value());
        });
        // Emitted before the job starts, so it comes ahead of volumesScanned.
        Q_EMIT self->scanStarted();
        job->start();
    });
    return true;
}

// Also true while another instance scans, since the flag is process-wide.
bool DiskToolsWorkflow::isScanning() const
{
    return g_scanning;
}

// Covers this instance's operation only, unlike isScanning().
bool DiskToolsWorkflow::isOperationRunning() const
{
    return m_job && m_job->isRunning();
}

// "/dev/sdb1" is passed on as it is, while "sdb1" gives an empty string, which makes startJob
// refuse the operation.
QString DiskToolsWorkflow::deviceOf(const VolumeObj &v)
{
    return v.deviceNode().startsWith(QLatin1String("/dev/")) ? v.deviceNode() : QString();
}

// Refuses while an operation runs or when the base report has no device. Past that test the old
// job is no longer running, so deleting it does not hold up the caller.
bool DiskToolsWorkflow::startJob(DiskToolReport base, std::function<void(DiskToolReport &, ToolJob &)> work)
{
    if (isOperationRunning() || base.device.isEmpty())
        return false;
    delete m_job;
    auto *job = new ToolJob(std::move(base), std::move(work), this);
    m_job = job;
    // Progress arrives in batches; each chunk gets its own signal, in order. Only first aid sends
    // output this way.
    job->onProgress([this](const JobEvents<OutputChunk> &batch) {
        for (const OutputChunk &c : batch.events)
            Q_EMIT firstAidOutput(c.text, c.progress);
    });
    // The report is stored before the signal, so lastReport() already returns it to a receiver.
    job->onFinished([this](const DiskToolReport &report, JobOutcome) {
        m_report = report;
        Log::write(QStringLiteral("disk tools: %1 of %2 ended with status %3")
                       .arg(int(m_report.operation))
                       .arg(m_report.device)
                       .arg(m_report.exitCode));
        if (!m_report.error.isEmpty())
            Log::write(QStringLiteral("disk tools: %1").arg(m_report.error.trimmed()));
        Q_EMIT operationFinished(m_report);
    });
    return job->start();
}

namespace {
// Until a run fills it in, the report stands as failed, so only a real outcome can make it a
// success.
DiskToolReport baseReport(DiskOperation op, const VolumeObj &v)
{
    DiskToolReport r;
    r.operation = op;
    r.volumeName = v.volumeName;
    r.device = DiskToolsWorkflow::deviceOf(v);
    return r;
}
} // namespace

// Mount, unmount and format share one runner; rename and eject share another. The work captures
// nothing and takes the device from the report.
bool DiskToolsWorkflow::mount(const VolumeObj &v)
{
    return startJob(baseReport(DiskOperation::Mount, v), [](DiskToolReport &r, ToolJob &) {
        run(CommandRunner::diskToolsMountErase(), {QStringLiteral("mount"), r.device}, r);
    });
}

bool DiskToolsWorkflow::unmount(const VolumeObj &v)
{
    return startJob(baseReport(DiskOperation::Unmount, v), [](DiskToolReport &r, ToolJob &) {
        run(CommandRunner::diskToolsMountErase(), {QStringLiteral("unmount"), r.device}, r);
    });
}

bool DiskToolsWorkflow::eject(const VolumeObj &v)
{
    return startJob(baseReport(DiskOperation::Eject, v), [](DiskToolReport &r, ToolJob &) {
        run(CommandRunner::diskToolsRenameEject(), {QStringLiteral("eject"), r.device}, r);
    });
}

// An empty name is refused before any job is made.
bool DiskToolsWorkflow::rename(const VolumeObj &v, const QString &name)
{
    DiskToolReport base = baseReport(DiskOperation::Rename, v);
    base.newName = name;
    if (name.isEmpty())
        return false;
    return startJob(base, [](DiskToolReport &r, ToolJob &) {
        run(CommandRunner::diskToolsRenameEject(), {QStringLiteral("rename"), r.device, r.newName}, r);
        // The report names the label the file system was given, as the disk
        // utility says it, not the one typed.
        static const QRegularExpression done(QStringLiteral(" renamed to (.*)$"), QRegularExpression::MultilineOption);
        // The multiline option lets $ match at a line's end, so " renamed to BACKUP" followed by
        // more lines gives just "BACKUP". After a failure the requested name stays, for the
        // sentence reportText makes.
        const QRegularExpressionMatch m = done.match(r.output);
        if (r.succeeded && m.hasMatch())
            r.newName = m.captured(1);
    });
}

bool DiskToolsWorkflow::format(const VolumeObj &v, const QString &name, const QString &type)
{
    DiskToolReport base = baseReport(DiskOperation::Format, v);
    base.newName = name;
    base.type = type;
    return startJob(base, [](DiskToolReport &r, ToolJob &) {
        // The disk utility says "Mounting disk" once the new file system is
        // made; a failure after it leaves the volume erased but not mounted.
        bool mounting = false;
        // The type and name come before the device here, whereas rename gives the device first.
        // Once set, the flag stays set through later chunks.
        run(CommandRunner::diskToolsMountErase(), {QStringLiteral("eraseVolume"), r.type, r.newName, r.device}, r,
            [&mounting](const QByteArray &chunk) { mounting = mounting || CommandRunner::saysMounting(chunk); });
        // A failure after the mounting message gives succeeded false and erased true, which
        // reportText words as formatted but not mounted again. A failure before it leaves both
        // false.
        r.erased = r.succeeded || mounting;
    });
}

bool DiskToolsWorkflow::firstAid(const VolumeObj &v, bool repair)
{
    const DiskOperation op = repair ? DiskOperation::Repair : DiskOperation::Verify;
    return startJob(baseReport(op, v), [repair](DiskToolReport &r, ToolJob &job) {
        // First aid's output streams to the window as it comes, one chunk at
        // a time in arrival order.
        static CommandRunner firstAidRunner(-1);
        int chunks = 0;
        run(firstAidRunner, {repair ? QStringLiteral("repairvolume") : QStringLiteral("verifyvolume"), r.device}, r,
            [&job, &chunks](const QByteArray &chunk) {
                // Empty chunks are not counted, so they neither move the progress nor add a row.
                if (chunk.isEmpty())
                    return;
                ++chunks;
                const QString text = QString::fromUtf8(chunk);
                Log::write(QStringLiteral("Read data: %1").arg(text));
                job.output(text, disktools::firstAidProgress(chunks));
            });
        Log::write(QStringLiteral("end Read data: %1").arg(r.device));
    });
}

// The reason is appended after arg() has run, so a percent sign in it is never taken for a
// placeholder. Where several values are filled in, one arg() call takes them all, so a volume
// named "%2" is not replaced in turn.
QString DiskToolsWorkflow::reportText(const DiskToolReport &r)
{
    const QString why = r.error.isEmpty() ? QString() : QStringLiteral("\n") + disktools::refusalText(r.error);
    switch (r.operation) {
    case DiskOperation::Mount:
        return r.succeeded ? QStringLiteral("“%1”已装载。").arg(r.volumeName)
                           : QStringLiteral("无法装载“%1”。").arg(r.volumeName) + why;
    case DiskOperation::Unmount:
        return r.succeeded ? QStringLiteral("“%1”已卸载。").arg(r.volumeName)
                           : QStringLiteral("无法卸载“%1”。").arg(r.volumeName) + why;
    case DiskOperation::Eject:
        return r.succeeded ? QStringLiteral("“%1”已安全弹出。").arg(r.volumeName)
                           : QStringLiteral("无法弹出“%1”。").arg(r.volumeName) + why;
    case DiskOperation::Rename:
        return r.succeeded ? QStringLiteral("“%1”已重命名为“%2”。").arg(r.volumeName, r.newName)
                           : QStringLiteral("无法将“%1”重命名为“%2”，卷未更改。").arg(r.volumeName, r.newName) + why;
    case DiskOperation::Format:
        // Success is tested first because erased is true then as well.
        if (r.succeeded)
            return QStringLiteral("“%1”已格式化为 %2，名称为“%3”。").arg(r.volumeName, r.type, r.newName);
        if (r.erased)
            return QStringLiteral("“%1”已格式化为 %2，名称为“%3”，原有数据已删除，但卷无法重新装载。")
                       .arg(r.volumeName, r.type, r.newName)
                   + why;
        return QStringLiteral("“%1”未能格式化，卷未更改。").arg(r.volumeName) + why;
    case DiskOperation::Verify:
        // A verification changes nothing: it ends saying what it found.
        if (r.succeeded)
            return QStringLiteral("验证已完成，“%1”未发现问题。").arg(r.volumeName);
        // Looks for the tool's own English wording in the raw output, so it depends on that text
        // staying untranslated. The finding is the result here, so no reason is added.
        if (r.output.contains(QLatin1String("needs to be repaired")))
            return QStringLiteral("验证已完成，“%1”有问题需要修复，请选择“修复”。").arg(r.volumeName);
        return QStringLiteral("无法验证“%1”。").arg(r.volumeName) + why;
    case DiskOperation::Repair:
        if (r.succeeded)
            return QStringLiteral("修复已完成，“%1”的文件系统没有问题或已被修复。").arg(r.volumeName);
        if (r.output.contains(QLatin1String("could not be repaired")))
            return QStringLiteral("修复已结束，“%1”无法修复。").arg(r.volumeName) + why;
        return QStringLiteral("无法修复“%1”。").arg(r.volumeName) + why;
    }
    // Reached only by a value outside the enumeration, as each case returns.
    return QString();
}
