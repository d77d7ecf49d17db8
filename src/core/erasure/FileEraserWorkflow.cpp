#include "core/erasure/FileEraserWorkflow.h"

#include "core/erasure/EraseTexts.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/StorageWarning.h"
#include "core/log/Log.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/UserDefaults.h"
#include "platform/DeviceIdentity.h"

#include <QFile>
#include <QMutex>

#include <algorithm>

#include <limits>

namespace {

using erasure::EntryOutcome;

bool refusedForPermission(const erasure::EntryResult &r)
{
    if (r.outcome == EntryOutcome::PermissionDenied)
        return true;
    return std::any_of(r.problems.cbegin(), r.problems.cend(),
                       [](const erasure::EraseProblem &p) { return p.outcome == EntryOutcome::PermissionDenied; });
}

} // namespace

// The work of one run on the worker: record, erase, complete the record.
class FileEraserWorkflow::EraseJob : public JobOf<FileEraserProgress, EraseJobResult>
{
public:
    ~EraseJob() override { stopAndWait(); }
    EraseJob(const Dependencies &deps, const FileObjList &entries, const EraserStandards::Standard &standard,
             bool verify, QObject *parent)
        : JobOf(parent)
        , m_entries(entries)
        , m_deps(deps)
        , m_standard(standard)
        , m_verify(verify)
    {
    }

protected:
    JobOutcome work(const CancelToken &cancel, EraseJobResult &out) override
    {
        out.entries = m_entries;
        QList<QByteArray> paths;
        for (const FileObj &e : std::as_const(m_entries))
            paths.append(e.path);

        // Recorded as failed before the first write: a run that is killed
        // leaves entries that may be partly destroyed, and none known erased.
        QList<HistoryRow> rows;
        for (const FileObj &e : std::as_const(m_entries))
            rows.append({e.shownPath, m_standard.name, EraseTexts::failedText()});
        RecordedRun record;
        out.history = DoDataBase::returnDoDataBase().beginRun(QStringLiteral("WipeFile"), rows, &record);
        out.begun = out.history.ok();
        out.timeKey = record.timeKey;

        const QDateTime started = QDateTime::currentDateTime();
        int passReached = 0;
        FileEraserProgress state;
        state.job.phase = JobPhase::Working;
        QByteArray lastPath;
        erasure::EraseProgress lastSeen;
        QMutex stateMutex;
        auto onProgress = [&](const erasure::EraseProgress &p) {
            QMutexLocker lock(&stateMutex);
            lastSeen = p;
            passReached = std::max(passReached, p.pass);
            // The engine counts what it finished; a pass over a batch of
            // small files names each file once per pass, so names are no
            // count. The label tells which of the N items is in hand, so it
            // stays below N until the end page takes over.
            // Counted by the engine's walk before its first write.
            state.itemCount = int(std::min<qint64>(p.itemsTotal, std::numeric_limits<int>::max()));
            state.itemsDone = int(std::min<qint64>(p.itemsDone, std::max(0, state.itemCount - 1)));
            if (!p.currentPath.isEmpty() && p.currentPath != lastPath) {
                lastPath = p.currentPath;
                state.currentPath = EraseTexts::displayPath(p.currentPath);
            } else if (lastPath.isEmpty() && p.entryIndex < m_entries.size()) {
                state.currentPath = m_entries.at(p.entryIndex).shownPath;
            }
            // Every entry is measured before the first write, so the total
            // is known from the first report on: the bar moves with the bytes
            // written, never leaping when the walk finds the next file.
            state.job.fraction = std::max(state.job.fraction, fractionOf(p.bytesDone, p.bytesTotal));
            state.job.text = state.currentPath;
            report(state);
        };
        erasure::EraseOptions options;
        options.standard = m_standard;
        options.verify = m_verify;
        out.results = m_deps.engine(paths, options, cancel, onProgress);

        // Whatever the engine said about an entry it did not report on.
        while (out.results.size() < m_entries.size()) {
            erasure::EntryResult missing;
            missing.path = paths.at(out.results.size());
            missing.outcome = cancel.isCancelled() ? EntryOutcome::Cancelled : EntryOutcome::Incomplete;
            out.results.append(missing);
        }
        // The walk is over: the engine's total is now what the run set out
        // to write, and the bar shows how much of it was.
        state.job.phase = JobPhase::Finishing;
        state.job.fraction = std::max(state.job.fraction, fractionOf(lastSeen.bytesDone, lastSeen.bytesTotal));
        report(state);

        QStringList results;
        for (int i = 0; i < m_entries.size(); ++i) {
            out.entries[i].failStr = EraseTexts::resultText(out.results.at(i).outcome);
            results << out.entries.at(i).failStr;
        }
        if (out.begun) {
            out.history = DoDataBase::returnDoDataBase().completeRun(record, results);
            if (!out.history.ok())
                Log::write(QStringLiteral("File Eraser run not completed in the history: %1").arg(out.history.reason));
            const HistoryResult stored = DoDataBase::returnDoDataBase().storeReport(
                record.timeKey, runReport(out, started, passReached, cancel));
            if (!stored.ok())
                Log::write(QStringLiteral("File Eraser run's report not stored: %1").arg(stored.reason));
        }

        const bool allErased = std::all_of(out.results.cbegin(), out.results.cend(), [](const erasure::EntryResult &r) {
            return r.outcome == EntryOutcome::Erased;
        });
        if (allErased)
            return JobOutcome::Completed;
        return cancel.isCancelled() ? JobOutcome::Cancelled : JobOutcome::CompletedWithFailures;
    }

private:
    static double fractionOf(qint64 done, qint64 total)
    {
        return total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    }

    RunReport runReport(const EraseJobResult &out, const QDateTime &started, int passReached,
                        const CancelToken &cancel) const
    {
        RunReport r;
        r.kind = QStringLiteral("WipeFile");
        r.standardIndex = m_standard.index;
        r.standardName = m_standard.name;
        r.passes = EraserStandards::describe(m_standard);
        const bool anyErased = std::any_of(out.results.cbegin(), out.results.cend(),
                                           [](const erasure::EntryResult &e) { return e.filesErased > 0; });
        r.passesWritten = cancel.isCancelled() ? std::max(0, passReached - 1)
                          : anyErased          ? m_standard.passCount()
                                               : passReached;
        r.verifyRequested = m_verify;
        bool mismatch = false;
        qint64 verified = 0;
        for (const erasure::EntryResult &e : out.results) {
            verified += e.bytesVerified;
            mismatch = mismatch || e.outcome == EntryOutcome::VerifyFailed
                       || std::any_of(e.problems.cbegin(), e.problems.cend(), [](const erasure::EraseProblem &p) {
                              return p.outcome == EntryOutcome::VerifyFailed;
                          });
        }
        r.verification = mismatch                   ? QStringLiteral("failed")
                         : m_verify && verified > 0 ? QStringLiteral("passed")
                                                    : QStringLiteral("not done");
        r.started = started;
        r.ended = QDateTime::currentDateTime();
        r.host = platform::hostName();
        r.user = platform::runningUser();
        for (int i = 0; i < out.entries.size(); ++i) {
            const erasure::EntryResult &e = out.results.at(i);
            r.items.append({out.entries.at(i).shownPath, e.bytesOverwritten, out.entries.at(i).failStr,
                            e.outcome == EntryOutcome::Erased ? QString() : EraseTexts::outcomeReason(e.outcome)});
        }
        return r;
    }

    FileObjList m_entries;
    Dependencies m_deps;
    EraserStandards::Standard m_standard;
    bool m_verify = true;
};

FileEraserWorkflow::FileEraserWorkflow(QObject *parent) : FileEraserWorkflow(Dependencies{}, parent) {}

FileEraserWorkflow::FileEraserWorkflow(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    qRegisterMetaType<FileEraserProgress>();
    qRegisterMetaType<FileEraserReport>();
}

FileEraserWorkflow::~FileEraserWorkflow()
{
    if (m_job) {
        // The worker must not outlive what it reports to; the job's own
        // destructor cancels it and waits.
        disconnect(m_job, nullptr, this, nullptr);
        delete m_job.data();
    }
}

EraserStandards::Standard FileEraserWorkflow::storedStandard()
{
    return EraserStandards::stored();
}

void FileEraserWorkflow::useStandard(int index)
{
    m_standardIndex = index;
}

EraserStandards::Standard FileEraserWorkflow::standard() const
{
    if (m_standardIndex < 0 || m_standardIndex >= EraserStandards::kCount)
        return storedStandard();
    return EraserStandards::standard(m_standardIndex);
}

void FileEraserWorkflow::useVerify(bool on)
{
    m_verify = on ? 1 : 0;
}

bool FileEraserWorkflow::verify() const
{
    return m_verify < 0 ? EraserStandards::verifyAfterErase() : m_verify == 1;
}

bool FileEraserWorkflow::hasUnseenHistory()
{
    return SettingsFile::wipeFileHistory();
}

void FileEraserWorkflow::markHistorySeen()
{
    SettingsFile::setWipeFileHistory(false);
}

bool FileEraserWorkflow::isRunning() const
{
    return m_job && m_job->isRunning();
}

bool FileEraserWorkflow::start(const FileObjList &entries)
{
    if (isRunning() || entries.isEmpty())
        return false;
    if (m_job)
        m_job->deleteLater();
    m_cancelled = false;
    m_report = {};
    m_report.standard = standard();
    m_report.verify = verify();
    m_report.started = QDateTime::currentDateTime();
    auto *job = new EraseJob(m_deps, entries, m_report.standard, m_report.verify, this);
    m_job = job;
    job->onProgress([this](const FileEraserProgress &p) { Q_EMIT progress(p); });
    job->onFinished([this, job](const EraseJobResult &result, JobOutcome) {
        if (job == m_job)
            jobFinished(result);
    });
    m_deps.platform.power->preventDisplaySleep(QStringLiteral("Erasing files"));
    job->start();
    return true;
}

void FileEraserWorkflow::cancel()
{
    if (!isRunning())
        return;
    m_cancelled = true;
    m_job->cancel();
}

void FileEraserWorkflow::jobFinished(const EraseJobResult &result)
{
    m_deps.platform.power->allowDisplaySleep();
    m_report.entries = result.entries;
    m_report.results = result.results;
    m_report.history = result.history;
    m_report.timeKey = result.begun ? result.timeKey : QString();
    m_report.ended = QDateTime::currentDateTime();
    m_report.permissionDenied = std::any_of(m_report.results.cbegin(), m_report.results.cend(), refusedForPermission);
    const bool allErased = std::all_of(m_report.results.cbegin(), m_report.results.cend(),
                                       [](const erasure::EntryResult &r) { return r.outcome == EntryOutcome::Erased; });
    m_report.outcome = allErased                            ? FileEraseRunOutcome::AllErased
                       : m_job->cancelToken().isCancelled() ? FileEraseRunOutcome::Cancelled
                                                            : FileEraseRunOutcome::SomeFailed;
    // The marker tells the history button that there is something new; a run
    // that left no row behind has nothing to show.
    if (result.begun)
        SettingsFile::setWipeFileHistory(true);
    Q_EMIT finished(m_report);
}

QString FileEraserWorkflow::storageWarning(const FileObjList &entries)
{
    QStringList paths;
    paths.reserve(entries.size());
    for (const FileObj &e : entries)
        paths << QFile::decodeName(e.path);
    return StorageWarning::text(StorageWarning::forPaths(paths));
}
