#pragma once

#include "core/erasure/FileObj.h"
#include "core/jobs/Job.h"

#include <variant>

// Sorts a copy of the File Eraser's list on a worker (FileList::sorted); the
// list may change meanwhile, and the screen merges the order it gets back.
class FileListSortJob : public JobOf<std::monostate, FileObjList>
{
public:
    FileListSortJob(FileObjList entries, int key, bool descending, QObject *parent = nullptr);
    ~FileListSortJob() override;

protected:
    JobOutcome work(const CancelToken &cancel, FileObjList &sorted) override;

private:
    const FileObjList m_entries;
    const int m_key;
    const bool m_descending;
};
