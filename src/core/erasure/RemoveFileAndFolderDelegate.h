#pragma once

#include "core/erasure/FileObj.h"

#include <QString>

// What the erase job runner reports to whoever started the job. The first
// removeProgress arrives on the thread that started the job, every later one
// and removeObjEnd on the runner's worker thread; haveFailEraser on the main
// thread. Receivers hand interface work to the main thread themselves.
class RemoveFileAndFolderDelegate
{
public:
    virtual ~RemoveFileAndFolderDelegate() = default;
    // An item is about to be processed: percent 0–100, its path and index.
    virtual void removeProgress(float percent, const QString &path, int index) = 0;
    // An item was refused for lack of permission.
    virtual void haveFailEraser() = 0;
    // The job has ended (all items done, or cancelled): the processed items in
    // order, each with failStr "Success" or "Fail".
    virtual void removeObjEnd(const QList<FileObj> &processed) = 0;
};
