#pragma once

#include "core/jobs/CancelToken.h"
#include "core/jobs/JobProgress.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <concepts>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

// How a whole task ended. Per-item outcomes are the task's own enum.
enum class JobOutcome {
    Completed,             // every item done as asked
    CompletedWithFailures, // the task ran to its end, some items failed
    Cancelled,             // stopped on request; what was finished stays finished
};

// The untyped half of a long task: the worker, the cancel and the end. Every
// job is a JobOf<Progress, Result> (below), which adds its one typed channel.
// Each object runs once.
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
    // running). Every subclass's destructor begins with it: run() uses the
    // subclass's members, which are gone by the time ~Job() could wait.
    void stopAndWait();
    bool isRunning() const { return m_running; }
    const CancelToken &cancelToken() const { return m_cancel; }

Q_SIGNALS:
    // On the main thread, after the typed result has been handed over.
    void finished(JobOutcome outcome);

protected:
    // On the worker; returns how the task ended.
    virtual JobOutcome run(const CancelToken &cancel) = 0;
    // From any thread: one deliverProgress() on the main thread will follow,
    // unless one is already on its way. A wake-up asked for before run()
    // returns arrives before finished().
    void wake();
    // On the main thread, while the job runs: hand over what was reported.
    virtual void deliverProgress() = 0;
    // On the main thread once run() has returned, before finished().
    virtual void deliverResult(JobOutcome outcome) = 0;

private:
    struct Worker {
        std::mutex mutex;
        std::condition_variable ended;
        bool running = false;
    };

    CancelToken m_cancel;
    bool m_started = false;
    bool m_running = false;
    std::atomic<bool> m_wakeQueued{false};
    std::shared_ptr<Worker> m_worker = std::make_shared<Worker>();
};

// A progress type whose reports must all be seen (items found, lines of
// output) says how a newer report joins one not yet handed over; any other
// progress type is a state, and the newest one replaces the older.
template<class Progress>
concept AbsorbingProgress = requires(Progress &pending, Progress &&next)
{
    pending.absorb(std::move(next));
};

// A batch of events, each of which reaches the main thread, in order.
template<class Event>
struct JobEvents {
    QList<Event> events;
    void absorb(JobEvents &&next) { events.append(std::move(next.events)); }
};

// One long task with its one channel: the work runs on a shared worker
// (dispatch::async) in work(), reports a Progress from there with report(),
// and fills in its Result. On the main thread the progress handler gets the
// newest report (or every batched event), never more often than the main
// thread can take them, and the finished handler gets the result; then
// finished() is emitted. Reports made after the end are not handed over.
template<class Progress, class Result = std::monostate>
class JobOf : public Job
{
public:
    using Job::Job;

    // Main thread. Set before start(); handlers live as long as the job.
    void onProgress(std::function<void(const Progress &)> handler) { m_onProgress = std::move(handler); }
    void onFinished(std::function<void(const Result &, JobOutcome)> handler) { m_onFinished = std::move(handler); }
    // Main thread, once finished() has arrived.
    const Result &result() const { return m_result; }

protected:
    // On the worker: does the task, fills result, returns how it ended.
    virtual JobOutcome work(const CancelToken &cancel, Result &result) = 0;

    // From the worker (any thread).
    void report(Progress progress)
    {
        {
            std::lock_guard lock(m_mutex);
            if constexpr (AbsorbingProgress<Progress>) {
                if (m_pending)
                    m_pending->absorb(std::move(progress));
                else
                    m_pending = std::move(progress);
            } else {
                m_pending = std::move(progress);
            }
        }
        wake();
    }

private:
    JobOutcome run(const CancelToken &cancel) final { return work(cancel, m_result); }

    void deliverProgress() final
    {
        std::optional<Progress> taken;
        {
            std::lock_guard lock(m_mutex);
            taken.swap(m_pending);
        }
        if (taken && m_onProgress)
            m_onProgress(*taken);
    }

    void deliverResult(JobOutcome outcome) final
    {
        if (m_onFinished)
            m_onFinished(m_result, outcome);
    }

    std::mutex m_mutex;
    std::optional<Progress> m_pending;
    std::function<void(const Progress &)> m_onProgress;
    std::function<void(const Result &, JobOutcome)> m_onFinished;
    Result m_result{};
};
