/*
 * Reads a device's facts and purges it on worker jobs, handing the results back as signals.
 * readFacts opens a session and asks it about the device, PurgeTarget::fromFacts turns the answer
 * into a target, and start gives that target to the same session to be purged. One job slot serves
 * both steps, so a second call is turned away while a job runs. The purge job also keeps the
 * history: it enters the run as failed, then completes the entry or removes it once the outcome is
 * known.
 */
#include "core/purge/PurgeWorkflow.h"

#include "core/history/CertificateInfo.h"
#include "core/history/RunMedia.h"
#include "core/log/Log.h"
#include "core/settings/SizeText.h"

#include <QJsonArray>

#include <QDateTime>

namespace purge {

namespace {
// The history's two result words, as every module records them.
QString resultText(bool erased)
{
    return erased ? QStringLiteral("擦除成功") : QStringLiteral("擦除失败");
}
} // namespace

// Missing keys do no harm: texts and lists come out empty and the size becomes -1. The NVMe state
// is read first, and a running ATA or SCSI sanitize then overwrites it.
PurgeTarget PurgeTarget::fromFacts(const QJsonObject &f)
{
    PurgeTarget t;
    t.node = f.value(QLatin1String("node")).toString();
    t.model = f.value(QLatin1String("model")).toString();
    t.serial = f.value(QLatin1String("serial")).toString();
    t.identity = f.value(QLatin1String("identity")).toString();
    // JSON numbers are doubles, exact for whole numbers up to 2^53, so a byte count below that
    // survives the conversion.
    t.size = qint64(f.value(QLatin1String("size")).toDouble(-1));
    for (const auto &v : f.value(QLatin1String("methods")).toArray())
        t.methods << v.toString();
    const QJsonObject nvme = f.value(QLatin1String("nvme")).toObject();
    t.sanitizeState = nvme.value(QLatin1String("sanitizeStatus")).toObject().value(QLatin1String("state")).toString();
    const QJsonObject ata = f.value(QLatin1String("ata")).toObject().value(QLatin1String("sanitizeStatus")).toObject();
    // ATA and SCSI give a flag where NVMe gives a word; the flag is turned into the same word so
    // that readers of sanitizeState test one value.
    if (ata.value(QLatin1String("inProgress")).toBool())
        t.sanitizeState = QStringLiteral("in-progress");
    if (f.value(QLatin1String("scsi")).toObject().value(QLatin1String("sanitizeInProgress")).toBool())
        t.sanitizeState = QStringLiteral("in-progress");
    return t;
}

// Delivers the facts and the refusal text as a pair. A refusal also ends as Completed, with the
// facts left empty, so the receiver has to look at the pair and not at the job's outcome.
class PurgeWorkflow::FactsJob : public JobOf<int, std::pair<QJsonObject, QString>>
{
public:
    FactsJob(std::shared_ptr<PurgeSession> session, QString node, QObject *parent)
        : JobOf(parent)
        , m_session(std::move(session))
        , m_node(std::move(node))
    {
    }
    // The wait belongs in this destructor: work() uses the members below, which are gone by the
    // time a base destructor runs.
    ~FactsJob() override { stopAndWait(); }

protected:
    JobOutcome work(const CancelToken &, std::pair<QJsonObject, QString> &out) override
    {
        QString refusal;
        if (const std::optional<QJsonObject> f = m_session->facts(m_node, &refusal))
            out.first = *f;
        out.second = refusal;
        return JobOutcome::Completed;
    }

private:
    std::shared_ptr<PurgeSession> m_session;
    QString m_node;
};

// Runs the purge and keeps its history entry in step with it. The report handed in already holds
// the target and the method; work() adds the result and the history's answer.
class PurgeWorkflow::RunJob : public JobOf<PurgeProgress, PurgeReport>
{
public:
    RunJob(std::shared_ptr<PurgeSession> session, PurgeRequest request, PurgeReport report, bool record,
           QObject *parent)
        : JobOf(parent)
        , m_session(std::move(session))
        , m_request(std::move(request))
        , m_start(std::move(report))
        , m_record(record)
    {
    }
    ~RunJob() override { stopAndWait(); }

protected:
    JobOutcome work(const CancelToken &cancel, PurgeReport &out) override
    {
        // Target and method are in place from the start, so the report names the device however
        // the run ends.
        out = m_start;
        const QDateTime started = QDateTime::currentDateTime();
        // Recorded before the device is touched, as failed: a run cut off
        // stays in the history without a claim that anything was erased.
        RecordedRun run;
        const QString failedText = resultText(false);
        if (m_record) {
            out.history = DoDataBase::returnDoDataBase().beginRun(
                QStringLiteral("WipeVolume"), {{itemText(out.target), standardText(out.method), failedText}}, &run);
        }
        out.result = m_session->purge(m_request, cancel, [this](const PurgeProgress &p) { report(p); });
        // Purged alone counts as success. A failed read-back is recorded as a failure even though
        // the method itself ran.
        const bool ok = out.result.outcome == PurgeOutcome::Purged;
        // Three ways on: a run that got past refusal is completed with its report, a refused one
        // has its entry deleted, and when beginRun failed neither happens. In that last case the
        // purge has still run, and out.history keeps the error for the caller.
        if (m_record && out.history.ok() && out.result.outcome != PurgeOutcome::Refused) {
            out.timeKey = run.timeKey;
            HistoryResult stored;
            out.history = DoDataBase::returnDoDataBase().completeRun(run, {resultText(ok)}, runReport(out, started),
                                                                     &stored);
        } else if (m_record && out.history.ok()) {
            // Refused before anything changed: no run took place.
            DoDataBase::returnDoDataBase().deleteDataWithKey(run.timeKey);
        }
        Log::write(QStringLiteral("Purge with %1 ended: %2")
                       .arg(methodKey(out.method), out.result.toJson().value(QLatin1String("outcome")).toString()));
        // Refused falls into the last case together with the failures; the report's outcome tells
        // them apart.
        return ok                                              ? JobOutcome::Completed
               : out.result.outcome == PurgeOutcome::Cancelled ? JobOutcome::Cancelled
                                                               : JobOutcome::CompletedWithFailures;
    }

private:
    // Derives every field of the history's report from the outcome. VerifyFailed, for example,
    // gives one pass written, verification "failed", sanitization "none" and outcome "failed";
    // Cancelled gives no pass, "not done", "none" and "cancelled".
    static RunReport runReport(const PurgeReport &p, const QDateTime &started)
    {
        RunReport r;
        r.kind = QStringLiteral("WipeVolume");
        r.standardIndex = -1;
        r.standardName = standardText(p.method);
        r.passes = {methodKey(p.method)};
        // A failed read-back still means that the method ran to its end, so it counts as a pass.
        r.passesWritten = p.result.outcome == PurgeOutcome::Purged || p.result.outcome == PurgeOutcome::VerifyFailed
                              ? 1
                              : 0;
        r.verifyRequested = true;
        r.verification = p.result.outcome == PurgeOutcome::Purged         ? QStringLiteral("passed")
                         : p.result.outcome == PurgeOutcome::VerifyFailed ? QStringLiteral("failed")
                                                                          : QStringLiteral("not done");
        // Only a purge the read-back confirmed is one; anything else reached no level.
        r.sanitization = p.result.outcome == PurgeOutcome::Purged ? QStringLiteral("Purge") : QStringLiteral("none");
        r.method = methodKey(p.method);
        r.verificationMethod = QStringLiteral("sampled read-back");
        r.started = started;
        r.ended = QDateTime::currentDateTime();
        CertificateInfo::stored().fillReport(r);
        const bool purged = p.result.outcome == PurgeOutcome::Purged;
        r.outcome = purged                                        ? QStringLiteral("erased")
                    : p.result.outcome == PurgeOutcome::Cancelled ? QStringLiteral("cancelled")
                                                                  : QStringLiteral("failed");
        r.reason = purged ? QString() : p.result.reason;
        r.volumeDevice = p.target.node;
        RunReport::Item item;
        item.path = itemText(p.target);
        item.size = p.target.size;
        item.result = resultText(p.succeeded());
        item.outcome = r.outcome;
        item.reason = p.result.reason;
        item.verification = r.verification;
        item.passesWritten = r.passesWritten;
        r.items.append(item);
        // The device as the kernel describes it, with what the device
        // itself reported where the kernel knows less.
        r.media = RunMedia::ofDevice(p.target.node);
        // With no description from the kernel, one medium is built from the target, so the report
        // still names a device.
        if (r.media.isEmpty())
            r.media.append(RunReport::Medium{p.target.node, p.target.node, QString(), QString(), p.target.model,
                                             p.target.serial, p.target.size, QString(), QString()});
        // Only empty fields are filled, so the kernel's own values win over the device's.
        for (RunReport::Medium &m : r.media) {
            if (m.serial.isEmpty())
                m.serial = p.target.serial;
            if (m.model.isEmpty())
                m.model = p.target.model;
        }
        return r;
    }

    std::shared_ptr<PurgeSession> m_session;
    PurgeRequest m_request;
    PurgeReport m_start;
    bool m_record;
};

PurgeWorkflow::PurgeWorkflow(QObject *parent) : PurgeWorkflow(Dependencies{}, parent) {}

// No session is opened here; the factory in deps is called when facts are read or a run starts.
PurgeWorkflow::PurgeWorkflow(Dependencies deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {}

// The job must go before the members do. As a child it would otherwise live until ~QObject, when
// m_report and m_session, which its callbacks write to, are already destroyed.
PurgeWorkflow::~PurgeWorkflow()
{
    delete m_job.data();
}

bool PurgeWorkflow::isRunning() const
{
    return m_job && m_job->isRunning();
}

QString PurgeWorkflow::itemText(const PurgeTarget &t)
{
    // Trimming drops the space left when model or serial is missing. Model "X1" without a serial
    // on /dev/sdb gives "X1（/dev/sdb）"; with both missing the node stands alone.
    const QString who = (t.model + QLatin1Char(' ') + t.serial).trimmed();
    return QStringLiteral("设备清除:%1").arg(who.isEmpty() ? t.node : QStringLiteral("%1（%2）").arg(who, t.node));
}

QString PurgeWorkflow::standardText(PurgeMethod method)
{
    return QStringLiteral("Purge：%1").arg(methodTitle(method));
}

bool PurgeWorkflow::readFacts(const QString &node)
{
    if (isRunning())
        return false;
    delete m_job.data();
    // A new session for each reading, so nothing carries over from a device chosen earlier. The
    // job shares its ownership.
    m_session = m_deps.session();
    auto *job = new FactsJob(m_session, node, this);
    job->onFinished(
        [this](const std::pair<QJsonObject, QString> &r, JobOutcome) { Q_EMIT factsRead(r.first, r.second); });
    m_job = job;
    return job->start();
}

bool PurgeWorkflow::start(const PurgeTarget &target, PurgeMethod method, bool wholeReadBack, bool resume)
{
    if (isRunning())
        return false;
    delete m_job.data();
    // The session that read the facts is used again. One is created here only when no facts were
    // read since the last run ended.
    if (!m_session)
        m_session = m_deps.session();
    PurgeRequest request;
    request.node = target.node;
    request.identity = target.identity;
    request.size = target.size;
    request.method = method;
    request.wholeReadBack = wholeReadBack;
    request.resume = resume;
    request.home = QString::fromLocal8Bit(qgetenv("HOME"));
    PurgeReport start;
    start.target = target;
    start.method = method;
    auto *job = new RunJob(m_session, request, start, m_deps.record, this);
    job->onProgress([this](const PurgeProgress &p) { Q_EMIT progress(p); });
    // The report is stored and the session dropped before the signal, so a slot sees the new
    // lastReport() and a run started later gets a fresh session. The job still holds its own
    // reference to the old one.
    job->onFinished([this](const PurgeReport &r, JobOutcome) {
        m_report = r;
        m_session.reset(); // the next device asks again
        Q_EMIT finished(r);
    });
    m_job = job;
    return job->start();
}

void PurgeWorkflow::cancel()
{
    // Acts on a purge through the token passed to the session; a facts query ignores its token and
    // runs to its end.
    if (m_job)
        m_job->cancel();
}

} // namespace purge
