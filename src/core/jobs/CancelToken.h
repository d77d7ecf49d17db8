#pragma once

#include <atomic>
#include <memory>

// A request to stop, shared by whoever started a job and the worker doing it.
// Copies share one flag. The worker looks at it between units of work (an
// item, a chunk of a pass), so a cancel takes effect within one chunk.
class CancelToken
{
public:
    CancelToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { m_flag->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_flag->load(std::memory_order_relaxed); }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};
