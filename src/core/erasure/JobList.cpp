#include "core/erasure/JobList.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Only an application bundle ("Name.app") is erased as a whole. Matching any
// name that merely ends in "app" would leave an ordinary folder such as
// "whatsapp" or "x.webapp" unexpanded, and the runner, which deletes only
// ".app" bundles whole, would then fail on it and leave its contents on disk.
bool isBundle(const QString &path)
{
    return path.endsWith(QLatin1String(".app"));
}

} // namespace

void eumeAllArrWithFileObj(const FileObj &folder, FileObjList &arr)
{
    // Unsorted keeps the file system's own order; hidden and system entries
    // are part of the folder and must be erased with it.
    const QDir dir(folder.url);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::Unsorted);
    for (const QString &name : names) {
        const QString path = QStringLiteral("%1/%2").arg(folder.url, name);
        const QFileInfo fi(path);
        if (!fi.isSymLink() && fi.isDir() && !isBundle(path)) {
            const FileObj sub = FileObj::fromPath(path, true, true);
            eumeAllArrWithFileObj(sub, arr);
            arr.append(sub);
        } else {
            arr.append(FileObj::fromPath(path, FileObj::treatAsFolder(path)));
        }
    }
}

FileObjList buildJobList(const FileObjList &entries)
{
    FileObjList job;
    for (const FileObj &entry : entries) {
        if (!entry.isSelect)
            continue;
        if (entry.isDir && !isBundle(entry.url))
            eumeAllArrWithFileObj(entry, job);
        job.append(entry);
    }
    return job;
}
