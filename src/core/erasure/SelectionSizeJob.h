#pragma once

#include "core/erasure/SelectionSize.h"
#include "core/jobs/Job.h"

// What one chosen entry holds: a folder with everything in it, or a file.
struct EntrySize {
    QByteArray path; // the entry's path in the system's bytes
    SelectionSize size;
};

// Measures chosen entries on a worker (SelectionSize::measure), one entry
// after the other: each entry's size arrives as it is known, so the File
// Eraser's list fills in a folder's size while the next is walked, and the
// result is the whole selection, as the confirmation says it.
class SelectionSizeJob : public JobOf<JobEvents<EntrySize>, SelectionSize>
{
public:
    explicit SelectionSizeJob(FileObjList entries, QObject *parent = nullptr);
    ~SelectionSizeJob() override;

    const FileObjList &entries() const { return m_entries; }

protected:
    JobOutcome work(const CancelToken &cancel, SelectionSize &total) override;

private:
    const FileObjList m_entries;
};
