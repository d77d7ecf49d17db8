#include "core/erasure/JobList.h"

#include <QDir>

void eumeAllArrWithFileObj(const FileObj &folder, FileObjList &arr)
{
    // Unsorted keeps the file system's own order; hidden and system entries
    // are part of the folder and must be erased with it.
    const QDir dir(folder.url);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Unsorted);
    for (const QString &name : names) {
        const QString path = QStringLiteral("%1/%2").arg(folder.url, name);
        if (FileObj::treatAsFolder(path)) {
            const FileObj sub = FileObj::fromPath(path, true, true);
            eumeAllArrWithFileObj(sub, arr);
            arr.append(sub);
        } else {
            arr.append(FileObj::fromPath(path, false));
        }
    }
}

FileObjList buildJobList(const FileObjList &entries)
{
    FileObjList job;
    for (const FileObj &entry : entries) {
        if (!entry.isSelect)
            continue;
        if (entry.isDir && !FileObj::isBundle(entry.url))
            eumeAllArrWithFileObj(entry, job);
        job.append(entry);
    }
    return job;
}
