#include "core/browser/BrowserCleanerWorkflow.h"

#include "core/browser/BrowserScan.h"
#include "core/browser/BrowserTexts.h"

#include <memory>
#include <utility>

namespace {

// A tree is handed from the worker to the main thread once: the result that
// carries it is read-only there, the tree itself is moved out.
using SharedTree = std::shared_ptr<BrowserTree>;

struct ScanResult {
    SharedTree tree = std::make_shared<BrowserTree>();
};

struct CloseResult {
    bool allClosed = false;
};

struct CleanResult {
    SharedTree tree = std::make_shared<BrowserTree>();
    BrowserCleaner::Report report;
};

} // namespace

class BrowserCleanerWorkflow::ScanJob : public JobOf<JobProgress, ScanResult>
{
public:
    ~ScanJob() override { stopAndWait(); }
    ScanJob(platform::BrowserPlaces places, QObject *parent) : JobOf(parent), m_places(std::move(places)) {}

protected:
    JobOutcome work(const CancelToken &cancel, ScanResult &result) override
    {
        report({JobPhase::Working, 0.0, QString()});
        *result.tree = BrowserScan::scan(m_places, cancel, [this](const BrowserNode &browser) {
            report({JobPhase::Working, 0.0, BrowserTexts::displayName(browser.name)});
        });
        return cancel.isCancelled() ? JobOutcome::Cancelled : JobOutcome::Completed;
    }

private:
    const platform::BrowserPlaces m_places;
};

class BrowserCleanerWorkflow::CloseJob : public JobOf<JobProgress, CloseResult>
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

protected:
    JobOutcome work(const CancelToken &cancel, CloseResult &result) override
    {
        result.allClosed = RunningBrowsers::close(m_running, *m_processes, m_waitMs, cancel);
        if (cancel.isCancelled())
            return JobOutcome::Cancelled;
        return result.allClosed ? JobOutcome::Completed : JobOutcome::CompletedWithFailures;
    }

private:
    const QList<RunningBrowsers::Running> m_running;
    platform::RunningProcesses *const m_processes;
    const int m_waitMs;
};

class BrowserCleanerWorkflow::CleanJob : public JobOf<JobProgress, CleanResult>
{
public:
    ~CleanJob() override { stopAndWait(); }
    // The tree is the job's while it runs and goes back with the result.
    CleanJob(BrowserTree tree, bool remeasureFirst, QObject *parent)
        : JobOf(parent)
        , m_tree(std::move(tree))
        , m_remeasureFirst(remeasureFirst)
    {
    }

protected:
    JobOutcome work(const CancelToken &cancel, CleanResult &result) override
    {
        if (m_remeasureFirst) {
            for (auto &b : m_tree)
                for (auto &c : b->categories)
                    BrowserScan::remeasure(*c);
        }
        result.report = BrowserCleaner::clean(
            m_tree, cancel, [this](int index, int count, const BrowserNode &category) {
                const QString browser = category.browser ? BrowserTexts::displayName(category.browser->name)
                                                         : QString();
                report({JobPhase::Working, count > 0 ? double(index) / count : 0.0,
                        browser + QStringLiteral(" / ") + BrowserTexts::label(category.name)});
            });
        *result.tree = std::move(m_tree);
        if (cancel.isCancelled())
            return JobOutcome::Cancelled;
        return result.report.allCleared() ? JobOutcome::Completed : JobOutcome::CompletedWithFailures;
    }

private:
    BrowserTree m_tree;
    const bool m_remeasureFirst;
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

template<class Result>
void BrowserCleanerWorkflow::adopt(JobOf<JobProgress, Result> *job, Step step,
                                   std::function<void(const Result &, JobOutcome)> finished)
{
    m_step = step;
    m_job = job;
    job->onProgress([this](const JobProgress &p) { Q_EMIT progress(p); });
    job->onFinished([this, job, finished = std::move(finished)](const Result &result, JobOutcome outcome) {
        m_step = Step::None;
        job->deleteLater();
        finished(result, outcome);
    });
    job->start();
}

bool BrowserCleanerWorkflow::startScan()
{
    if (isRunning())
        return false;
    adopt<ScanResult>(new ScanJob(m_deps.places, this), Step::Scan,
                      [this](const ScanResult &result, JobOutcome outcome) {
                          m_tree = std::move(*result.tree);
                          Q_EMIT scanFinished(outcome == JobOutcome::Cancelled);
                      });
    return true;
}

bool BrowserCleanerWorkflow::startClose(const QList<RunningBrowsers::Running> &running)
{
    if (isRunning())
        return false;
    adopt<CloseResult>(new CloseJob(running, m_deps.processes, m_deps.closeWaitMs, this), Step::Close,
                       [this](const CloseResult &result, JobOutcome) { Q_EMIT closeFinished(result.allClosed); });
    return true;
}

bool BrowserCleanerWorkflow::startClean(bool remeasureFirst)
{
    if (isRunning() || !BrowserSelection::anySelected(m_tree))
        return false;
    auto *job = new CleanJob(std::move(m_tree), remeasureFirst, this);
    m_tree.clear();
    adopt<CleanResult>(job, Step::Clean, [this](const CleanResult &result, JobOutcome) {
        m_tree = std::move(*result.tree);
        m_report = result.report;
        Q_EMIT cleanFinished(m_report);
    });
    return true;
}

// Only asks the job to stop; the step ends when its finished handler runs. Without a job it does
// nothing.
void BrowserCleanerWorkflow::cancel()
{
    if (m_job)
        m_job->cancel();
}
