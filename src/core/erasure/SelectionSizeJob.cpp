#include "core/erasure/SelectionSizeJob.h"

SelectionSizeJob::SelectionSizeJob(FileObjList entries, QObject *parent) : JobOf(parent), m_entries(std::move(entries))
{
}

SelectionSizeJob::~SelectionSizeJob()
{
    stopAndWait();
}

JobOutcome SelectionSizeJob::work(const CancelToken &cancel, SelectionSize &total)
{
    for (const FileObj &entry : m_entries) {
        if (cancel.isCancelled())
            return JobOutcome::Cancelled;
        EntrySize one{entry.path, SelectionSize::measure({entry}, cancel)};
        if (cancel.isCancelled())
            return JobOutcome::Cancelled;
        total += one.size;
        report(JobEvents<EntrySize>{{std::move(one)}});
    }
    return total.incomplete ? JobOutcome::CompletedWithFailures : JobOutcome::Completed;
}
