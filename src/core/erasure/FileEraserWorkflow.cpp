#include "core/erasure/FileEraserWorkflow.h"

#include "core/erasure/EraseTexts.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/StorageWarning.h"
#include "core/history/RunMedia.h"
#include "core/log/Log.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/UserDefaults.h"
#include "core/traces/TraceTexts.h"

#include <QFile>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <future>
#include <limits>

namespace {

using erasure::EntryOutcome;

// The entry's own outcome is not enough: a folder may be Incomplete while a file inside it was
// refused, and that shows only in its problems.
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
    EraseJob(const Dependencies &deps, const FileObjList &entries, const QList<traces::TrashCopy> &trash,
             const EraserStandards::Standard &standard, bool verify, bool unconfirmedWriters,
             const std::optional<QList<StorageWarning>> &warnings, const CertificateInfo &certificate, QObject *parent)
        : JobOf(parent)
        , m_entries(entries)
        , m_trash(trash)
        , m_deps(deps)
        , m_standard(standard)
        , m_verify(verify)
        , m_warnings(warnings)
        , m_certificate(certificate)
        , m_unconfirmedWriters(unconfirmedWriters)
    {
    }

protected:
    JobOutcome work(const CancelToken &cancel, EraseJobResult &out) override
    {
        out.entries = m_entries;
        QList<QByteArray> paths;
        for (const FileObj &e : std::as_const(m_entries))
            paths.append(e.path);

        // Its real start: the key it is recorded under may be a later second.
        const QDateTime started = QDateTime::currentDateTime();
        // Recorded as failed before the first write: a run that is killed
        // leaves entries that may be partly destroyed, and none known erased.
        // The record is written (its commit waits for the history's disk)
        // while the engine looks at what it will erase; the engine changes
        // nothing until it is done.
        QList<HistoryRow> rows;
        for (const FileObj &e : std::as_const(m_entries))
            rows.append({e.shownPath, m_standard.name, EraseTexts::failedText()});
        RecordedRun record;
        std::future<HistoryResult> beginning = std::async(std::launch::async, [&rows, &record] {
            return DoDataBase::returnDoDataBase().beginRun(QStringLiteral("WipeFile"), rows, &record);
        });
        bool recordAwaited = false;
        auto awaitRecord = [&] {
            if (recordAwaited)
                return;
            recordAwaited = true;
            out.history = beginning.get();
            out.begun = out.history.ok();
            out.timeKey = record.timeKey;
        };
        // What the report names, taken while the paths still lead to their
        // file systems.
        if (!m_warnings)
            m_warnings = StorageWarning::forPaths([&paths] {
                QStringList decoded;
                for (const QByteArray &p : paths)
                    decoded << QFile::decodeName(p);
                return decoded;
            }());
        // Which disks hold the paths is looked up now; what each disk is
        // (the disk service may take a while to answer) is asked beside the
        // erase, whose report is the first to need it.
        std::future<QList<RunReport::Medium>> media = RunMedia::describeLater(RunMedia::drivesOfPaths(paths));

        int passReached = 0;
        QList<int> entryPass(m_entries.size(), 0);
        FileEraserProgress state;
        state.job.phase = JobPhase::Working;
        QByteArray lastPath;
        erasure::EraseProgress lastSeen;
        RunProgressTracker tracker;
        QMutex stateMutex;
        erasure::EraseOptions options;
        options.standard = m_standard;
        options.verify = m_verify;
        options.eraseWithUnconfirmedWriter = m_unconfirmedWriters;
        // What lies inside a chosen folder is only known while it is there:
        // it is listed beside the engine's own look, before anything changes.
        traces::DesktopTraces desktop;
        std::future<void> listing = std::async(std::launch::async,
                                               [&desktop, &paths, &cancel] { desktop.prepare(paths, cancel); });
        // Set on the engine's thread, read by progress reports from the
        // engine's workers.
        std::atomic<bool> listed = false;
        auto beforeFirstChange = [&] {
            awaitRecord();
            if (!listed) {
                listing.get();
                listed = true;
            }
        };
        options.beforeFirstChange = beforeFirstChange;
        bool tracesStarted = false;
        auto onProgress = [&](const erasure::EraseProgress &p) {
            QMutexLocker lock(&stateMutex);
            // Once the last entry's erase has begun, the traces that lie
            // apart from all of them go on beside it, once they are listed
            // (a report may come before the engine's first change).
            if (!tracesStarted && listed && p.entryCount > 0 && p.entryIndex >= p.entryCount - 1
                && !cancel.isCancelled()) {
                tracesStarted = true;
                erasure::EraseOptions forTraces = options;
                forTraces.beforeFirstChange = nullptr;
                desktop.startAlongside(m_trash, forTraces, cancel);
            }
            lastSeen = p;
            passReached = std::max(passReached, p.pass);
            if (p.entryIndex >= 0 && p.entryIndex < entryPass.size())
                entryPass[p.entryIndex] = std::max(entryPass[p.entryIndex], p.pass);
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
            // written and read back, never leaping when the walk finds the
            // next file, nor standing still while a file is read back.
            state.run = tracker.update(p.pass, p.passes, p.bytesDone + p.bytesRead, p.bytesTotal + p.bytesToRead,
                                       p.verifying);
            state.job.fraction = state.run.fraction;
            state.job.text = state.currentPath;
            report(state);
        };
        out.results = m_deps.engine(paths, options, cancel, onProgress);
        // An engine that changed nothing may not have asked.
        beforeFirstChange();
        options.beforeFirstChange = nullptr;

        // Whatever the engine said about an entry it did not report on.
        while (out.results.size() < m_entries.size()) {
            erasure::EntryResult missing;
            missing.path = paths.at(out.results.size());
            missing.outcome = cancel.isCancelled() ? EntryOutcome::Cancelled : EntryOutcome::Incomplete;
            out.results.append(missing);
        }
        out.traces = desktop.erase(out.results, m_trash, options, cancel);
        // The erasing is done: a run that went to its end is at its end (what
        // was not written, it says per entry); a cancelled one shows how far
        // it got.
        state.job.phase = JobPhase::Finishing;
        state.run = tracker.update(lastSeen.pass, lastSeen.passes, lastSeen.bytesDone + lastSeen.bytesRead,
                                   lastSeen.bytesTotal + lastSeen.bytesToRead, false, !cancel.isCancelled());
        state.job.fraction = state.run.fraction;
        report(state);

        QStringList results;
        for (int i = 0; i < m_entries.size(); ++i) {
            out.entries[i].failStr = entryErased(out.results.at(i), out.traces.at(i)) ? EraseTexts::erasedText()
                                                                                      : EraseTexts::failedText();
            results << out.entries.at(i).failStr;
        }
        if (out.begun) {
            HistoryResult stored;
            out.history = DoDataBase::returnDoDataBase().completeRun(
                record, results, runReport(out, started, entryPass, media.get(), cancel), &stored);
            if (!out.history.ok())
                Log::write(QStringLiteral("File Eraser run not completed in the history: %1").arg(out.history.reason));
            else if (!stored.ok())
                Log::write(QStringLiteral("File Eraser run's report not stored: %1").arg(stored.reason));
        }

        bool allErased = true;
        for (int i = 0; i < out.results.size(); ++i)
            allErased = allErased && entryErased(out.results.at(i), out.traces.at(i));
        if (allErased)
            return JobOutcome::Completed;
        return cancel.isCancelled() ? JobOutcome::Cancelled : JobOutcome::CompletedWithFailures;
    }

private:
    // The passes an entry got to the end of: all of them once it is erased
    // or found unlike what was written; else those before the one it was in.
    int passesOver(const erasure::EntryResult &e, int reached) const
    {
        if (e.outcome == EntryOutcome::Erased || e.outcome == EntryOutcome::VerifyFailed
            || e.outcome == EntryOutcome::MountPointEmptied)
            return m_standard.passCount();
        if (e.filesErased > 0 || e.filesDamaged > 0 || e.bytesOverwritten > 0)
            return std::max(0, reached - 1);
        return 0;
    }

    static bool verifyFailed(const erasure::EntryResult &e)
    {
        return e.outcome == EntryOutcome::VerifyFailed
               || std::any_of(e.problems.cbegin(), e.problems.cend(),
                              [](const erasure::EraseProblem &p) { return p.outcome == EntryOutcome::VerifyFailed; });
    }

    RunReport runReport(const EraseJobResult &out, const QDateTime &started, const QList<int> &entryPass,
                        const QList<RunReport::Medium> &media, const CancelToken &cancel) const
    {
        RunReport r;
        r.kind = QStringLiteral("WipeFile");
        r.standardIndex = m_standard.index();
        r.standardName = m_standard.name;
        r.passes = EraserStandards::describe(m_standard);
        r.verifyRequested = m_verify;
        r.verificationMethod = m_verify ? QStringLiteral("full read-back") : QStringLiteral("none");
        r.started = started;
        r.ended = QDateTime::currentDateTime();
        m_certificate.fillReport(r);
        r.media = media;
        for (const StorageWarning &w : *m_warnings)
            r.caveats << w.cannot;
        int verified = 0, failedChecks = 0, erased = 0;
        QStringList reasons;
        for (int i = 0; i < out.entries.size(); ++i) {
            const erasure::EntryResult &e = out.results.at(i);
            const traces::EntryTraces &t = out.traces.at(i);
            RunReport::Item item;
            item.path = out.entries.at(i).shownPath;
            // What it held, not what was overwritten of it: a failed or
            // cancelled item was as large as before.
            item.size = std::max(e.bytesMeasured, e.bytesOverwritten);
            item.result = out.entries.at(i).failStr;
            const bool cancelledHere = e.outcome == EntryOutcome::Cancelled;
            // Erased only when none of the desktop's copies of it is left either.
            const bool erasedWhole = entryErased(e, t);
            item.outcome = erasedWhole     ? QStringLiteral("erased")
                           : cancelledHere ? QStringLiteral("cancelled")
                                           : QStringLiteral("failed");
            QStringList why;
            // Why it was not erased, or what a success took (a writer allowed,
            // a flag cleared), in the words the run said.
            if (const QString said = EraseTexts::entryReason(e); !said.isEmpty())
                why << said;
            for (const traces::TraceFailure &f : t.failures)
                why << TraceTexts::failureText(f.path, f.reason);
            item.reason = why.join(QStringLiteral("；"));
            item.passesWritten = passesOver(e, entryPass.value(i));
            r.passesWritten = std::max(r.passesWritten, item.passesWritten);
            if (verifyFailed(e)) {
                item.verification = QStringLiteral("failed");
                ++failedChecks;
            } else if (m_verify && e.outcome == EntryOutcome::Erased) {
                item.verification = QStringLiteral("passed");
                ++verified;
            } else {
                item.verification = QStringLiteral("not done");
            }
            const QList<QPair<QString, int>> kinds{{QStringLiteral("thumbnails"), t.thumbnails},
                                                   {QStringLiteral("recentEntries"), t.recentEntries},
                                                   {QStringLiteral("trashCopies"), t.trashCopies},
                                                   {QStringLiteral("indexRequests"), t.indexRequests}};
            for (const auto &[kind, count] : kinds) {
                if (count > 0)
                    item.traces.insert(kind, count);
            }
            if (erasedWhole)
                ++erased;
            else if (!cancelledHere && !reasons.contains(item.reason))
                reasons << item.reason;
            r.items.append(item);
        }
        // The run's verification is what its items' was: "passed" only when
        // every item was read back as written.
        const int count = int(out.entries.size());
        r.verification = failedChecks > 0                 ? QStringLiteral("failed")
                         : count > 0 && verified == count ? QStringLiteral("passed")
                         : verified > 0                   ? QStringLiteral("partial")
                                                          : QStringLiteral("not done");
        if (erased == count)
            r.outcome = QStringLiteral("erased");
        else if (cancel.isCancelled())
            r.outcome = QStringLiteral("cancelled");
        else
            r.outcome = QStringLiteral("failed");
        r.reason = r.outcome == QLatin1String("cancelled") ? EraseTexts::cancelNote()
                                                           : reasons.join(QStringLiteral("；"));
        return r;
    }

    FileObjList m_entries;
    QList<traces::TrashCopy> m_trash;
    Dependencies m_deps;
    EraserStandards::Standard m_standard;
    bool m_verify = true;
    std::optional<QList<StorageWarning>> m_warnings;
    CertificateInfo m_certificate;
    bool m_unconfirmedWriters = false;
};

FileEraserWorkflow::FileEraserWorkflow(QObject *parent) : FileEraserWorkflow(Dependencies{}, parent) {}

FileEraserWorkflow::FileEraserWorkflow(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Qt needs these types registered to carry them as arguments through queued connections.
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

void FileEraserWorkflow::useVerify(bool on)
{
    // m_verify has three states: 0 and 1 are a choice made here, and a negative value makes
    // verify() read the preference.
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

bool FileEraserWorkflow::entryErased(const erasure::EntryResult &result, const traces::EntryTraces &traces)
{
    return result.outcome == EntryOutcome::Erased && traces.allErased();
}

QList<traces::TrashCopy> FileEraserWorkflow::trashCopiesOf(const FileObjList &entries)
{
    QList<QByteArray> paths;
    for (const FileObj &e : entries)
        paths.append(e.path);
    traces::DesktopTraces desktop;
    desktop.prepare(paths, CancelToken(), false);
    return desktop.trashCopies();
}

bool FileEraserWorkflow::start(const FileObjList &entries, const QList<traces::TrashCopy> &trash)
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
    auto *job = new EraseJob(m_deps, entries, trash, m_report.standard, m_report.verify, m_unconfirmedWriters,
                             m_warnings, m_certificate ? *m_certificate : CertificateInfo::stored(), this);
    // Each run looks at its own storage: what was shown applies to this one.
    m_warnings.reset();
    m_job = job;
    job->onProgress([this](const FileEraserProgress &p) { Q_EMIT progress(p); });
    job->onFinished([this, job](const EraseJobResult &result, JobOutcome) {
        if (job == m_job)
            jobFinished(result);
    });
    job->start();
    // Asked once the job runs: the desktop's answer takes a round trip on the
    // session bus, which the run need not wait for. Its end is handled on this
    // thread, after this.
    m_deps.platform.power->preventDisplaySleep(QStringLiteral("Erasing files"));
    return true;
}

void FileEraserWorkflow::cancel()
{
    if (!isRunning())
        return;
    // The job is only asked to stop: isRunning() can stay true for a while, and the display stays
    // awake until jobFinished().
    m_cancelled = true;
    m_job->cancel();
}

void FileEraserWorkflow::jobFinished(const EraseJobResult &result)
{
    m_deps.platform.power->allowDisplaySleep();
    m_report.entries = result.entries;
    m_report.results = result.results;
    m_report.traces = result.traces;
    m_report.history = result.history;
    m_report.timeKey = result.begun ? result.timeKey : QString();
    m_report.ended = QDateTime::currentDateTime();
    m_report.permissionDenied = std::any_of(m_report.results.cbegin(), m_report.results.cend(), refusedForPermission);
    bool allErased = true;
    for (int i = 0; i < m_report.results.size(); ++i)
        allErased = allErased && entryErased(m_report.results.at(i), m_report.traces.value(i));
    m_report.outcome = allErased                            ? FileEraseRunOutcome::AllErased
                       : m_job->cancelToken().isCancelled() ? FileEraseRunOutcome::Cancelled
                                                            : FileEraseRunOutcome::SomeFailed;
    // The marker tells the history button that there is something new; a run
    // that left no row behind has nothing to show. Set already, the settings
    // file is not written (and flushed) again.
    if (result.begun && !SettingsFile::wipeFileHistory())
        SettingsFile::setWipeFileHistory(true);
    Q_EMIT finished(m_report);
}

FileObjList FileEraserWorkflow::refusedForUnknownWriter(const FileEraserReport &report)
{
    FileObjList out;
    for (int i = 0; i < report.entries.size() && i < report.results.size(); ++i) {
        const erasure::EntryResult &r = report.results.at(i);
        const bool refused = r.outcome == EntryOutcome::WriterUnknown
                             || std::any_of(r.problems.cbegin(), r.problems.cend(), [](const erasure::EraseProblem &p) {
                                    return p.outcome == EntryOutcome::WriterUnknown;
                                });
        if (refused)
            out.append(report.entries.at(i));
    }
    return out;
}

QString FileEraserWorkflow::storageWarning(const FileObjList &entries)
{
    return StorageWarning::text(storageWarnings(entries));
}

QList<StorageWarning> FileEraserWorkflow::storageWarnings(const FileObjList &entries)
{
    QStringList paths;
    paths.reserve(entries.size());
    for (const FileObj &e : entries)
        paths << QFile::decodeName(e.path);
    return StorageWarning::forPaths(paths);
}

void FileEraserWorkflow::useStorageWarnings(const QList<StorageWarning> &warnings)
{
    m_warnings = warnings;
}

void FileEraserWorkflow::useCertificateInfo(const CertificateInfo &info)
{
    m_certificate = info;
}
