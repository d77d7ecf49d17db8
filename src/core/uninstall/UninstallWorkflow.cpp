#include "core/uninstall/UninstallWorkflow.h"

#include "core/dispatch/Dispatch.h"
#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/RelatedFilesScanner.h"

#include <algorithm>

namespace {

// One event of a scan, in the order it happened: an item found, or the end
// of one kind with all of its items.
struct ScanEvent {
    // Filled only while kindEnded is false; the fields after kindEnded are filled only when it is
    // true.
    AMAppItem item;
    bool kindEnded = false;
    AppKind kind = AppKind::Applications;
    QList<AMAppItem> items;
    bool cancelled = false;
};

// One item the removal is done with, and where the removal stands.
struct RemovalEvent {
    RemovalProgress progress;
    ItemRemoval removal;
};

} // namespace

// Hands every item to the main thread as it is found, so the list fills
// while the walk goes on; the whole list of each kind follows at its end.
class UninstallWorkflow::ScanJob : public JobOf<JobEvents<ScanEvent>>
{
public:
    // Has to happen in this class: work() uses m_profile and m_kinds, which are gone by the time
    // the base class's destructor runs. The other two jobs do the same for their members.
    ~ScanJob() override { stopAndWait(); }
    ScanJob(platform::UninstallProfile profile, QList<AppKind> kinds, QObject *parent)
        : JobOf(parent)
        , m_profile(std::move(profile))
        , m_kinds(std::move(kinds))
    {
    }

protected:
    JobOutcome work(const CancelToken &cancel, std::monostate &) override
    {
        for (AppKind kind : m_kinds) {
            const QList<AMAppItem> items = AppCatalogue::scan(m_profile, kind, cancel, [this](const AMAppItem &item) {
                ScanEvent found;
                found.item = item;
                report({{found}});
            });
            // The end is reported for a cancelled kind too, with the items its scan returned.
            // Kinds after it are not started and get no end event: cancelling during the first of
            // two yields one scanFinished, with cancelled set.
            ScanEvent ended;
            ended.kindEnded = true;
            ended.kind = kind;
            ended.items = items;
            ended.cancelled = cancel.isCancelled();
            report({{ended}});
            if (ended.cancelled)
                return JobOutcome::Cancelled;
        }
        return JobOutcome::Completed;
    }

private:
    platform::UninstallProfile m_profile;
    QList<AppKind> m_kinds;
};

class UninstallWorkflow::RelatedFilesJob : public JobOf<std::monostate, QList<QList<AMAppItem>>>
{
public:
    ~RelatedFilesJob() override { stopAndWait(); }
    RelatedFilesJob(platform::UninstallProfile profile, QList<AMAppItem> items, QObject *parent)
        : JobOf(parent)
        , m_profile(std::move(profile))
        , m_items(std::move(items))
    {
    }

protected:
    JobOutcome work(const CancelToken &cancel, QList<QList<AMAppItem>> &groups) override
    {
        for (const AMAppItem &item : m_items) {
            if (cancel.isCancelled())
                return JobOutcome::Cancelled;
            // One append per item keeps groups[i] matched to m_items[i]. After a cancel the list
            // may be shorter and its last group incomplete.
            groups.append(RelatedFilesScanner::relatedFilesToItem(m_profile, item, cancel));
        }
        // Catches a cancel that came during the last item, after the loop's own check.
        return cancel.isCancelled() ? JobOutcome::Cancelled : JobOutcome::Completed;
    }

private:
    platform::UninstallProfile m_profile;
    QList<AMAppItem> m_items;
};

class UninstallWorkflow::RemovalJob : public JobOf<JobEvents<RemovalEvent>, RemovalSummary>
{
public:
    ~RemovalJob() override { stopAndWait(); }
    RemovalJob(RemovalExecutor::Options options, RemovalPlan plan, QObject *parent)
        : JobOf(parent)
        , m_options(std::move(options))
        , m_plan(std::move(plan))
    {
    }

protected:
    JobOutcome work(const CancelToken &cancel, RemovalSummary &summary) override
    {
        // The summary is filled before the cancel check, so a cancelled run still hands over what
        // the executor recorded.
        summary = RemovalExecutor(m_options).run(m_plan, cancel,
                                                 [this](const RemovalProgress &progress, const ItemRemoval &removal) {
                                                     report({{RemovalEvent{progress, removal}}});
                                                 });
        if (cancel.isCancelled())
            return JobOutcome::Cancelled;
        return summary.failedCount() ? JobOutcome::CompletedWithFailures : JobOutcome::Completed;
    }

private:
    RemovalExecutor::Options m_options;
    RemovalPlan m_plan;
};

UninstallWorkflow::UninstallWorkflow(QObject *parent) : UninstallWorkflow(Dependencies{}, parent) {}

UninstallWorkflow::UninstallWorkflow(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    if (m_deps.removal.applicationFolders.isEmpty())
        m_deps.removal.applicationFolders = m_deps.profile.applicationFolders + m_deps.profile.otherEntryFolders;
}

UninstallWorkflow::~UninstallWorkflow()
{
    // Each job's destructor cancels it and waits for its worker. That happens
    // here, while this object is whole, and not among the children that the
    // QObject part deletes after this object's members are gone.
    cancel();
    for (Job *job : std::initializer_list<Job *>{m_scan.data(), m_related.data(), m_removal.data()}) {
        if (job) {
            // Cut first, so that a job ending while it is being deleted does not signal an object
            // that is itself being destroyed.
            disconnect(job, nullptr, this, nullptr);
            delete job;
        }
    }
}

bool UninstallWorkflow::startScan(const QList<AppKind> &kinds)
{
    if (isScanning() || kinds.isEmpty())
        return false;
    auto *job = new ScanJob(m_deps.profile, kinds, this);
    m_scan = job;
    // Attached before start() so that no event is missed. A batch can hold several events, and
    // walking it in order puts a kind's items ahead of its scanFinished.
    job->onProgress([this](const JobEvents<ScanEvent> &batch) {
        for (const ScanEvent &e : batch.events) {
            if (e.kindEnded)
                Q_EMIT scanFinished(e.kind, e.items, e.cancelled);
            else
                Q_EMIT itemFound(e.item);
        }
    });
    connect(job, &Job::finished, job, &QObject::deleteLater);
    return job->start();
}

bool UninstallWorkflow::isScanning() const
{
    // A finished job stays valid until the event loop carries out its deletion, so the pointer
    // alone does not tell whether a scan runs.
    return m_scan && m_scan->isRunning();
}

void UninstallWorkflow::measure(const AMAppItem &item)
{
    QPointer<UninstallWorkflow> self(this);
    const platform::UninstallProfile profile = m_deps.profile;
    dispatch::async(dispatch::Priority::Default, [self, item, profile] {
        // What removing it as the confirmation offers frees: the item and
        // what is ticked there at first, measured as the confirmation does.
        const quint64 bytes = RelatedFilesScanner::tickedBytes(RelatedFilesScanner::relatedFilesToItem(profile, item));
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
    auto *job = new RelatedFilesJob(m_deps.profile, items, this);
    m_related = job;
    job->onFinished([this](const QList<QList<AMAppItem>> &groups, JobOutcome outcome) {
        Q_EMIT relatedFilesFound(groups, outcome == JobOutcome::Cancelled);
    });
    connect(job, &Job::finished, job, &QObject::deleteLater);
    return job->start();
}

bool UninstallWorkflow::isGatheringRelatedFiles() const
{
    return m_related && m_related->isRunning();
}

bool UninstallWorkflow::startRemoval(const RemovalPlan &plan)
{
    // True also for a plan without groups, as all_of holds for an empty range. A group with data
    // but no application is enough to start.
    const bool empty = std::all_of(plan.groups.begin(), plan.groups.end(),
                                   [](const RemovalGroup &g) { return !g.application && g.data.isEmpty(); });
    if (isRemoving() || empty)
        return false;
    auto *job = new RemovalJob(m_deps.removal, plan, this);
    m_removal = job;
    job->onProgress([this](const JobEvents<RemovalEvent> &batch) {
        for (const RemovalEvent &e : batch.events)
            Q_EMIT removalProgress(e.progress, e.removal);
    });
    job->onFinished([this](const RemovalSummary &summary, JobOutcome) {
        // Stored before the signal, so a slot that calls lastSummary() sees this run. The outcome
        // is ignored: a cancelled or partly failed removal hands over its summary the same way.
        m_summary = summary;
        Q_EMIT removalFinished(m_summary);
    });
    connect(job, &Job::finished, job, &QObject::deleteLater);
    return job->start();
}

bool UninstallWorkflow::isRemoving() const
{
    return m_removal && m_removal->isRunning();
}

void UninstallWorkflow::cancel()
{
    // Only asks and does not wait. Jobs already deleted read as null and are skipped.
    for (Job *job : std::initializer_list<Job *>{m_scan.data(), m_related.data(), m_removal.data()})
        if (job)
            job->cancel();
}
