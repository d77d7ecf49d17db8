#pragma once

#include "core/jobs/Job.h"

#include <functional>
#include <utility>
#include <variant>

// A job whose work is one call that hands back one typed value and reports
// nothing on the way: a look-up or a sort a screen needs off the main
// thread. The call gets the token and should look at it where it can stop.
template<class Result>
class FunctionJob : public JobOf<std::monostate, Result>
{
public:
    using Work = std::function<Result(const CancelToken &)>;

    explicit FunctionJob(Work work, QObject *parent = nullptr)
        : JobOf<std::monostate, Result>(parent)
        , m_work(std::move(work))
    {
    }
    ~FunctionJob() override { this->stopAndWait(); }

protected:
    JobOutcome work(const CancelToken &cancel, Result &result) override
    {
        result = m_work(cancel);
        return cancel.isCancelled() ? JobOutcome::Cancelled : JobOutcome::Completed;
    }

private:
    const Work m_work;
};
