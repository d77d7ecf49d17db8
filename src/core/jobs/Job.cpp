#include "core/jobs/Job.h"

#include "core/dispatch/Dispatch.h"

#include <QPointer>

Job::Job(QObject *parent)
    : QObject(parent)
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
        dispatch::onMain([self, outcome] {
            if (!self)
                return;
            self->m_running = false;
            self->completed(outcome);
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

void Job::reportProgress(const JobProgress &progress)
{
    QPointer<Job> self(this);
    dispatch::onMain([self, progress] {
        if (self && self->m_running)
            Q_EMIT self->progress(progress);
    });
}
