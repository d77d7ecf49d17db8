/*
 * Turns the answer of one blocking folder removal into a job outcome.
 */
#include "core/diskwipe/LeftoverCleanupJob.h"

#include "core/diskwipe/LeftoverFillFolders.h"

namespace diskwipe {

LeftoverCleanupJob::LeftoverCleanupJob(QByteArray mountPoint, QObject *parent)
    : JobOf(parent)
    , m_mountPoint(std::move(mountPoint))
{
}

LeftoverCleanupJob::~LeftoverCleanupJob()
{
    // The worker reads m_mountPoint, so it must end before the members are destroyed.
    stopAndWait();
}

JobOutcome LeftoverCleanupJob::work(const CancelToken &, bool &removed)
{
    // One kept folder gives false, even if others were removed.
    removed = LeftoverFillFolders::removeAt(m_mountPoint);
    return removed ? JobOutcome::Completed : JobOutcome::CompletedWithFailures;
}

} // namespace diskwipe
