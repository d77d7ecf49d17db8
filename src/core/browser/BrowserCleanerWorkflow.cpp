/*
 * Runs scanning, closing browsers and cleaning as background jobs, one at a time, for a tree that
 * this object holds between steps. Each start method refuses while a step runs, builds a job,
 * connects its finished handler and hands it to adopt, which starts it. The handler takes over the
 * results, resets the step and only then emits the signal. During a cleaning the tree belongs to
 * the job, so m_tree is empty until the handler moves it back.
 */
#include "core/browser/BrowserCleanerWorkflow.h"

#include "core/browser/BrowserScan.h"
#include "core/browser/BrowserTexts.h"

#include <utility>

class BrowserCleanerWorkflow::ScanJob : public JobOf<JobProgress>
{
public:
    // Stops the worker while the members it uses still exist; left to the base destructor, work
    // could run on after they were destroyed.
    ~ScanJob() override { stopAndWait(); }
    ScanJob(platform::BrowserPlaces places, QObject *parent) : JobOf(parent), m_places(std::move(places)) {}
    BrowserTree m_tree;
    bool m_cancelled = false;

protected:
    JobOutcome work(const CancelToken &cancel, std::monostate &) override
    {
        report({JobPhase::Working, 0.0, QString()});
        m_tree = BrowserScan::scan(m_places, cancel, [this](const BrowserNode &browser) {
            report({JobPhase::Working, 0.0, BrowserTexts::displayName(browser.name)});
        });
        m_cancelled = cancel.isCancelled();
        return m_cancelled ? JobOutcome::Cancelled : JobOutcome::Completed;
    }

private:
    platform::BrowserPlaces m_places;
};

class BrowserCleanerWorkflow::CloseJob : public JobOf<JobProgress>
{
public:
    ~CloseJob() override { stopAndWait(); }
    CloseJob(QList<RunningBrowsers::Running> running, platform::RunningProcesses *processes, int waitMs,
             QObject *parent)
        : JobOf(parent)
        , m_running(std::move(running))
        , m_processes(processes)
        , m_waitMs(waitMs)
    {
    }
    bool m_closed = false;

protected:
    JobOutcome work(const CancelToken &cancel, std::monostate &) override
    {
        // A cancel is tested before the result, so the outcome is Cancelled even if the browsers
        // did close.
        m_closed = RunningBrowsers::close(m_running, *m_processes, m_waitMs, cancel);
        if (cancel.isCancelled())
            return JobOutcome::Cancelled;
        return m_closed ? JobOutcome::Completed : JobOutcome::CompletedWithFailures;
    }

private:
    QList<RunningBrowsers::Running> m_running;
    platform::RunningProcesses *m_processes;
    int m_waitMs;
};

// Takes the tree over by move, since the cleaner changes ticks and size texts in place while the
// job runs.
class BrowserCleanerWorkflow::CleanJob : public JobOf<JobProgress>
{
public:
    ~CleanJob() override { stopAndWait(); }
    CleanJob(BrowserTree tree, platform::BrowserPlaces places, bool remeasureFirst, QObject *parent)
        : JobOf(parent)
        , m_tree(std::move(tree))
        , m_places(std::move(places))
        , m_remeasureFirst(remeasureFirst)
    {
    }
    BrowserTree m_tree;
    BrowserCleaner::Report m_report;

protected:
    JobOutcome work(const CancelToken &cancel, std::monostate &) override
    {
        // Refreshes the stored measures, which the cleaner copies as each result's before value.
        if (m_remeasureFirst) {
            for (auto &b : m_tree)
                for (auto &c : b->categories)
                    BrowserScan::remeasure(*c, m_places);
        }
        m_report = BrowserCleaner::clean(
            m_tree, m_places, cancel, [this](int index, int count, const BrowserNode &category) {
                const QString browser = category.browser ? BrowserTexts::displayName(category.browser->name)
                                                         : QString();
                // Sent before a category is cleaned, so the fraction counts those already passed:
                // index 1 of 4 gives 0.25, and the last of four gives 0.75.
                report({JobPhase::Working, count > 0 ? double(index) / count : 0.0,
                        browser + QStringLiteral(" / ") + BrowserTexts::label(category.name)});
            });
        if (cancel.isCancelled())
            return JobOutcome::Cancelled;
        return m_report.allCleared() ? JobOutcome::Completed : JobOutcome::CompletedWithFailures;
    }

private:
    platform::BrowserPlaces m_places;
    bool m_remeasureFirst;
};

BrowserCleanerWorkflow::BrowserCleanerWorkflow(QObject *parent) : BrowserCleanerWorkflow(Dependencies{}, parent) {}

BrowserCleanerWorkflow::BrowserCleanerWorkflow(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

// Destroying a running job cancels the step and waits for its worker; that
// happens here, while this object is whole, not among the children that the
// QObject part deletes after this object's members are gone.
BrowserCleanerWorkflow::~BrowserCleanerWorkflow()
{
    if (m_job) {
        // Without this, a finished signal sent while the job is being deleted could run a handler
        // on an object under destruction.
        disconnect(m_job, nullptr, this, nullptr);
        delete m_job.data();
    }
}

QList<RunningBrowsers::Running> BrowserCleanerWorkflow::runningBeforeScan() const
{
    return RunningBrowsers::find(BrowserScan::watchedBrowsers(m_deps.places), *m_deps.processes);
}

// Reads the selection from m_tree, so it has to be called before startClean moves the tree away.
QList<RunningBrowsers::Running> BrowserCleanerWorkflow::runningBeforeClean() const
{
    return RunningBrowsers::find(RunningBrowsers::selectedBrowsers(m_tree), *m_deps.processes);
}

// Called after the finished handler is connected, so even a job that ends at once is noticed. Step
// and job are set before start for the same reason.
void BrowserCleanerWorkflow::adopt(JobOf<JobProgress> *job, Step step)
{
    m_step = step;
    m_job = job;
    job->onProgress([this](const JobProgress &p) { Q_EMIT progress(p); });
    job->start();
}

bool BrowserCleanerWorkflow::startScan()
{
    if (isRunning())
        return false;
    auto *job = new ScanJob(m_deps.places, this);
    connect(job, &Job::finished, this, [this, job] {
        m_tree = std::move(job->m_tree);
        m_step = Step::None;
        // Deletion waits for the event loop, so reading the job afterwards in this handler is
        // still valid.
        job->deleteLater();
        Q_EMIT scanFinished(job->m_cancelled);
    });
    adopt(job, Step::Scan);
    return true;
}

bool BrowserCleanerWorkflow::startClose(const QList<RunningBrowsers::Running> &running)
{
    if (isRunning())
        return false;
    auto *job = new CloseJob(running, m_deps.processes, m_deps.closeWaitMs, this);
    connect(job, &Job::finished, this, [this, job] {
        m_step = Step::None;
        job->deleteLater();
        Q_EMIT closeFinished(job->m_closed);
    });
    adopt(job, Step::Close);
    return true;
}

bool BrowserCleanerWorkflow::startClean(bool remeasureFirst)
{
    // The selection test must come before the move below; a refused call leaves the tree as it
    // was.
    if (isRunning() || !BrowserSelection::anySelected(m_tree))
        return false;
    auto *job = new CleanJob(std::move(m_tree), m_deps.places, remeasureFirst, this);
    m_tree.clear();
    connect(job, &Job::finished, this, [this, job] {
        // Runs after a cancelled cleaning too, so the tree comes back with the changes made up to
        // then.
        m_tree = std::move(job->m_tree);
        m_report = job->m_report;
        m_step = Step::None;
        job->deleteLater();
        Q_EMIT cleanFinished(m_report);
    });
    adopt(job, Step::Clean);
    return true;
}

// Only asks the job to stop; the step ends when its finished handler runs. Without a job it does
// nothing.
void BrowserCleanerWorkflow::cancel()
{
    if (m_job)
        m_job->cancel();
}
