#pragma once

#include "core/jobs/Job.h"
#include "core/update/UpdateCheck.h"

#include <variant>

// One update check (UpdateCheck) on a worker of the job channel. Cancelling
// it, or destroying it with the dialog that asked, ends a request that is
// still waiting for the network within a moment, not at its time-out.
class UpdateCheckJob : public JobOf<std::monostate, UpdateCheckResult>
{
public:
    enum class Order {
        // The Update dialog: the network first, since its page says when
        // there is none; then the description.
        NetworkFirst,
        // At start-up: the description first; the site is asked whether it
        // answers only when a newer version is published, so an up-to-date
        // copy makes one request.
        DescriptionFirst,
    };

    explicit UpdateCheckJob(Order order, QObject *parent = nullptr);
    ~UpdateCheckJob() override;

protected:
    JobOutcome work(const CancelToken &cancel, UpdateCheckResult &result) override;

private:
    const Order m_order;
};
