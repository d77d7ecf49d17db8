#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace erasure {

// A few threads an erase keeps for the rounds of work on its batches of
// small files: each batch hands them seven (the opening, every pass, the
// checks after the flush, the read-back, the finishing). A thread started
// and joined for every round cost a hundred-file erase about a millisecond;
// these are started on first use and end with the erase.
class WorkerThreads
{
public:
    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;
    ~WorkerThreads();

    // Runs work(0) on the calling thread and work(1) to work(count - 1) on
    // kept threads, and returns when every one has returned.
    void run(std::size_t count, const std::function<void(std::size_t)> &work);

private:
    void loop(std::size_t index);

    std::mutex m_mutex;
    std::condition_variable m_start;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads; // m_threads[i] runs work(i + 1)
    const std::function<void(std::size_t)> *m_work = nullptr;
    std::size_t m_count = 0;   // the round's count
    std::size_t m_running = 0; // kept threads still in the round
    std::uint64_t m_round = 0;
    bool m_stop = false;
};

} // namespace erasure
