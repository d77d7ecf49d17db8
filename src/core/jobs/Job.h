#pragma once

#include "core/jobs/CancelToken.h"
#include "core/jobs/JobProgress.h"

#include <QObject>

#include <condition_variable>
#include <memory>
#include <mutex>

// How a whole task ended. Per-item outcomes are the task's own enum.
enum class JobOutcome {
    Completed,             // every item done as asked
    CompletedWithFailures, // the task ran to its end, some items failed
    Cancelled,             // stopped on request; what was finished stays finished
};

// One long task: the work runs on a shared worker (dispatch::async), its
// progress and its end are signalled on the main thread. A subclass does the
// work in run() and keeps its typed results in members of its own, which the
// main thread reads once finished() has arrived. Each object runs once. A subclass's destructor calls stopAndWait() first: run() uses the
// subclass's members, which are gone by the time ~Job() could wait.
class Job : public QObject
{
    Q_OBJECT

public:
    explicit Job(QObject *parent = nullptr);
    ~Job() override;

    // Starts the work; false when this job has been started before.
    bool start();
    // Asks the work to stop; it looks at the token between chunks.
    void cancel();
    // Cancels and waits until run() has returned (at once when it is not
    // running). Every subclass's destructor begins with it.
    void stopAndWait();
    bool isRunning() const { return m_running; }
    const CancelToken &cancelToken() const { return m_cancel; }

Q_SIGNALS:
    void progress(const JobProgress &progress);
    void finished(JobOutcome outcome);

protected:
    // On the worker. Reports through reportProgress(), returns how it ended.
    virtual JobOutcome run(const CancelToken &cancel) = 0;
    // On the main thread, after run() and before finished() is emitted.
    virtual void completed(JobOutcome) {}
    // From any thread; the report reaches the main thread in order.
    void reportProgress(const JobProgress &progress);

private:
    struct Worker {
        std::mutex mutex;
        std::condition_variable ended;
        bool running = false;
    };

    CancelToken m_cancel;
    bool m_started = false;
    bool m_running = false;
    std::shared_ptr<Worker> m_worker = std::make_shared<Worker>();
};
