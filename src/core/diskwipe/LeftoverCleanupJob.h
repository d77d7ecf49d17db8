#pragma once

#include "core/jobs/Job.h"

#include <QByteArray>

// Removes the fill folders a killed run left on one mounted volume
// (LeftoverFillFolders::removeAt) on a worker; the result says whether none
// is left.
namespace diskwipe {

class LeftoverCleanupJob : public JobOf<std::monostate, bool>
{
public:
    LeftoverCleanupJob(QByteArray mountPoint, QObject *parent = nullptr);
    ~LeftoverCleanupJob() override;

protected:
    JobOutcome work(const CancelToken &cancel, bool &removed) override;

private:
    const QByteArray m_mountPoint;
};

} // namespace diskwipe
