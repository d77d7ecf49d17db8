/*
 * Runs one job on several threads in numbered rounds. run publishes the job, its count and a new
 * round number under m_mutex, wakes the loops, takes index 0 itself and waits for m_running to
 * reach zero. The destructor stops and joins the threads, so it must not overlap a run.
 */
#include "core/erasure/WorkerThreads.h"

namespace erasure {

WorkerThreads::~WorkerThreads()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_start.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void WorkerThreads::run(std::size_t count, const std::function<void(std::size_t)> &work)
{
    if (count <= 1) {
        work(0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        while (m_threads.size() + 1 < count)
            m_threads.emplace_back(&WorkerThreads::loop, this, m_threads.size() + 1);
        m_work = &work;
        m_count = count;
        m_running = count - 1;
        ++m_round;
    }
    m_start.notify_all();
    work(0);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The threads use the caller's function through a pointer, so run may not return before the
    // last of them is done with it.
    m_done.wait(lock, [this] { return m_running == 0; });
    m_work = nullptr;
}

void WorkerThreads::loop(std::size_t index)
{
    // Rounds count from 1, so a thread created in a later round still sees that round as new and
    // joins it.
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_start.wait(lock, [&] { return m_stop || m_round != seen; });
        if (m_stop)
            return;
        seen = m_round;
        if (index >= m_count)
            continue; // a smaller round: this thread sits it out
        const std::function<void(std::size_t)> *work = m_work;
        lock.unlock();
        (*work)(index);
        lock.lock();
        if (--m_running == 0)
            m_done.notify_one();
    }
}

} // namespace erasure
