#include "core/uninstall/UninstallWorkflow.h"

#include "core/dispatch/Dispatch.h"
#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/FolderSize.h"
#include "core/uninstall/RelatedFilesScanner.h"

#include <algorithm>
#include <mutex>

// Hands every item to the main thread as it is found, so the list fills
// while the walk goes on; the whole list of each kind follows at its end.
class UninstallWorkflow::ScanJob : public Job
{
public:
    ~ScanJob() override { stopAndWait(); }
    ScanJob(UninstallWorkflow *owner, platform::UninstallProfile profile, QList<AppKind> kinds)
        : Job(owner), m_owner(owner), m_profile(std::move(profile)), m_kinds(std::move(kinds))
    {
    }

protected:
    JobOutcome run(const CancelToken &cancel) override
    {
        const QPointer<UninstallWorkflow> owner = m_owner;
        for (AppKind kind : m_kinds) {
            const QList<AMAppItem> items =
                AppCatalogue::scan(m_profile, kind, cancel, [owner](const AMAppItem &item) {
                    dispatch::onMain([owner, item] {
                        if (owner)
                            Q_EMIT owner->itemFound(item);
                    });
                });
            const bool cancelled = cancel.isCancelled();
            dispatch::onMain([owner, kind, items, cancelled] {
                if (owner)
                    Q_EMIT owner->scanFinished(kind, items, cancelled);
            });
            if (cancelled)
                return JobOutcome::Cancelled;
        }
        return JobOutcome::Completed;
    }

private:
    // Made on the main thread with the job, while the workflow surely lives:
    // a guard first made on the worker could meet a workflow already being
    // destroyed and would then never turn null.
    QPointer<UninstallWorkflow> m_owner;
    platform::UninstallProfile m_profile;
    QList<AppKind> m_kinds;
};

class UninstallWorkflow::RelatedFilesJob : public Job
{
public:
    ~RelatedFilesJob() override { stopAndWait(); }
    RelatedFilesJob(UninstallWorkflow *owner, platform::UninstallProfile profile, QList<AMAppItem> items)
        : Job(owner), m_profile(std::move(profile)), m_items(std::move(items))
    {
    }
    QList<QList<AMAppItem>> groups;

protected:
    JobOutcome run(const CancelToken &cancel) override
    {
        for (const AMAppItem &item : m_items) {
            if (cancel.isCancelled())
                return JobOutcome::Cancelled;
            groups.append(RelatedFilesScanner::relatedFilesToItem(m_profile, item, cancel));
        }
        return cancel.isCancelled() ? JobOutcome::Cancelled : JobOutcome::Completed;
    }

private:
    platform::UninstallProfile m_profile;
    QList<AMAppItem> m_items;
};

class UninstallWorkflow::RemovalJob : public Job
{
public:
    ~RemovalJob() override { stopAndWait(); }
    RemovalJob(UninstallWorkflow *owner, RemovalExecutor::Options options, RemovalPlan plan)
        : Job(owner), m_owner(owner), m_options(std::move(options)), m_plan(std::move(plan))
    {
    }
    RemovalSummary summary;

protected:
    JobOutcome run(const CancelToken &cancel) override
    {
        const QPointer<UninstallWorkflow> owner = m_owner;
        summary = RemovalExecutor(m_options).run(
            m_plan, cancel, [owner](const RemovalProgress &progress, const ItemRemoval &removal) {
                dispatch::onMain([owner, progress, removal] {
                    if (owner)
                        Q_EMIT owner->removalProgress(progress, removal);
                });
            });
        if (cancel.isCancelled())
            return JobOutcome::Cancelled;
        return summary.failedCount() ? JobOutcome::CompletedWithFailures : JobOutcome::Completed;
    }

private:
    QPointer<UninstallWorkflow> m_owner; // made on the main thread, as the scan's
    RemovalExecutor::Options m_options;
    RemovalPlan m_plan;
};

UninstallWorkflow::UninstallWorkflow(QObject *parent) : UninstallWorkflow(Dependencies{}, parent) {}

UninstallWorkflow::UninstallWorkflow(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (m_deps.removal.applicationFolders.isEmpty())
        m_deps.removal.applicationFolders = m_deps.profile.applicationFolders;
}

UninstallWorkflow::~UninstallWorkflow()
{
    // Each job's destructor cancels it and waits for its worker. That happens
    // here, while this object is whole, and not among the children that the
    // QObject part deletes after this object's members are gone.
    cancel();
    for (Job *job : std::initializer_list<Job *>{m_scan.data(), m_related.data(), m_removal.data()}) {
        if (job) {
            disconnect(job, nullptr, this, nullptr);
            delete job;
        }
    }
}

bool UninstallWorkflow::startScan(const QList<AppKind> &kinds)
{
    if (isScanning() || kinds.isEmpty())
        return false;
    auto *job = new ScanJob(this, m_deps.profile, kinds);
    m_scan = job;
    connect(job, &Job::finished, job, &QObject::deleteLater);
    return job->start();
}

bool UninstallWorkflow::isScanning() const { return m_scan && m_scan->isRunning(); }

void UninstallWorkflow::measure(const AMAppItem &item)
{
    QPointer<UninstallWorkflow> self(this);
    dispatch::async(dispatch::Priority::Default, [self, item] {
        const quint64 bytes = FolderSize::sizeOfItem(item);
        dispatch::onMain([self, item, bytes] {
            if (self)
                Q_EMIT self->sizeMeasured(item.kind, item.path, bytes);
        });
    });
}

bool UninstallWorkflow::startRelatedFiles(const QList<AMAppItem> &items)
{
    if (isGatheringRelatedFiles() || items.isEmpty())
        return false;
    auto *job = new RelatedFilesJob(this, m_deps.profile, items);
    m_related = job;
    connect(job, &Job::finished, this, [this, job](JobOutcome outcome) {
        Q_EMIT relatedFilesFound(job->groups, outcome == JobOutcome::Cancelled);
        job->deleteLater();
    });
    return job->start();
}

bool UninstallWorkflow::isGatheringRelatedFiles() const { return m_related && m_related->isRunning(); }

bool UninstallWorkflow::startRemoval(const RemovalPlan &plan)
{
    const bool empty = std::all_of(plan.groups.begin(), plan.groups.end(),
                                   [](const RemovalGroup &g) { return !g.application && g.data.isEmpty(); });
    if (isRemoving() || empty)
        return false;
    auto *job = new RemovalJob(this, m_deps.removal, plan);
    m_removal = job;
    connect(job, &Job::finished, this, [this, job](JobOutcome) {
        m_summary = job->summary;
        Q_EMIT removalFinished(m_summary);
        job->deleteLater();
    });
    return job->start();
}

bool UninstallWorkflow::isRemoving() const { return m_removal && m_removal->isRunning(); }

void UninstallWorkflow::cancel()
{
    for (Job *job : std::initializer_list<Job *>{m_scan.data(), m_related.data(), m_removal.data()})
        if (job)
            job->cancel();
}
