#include "core/erasure/FileListSortJob.h"

#include "core/erasure/FileList.h"

FileListSortJob::FileListSortJob(FileObjList entries, int key, bool descending, QObject *parent)
    : JobOf(parent)
    , m_entries(std::move(entries))
    , m_key(key)
    , m_descending(descending)
{
}

FileListSortJob::~FileListSortJob()
{
    stopAndWait();
}

JobOutcome FileListSortJob::work(const CancelToken &cancel, FileObjList &sorted)
{
    sorted = FileList::sorted(m_entries, m_key, m_descending);
    return cancel.isCancelled() ? JobOutcome::Cancelled : JobOutcome::Completed;
}
