#include "core/jobs/Job.h"

#include "core/dispatch/Dispatch.h"

#include <QPointer>

Job::Job(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<JobProgress>();
    qRegisterMetaType<JobOutcome>();
}

Job::~Job()
{
    stopAndWait();
}

void Job::stopAndWait()
{
    // run() uses this object: it must have returned before the object goes.
    m_cancel.cancel();
    std::unique_lock lock(m_worker->mutex);
    m_worker->ended.wait(lock, [this] { return !m_worker->running; });
}

bool Job::start()
{
    if (m_started)
        return false;
    m_started = true;
    m_running = true;
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->running = true;
    }
    QPointer<Job> self(this);
    std::shared_ptr<Worker> worker = m_worker;
    dispatch::async(dispatch::Priority::Default, [this, self, worker] {
        const JobOutcome outcome = run(m_cancel);
        // Posted after every wake-up that run() asked for, so the last
        // progress is handed over before the end.
        dispatch::onMain([self, outcome] {
            if (!self)
                return;
            self->m_running = false;
            self->deliverResult(outcome);
            Q_EMIT self->finished(outcome);
        });
        std::lock_guard lock(worker->mutex);
        worker->running = false;
        worker->ended.notify_all();
    });
    return true;
}

void Job::cancel()
{
    m_cancel.cancel();
}

void Job::wake()
{
    if (m_wakeQueued.exchange(true))
        return;
    // Made while run() is going, so this object is whole; the guard turns
    // null if the job is destroyed before the wake-up is handled.
    QPointer<Job> self(this);
    dispatch::onMain([self] {
        if (!self)
            return;
        // Cleared before the report is taken: one made after this point
        // asks for a wake-up of its own.
        self->m_wakeQueued = false;
        if (self->m_running)
            self->deliverProgress();
    });
}
