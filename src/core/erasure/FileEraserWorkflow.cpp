#include "core/erasure/FileEraserWorkflow.h"

#include "core/erasure/EraseTexts.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/StorageWarning.h"
#include "core/log/Log.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/UserDefaults.h"

#include <QFile>
#include <QMutex>

#include <sys/stat.h>

namespace {


using erasure::EntryOutcome;

// Files and folders under path, itself included, without following links or
// entering another file system: the count the progress page shows.
int countItems(const platform::FileSystemService &fs, const QByteArray &path, dev_t device, bool top,
               const CancelToken &cancel)
{
    struct stat st;
    if (cancel.isCancelled() || ::lstat(path.constData(), &st) != 0 || (!top && st.st_dev != device))
        return 1;
    if (!S_ISDIR(st.st_mode))
        return 1;
    QList<QByteArray> names;
    fs.listFolder(path, &names);
    int n = 1;
    for (const QByteArray &name : std::as_const(names))
        n += countItems(fs, path + '/' + name, st.st_dev, false, cancel);
    return n;
}

bool refusedForPermission(const erasure::EntryResult &r)
{
    if (r.outcome == EntryOutcome::PermissionDenied)
        return true;
    return std::any_of(r.problems.cbegin(), r.problems.cend(),
                       [](const erasure::EraseProblem &p) { return p.outcome == EntryOutcome::PermissionDenied; });
}

} // namespace

// The work of one run on the worker: record, erase, complete the record.
class FileEraserWorkflow::EraseJob : public Job
{
public:
    ~EraseJob() override { stopAndWait(); }
    EraseJob(const Dependencies &deps, const FileObjList &entries, const EraseStandardChoice &standard,
             QObject *parent)
        : Job(parent)
        , m_entries(entries)
        , m_deps(deps)
        , m_standard(standard)
    {
    }

    FileObjList m_entries;
    QList<erasure::EntryResult> m_results;
    HistoryResult m_history;
    bool m_begun = false;

protected:
    JobOutcome run(const CancelToken &cancel) override
    {
        QList<QByteArray> paths;
        int itemCount = 0;
        for (const FileObj &e : std::as_const(m_entries)) {
            paths.append(e.path);
            itemCount += countItems(*m_deps.platform.fileSystem, e.path, 0, true, cancel);
        }

        // Recorded as failed before the first write: a run that is killed
        // leaves entries that may be partly destroyed, and none known erased.
        QList<HistoryRow> rows;
        for (const FileObj &e : std::as_const(m_entries))
            rows.append({e.shownPath, m_standard.name, EraseTexts::failedText()});
        RecordedRun record;
        m_history = DoDataBase::returnDoDataBase().beginRun(QStringLiteral("WipeFile"), rows, &record);
        m_begun = m_history.ok();

        FileEraserProgress state;
        state.itemCount = itemCount;
        state.job.phase = JobPhase::Working;
        QByteArray lastPath;
        QMutex stateMutex;
        auto onProgress = [&](const erasure::EraseProgress &p) {
            QMutexLocker lock(&stateMutex);
            // The engine counts what it finished; a pass over a batch of
            // small files names each file once per pass, so names are no
            // count. The label tells which of the N items is in hand, so it
            // stays below N until the end page takes over.
            state.itemsDone = int(std::min<qint64>(p.itemsDone, std::max(0, itemCount - 1)));
            if (!p.currentPath.isEmpty() && p.currentPath != lastPath) {
                lastPath = p.currentPath;
                state.currentPath = EraseTexts::displayPath(p.currentPath);
            } else if (lastPath.isEmpty() && p.entryIndex < m_entries.size()) {
                state.currentPath = m_entries.at(p.entryIndex).shownPath;
            }
            state.job.fraction = p.bytesTotal > 0 ? std::clamp(double(p.bytesDone) / double(p.bytesTotal), 0.0, 1.0)
                                                  : 0.0;
            state.job.text = state.currentPath;
            publish(state);
        };
        publish(state);
        erasure::EraseOptions options;
        options.passes = m_standard.passes;
        m_results = m_deps.engine(paths, options, cancel, onProgress);

        // Whatever the engine said about an entry it did not report on.
        while (m_results.size() < m_entries.size()) {
            erasure::EntryResult missing;
            missing.path = paths.at(m_results.size());
            missing.outcome = cancel.isCancelled() ? EntryOutcome::Cancelled : EntryOutcome::Incomplete;
            m_results.append(missing);
        }
        state.job.phase = JobPhase::Finishing;
        publish(state);

        QStringList results;
        for (int i = 0; i < m_entries.size(); ++i) {
            m_entries[i].failStr = EraseTexts::resultText(m_results.at(i).outcome);
            results << m_entries.at(i).failStr;
        }
        if (m_begun) {
            m_history = DoDataBase::returnDoDataBase().completeRun(record, results);
            if (!m_history.ok())
                Log::write(QStringLiteral("File Eraser run not completed in the history: %1").arg(m_history.reason));
        }

        const bool allErased = std::all_of(m_results.cbegin(), m_results.cend(), [](const erasure::EntryResult &r) {
            return r.outcome == EntryOutcome::Erased;
        });
        if (allErased)
            return JobOutcome::Completed;
        return cancel.isCancelled() ? JobOutcome::Cancelled : JobOutcome::CompletedWithFailures;
    }

private:
    void publish(const FileEraserProgress &state)
    {
        {
            QMutexLocker lock(&m_latestMutex);
            m_latest = state;
        }
        reportProgress(state.job);
    }

public:
    FileEraserProgress latest()
    {
        QMutexLocker lock(&m_latestMutex);
        return m_latest;
    }

private:
    Dependencies m_deps;
    EraseStandardChoice m_standard;
    QMutex m_latestMutex;
    FileEraserProgress m_latest;
};

FileEraserWorkflow::FileEraserWorkflow(QObject *parent)
    : FileEraserWorkflow(Dependencies{}, parent)
{
}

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

EraseStandardChoice FileEraserWorkflow::storedStandard()
{
    EraseStandardChoice choice;
    choice.passes = EraserStandards::currentPassCount();
    const qint64 tag = UserDefaults::integer(QStringLiteral("EraserTimesTag"));
    if (tag >= 0 && tag < EraserStandards::kCount && EraserStandards::passCountForIndex(int(tag)) == choice.passes) {
        choice.index = int(tag);
    } else {
        // The settings disagree: the pass count is what gets written, so the
        // record names the standard that has that count.
        choice.index = -1;
        for (int i = 0; i < EraserStandards::kCount; ++i) {
            if (EraserStandards::passCountForIndex(i) == choice.passes) {
                choice.index = i;
                break;
            }
        }
    }
    choice.name = choice.index >= 0 ? EraserStandards::name(choice.index)
                                    : QStringLiteral("(擦除%1次)").arg(choice.passes);
    return choice;
}

void FileEraserWorkflow::useStandard(int index)
{
    m_standardIndex = index;
}

EraseStandardChoice FileEraserWorkflow::standard() const
{
    if (m_standardIndex < 0 || m_standardIndex >= EraserStandards::kCount)
        return storedStandard();
    return {m_standardIndex, EraserStandards::passCountForIndex(m_standardIndex), EraserStandards::name(m_standardIndex)};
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
    auto *job = new EraseJob(m_deps, entries, m_report.standard, this);
    m_job = job;
    connect(job, &Job::progress, this, [this, job](const JobProgress &) {
        if (job == m_job)
            Q_EMIT progress(job->latest());
    });
    connect(job, &Job::finished, this, [this, job](JobOutcome) {
        if (job == m_job)
            jobFinished();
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

void FileEraserWorkflow::jobFinished()
{
    m_deps.platform.power->allowDisplaySleep();
    EraseJob *job = m_job;
    m_report.entries = job->m_entries;
    m_report.results = job->m_results;
    m_report.history = job->m_history;
    m_report.permissionDenied = std::any_of(m_report.results.cbegin(), m_report.results.cend(), refusedForPermission);
    const bool allErased = std::all_of(m_report.results.cbegin(), m_report.results.cend(),
                                       [](const erasure::EntryResult &r) { return r.outcome == EntryOutcome::Erased; });
    m_report.outcome = allErased ? FileEraseRunOutcome::AllErased
                       : job->cancelToken().isCancelled() ? FileEraseRunOutcome::Cancelled
                                                          : FileEraseRunOutcome::SomeFailed;
    // The marker tells the history button that there is something new; a run
    // that left no row behind has nothing to show.
    if (job->m_begun)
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
