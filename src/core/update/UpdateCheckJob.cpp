#include "core/update/UpdateCheckJob.h"

#include "core/settings/PublicUtilities.h"

UpdateCheckJob::UpdateCheckJob(Order order, QObject *parent) : JobOf(parent), m_order(order) {}

UpdateCheckJob::~UpdateCheckJob()
{
    stopAndWait();
}

JobOutcome UpdateCheckJob::work(const CancelToken &cancel, UpdateCheckResult &result)
{
    if (m_order == Order::NetworkFirst) {
        if (!PublicUtilities::canReachMakerSite(cancel)) {
            result.found = UpdateCheckResult::Found::NoNetwork;
        } else {
            result.description = UpdateCheck::downloadDescription(cancel);
            result.found = UpdateCheck::isNewer(result.description) ? UpdateCheckResult::Found::Newer
                                                                    : UpdateCheckResult::Found::UpToDate;
        }
    } else {
        result.description = UpdateCheck::downloadDescription(cancel);
        result.found = UpdateCheck::shouldOffer(result.description, cancel);
    }
    return cancel.isCancelled() ? JobOutcome::Cancelled : JobOutcome::Completed;
}
