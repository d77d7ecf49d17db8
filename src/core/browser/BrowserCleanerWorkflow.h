#pragma once

#include "core/browser/BrowserCleaner.h"
#include "core/browser/BrowserNode.h"
#include "core/browser/RunningBrowsers.h"
#include "core/jobs/Job.h"
#include "platform/BrowserPlaces.h"
#include "platform/RunningProcesses.h"

#include <QObject>
#include <QPointer>

#include <functional>

// The browser cleaner's steps, driven alike by the screen and by dravoni-cli:
// which browsers run, closing them, the scan and the cleaning walk. Each long
// step is a job on a worker; the tree belongs to the workflow and is handed to
// a job only while that job runs, so the main thread never reads a tree that a
// worker is changing. Main thread only.
class BrowserCleanerWorkflow : public QObject
{
    Q_OBJECT
public:
    struct Dependencies {
        platform::BrowserPlaces places = platform::browserPlacesForThisUser();
        platform::RunningProcesses *processes = &platform::RunningProcesses::system();
        // Browsers get this long to write their files and exit after the signal.
        int closeWaitMs = 15000;
    };

    enum class Step { None, Scan, Close, Clean };

    explicit BrowserCleanerWorkflow(QObject *parent = nullptr);
    explicit BrowserCleanerWorkflow(Dependencies dependencies, QObject *parent = nullptr);
    ~BrowserCleanerWorkflow() override;

    const platform::BrowserPlaces &places() const { return m_deps.places; }
    // The last scanned tree, cleaned in place; empty while a scan or a clean runs.
    BrowserTree &tree() { return m_tree; }
    const BrowserTree &tree() const { return m_tree; }

    // The running browsers that a scan would read.
    QList<RunningBrowsers::Running> runningBeforeScan() const;
    // The running browsers that cleaning the current selection would touch.
    QList<RunningBrowsers::Running> runningBeforeClean() const;

    // Each starts one step; false while another step runs (or nothing to clean).
    bool startScan();
    bool startClose(const QList<RunningBrowsers::Running> &running);
    // remeasureFirst: a browser was closed since the scan and may have written
    // more on its way out, so the sizes are taken again before the walk.
    bool startClean(bool remeasureFirst = false);
    void cancel();

    Step runningStep() const { return m_step; }
    bool isRunning() const { return m_step != Step::None; }
    const BrowserCleaner::Report &lastReport() const { return m_report; }

Q_SIGNALS:
    // progress.text: the browser measured (scan) or "browser / category label" (clean).
    void progress(const JobProgress &progress);
    void scanFinished(bool cancelled);
    // allClosed: none of the processes runs any more.
    void closeFinished(bool allClosed);
    void cleanFinished(const BrowserCleaner::Report &report);

private:
    class ScanJob;
    class CloseJob;
    class CleanJob;
    // Runs the job as the current step; its result goes to finished, then
    // the step is over.
    template<class Result>
    void adopt(JobOf<JobProgress, Result> *job, Step step, std::function<void(const Result &, JobOutcome)> finished);

    Dependencies m_deps;
    BrowserTree m_tree;
    BrowserCleaner::Report m_report;
    Step m_step = Step::None;
    QPointer<Job> m_job;
};
