#pragma once

#include "core/erasure/FileObj.h"
#include "core/erasure/RemoveFileAndFolderDelegate.h"

#include <memory>

// The erase job runner: disposes of an ordered job list (every folder's
// contents before the folder) one item at a time on a background worker,
// shredding files, removing emptied folders, erasing bundles as the folders
// they are (through the erase engine), and reporting to its delegate. One job per runner object; make a new runner for every job.
class RemoveFileAndFolder
{
public:
    // The delegate must stay alive until removeObjEnd has been delivered.
    explicit RemoveFileAndFolder(RemoveFileAndFolderDelegate *delegate);
    // Destroying the runner asks a running job to stop after its current item;
    // the job then still ends with removeObjEnd.
    ~RemoveFileAndFolder();
    RemoveFileAndFolder(const RemoveFileAndFolder &) = delete;
    RemoveFileAndFolder &operator=(const RemoveFileAndFolder &) = delete;

    // Starts a job (at least one item) and returns at once, after the first
    // progress report (80 for a single item, else 0, with index 0).
    void benginToTraskWithArr(const QList<FileObj> &items);
    // Asks the job to stop: the item in progress finishes, no further one starts.
    void isCancel();
    // The pass count used for this runner's shredding; the stored setting
    // (getEraserTimes) unless set before the job starts.
    void setPassCount(int passes);

    // The stored pass count: EraserTimes, or 1 when it is 0 or less.
    static int getEraserTimes();
    // Clears the immutable flag and leaves the owner what the shredder needs
    // (0600 for a file). A link is left as it is. Failures are only logged.
    static void doUnLockFile(const QString &path);
    // Whether the file may be opened for writing, giving the owner write
    // permission when access is denied. A link needs only a writable folder.
    static bool checkPermissions(const QString &path);

    // The state of a job, shared with its worker so that it outlives the runner.
    struct Job;

private:
    std::shared_ptr<Job> m_job;
};
