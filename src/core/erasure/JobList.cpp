#include "core/erasure/JobList.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The bundle test of the job list looks at the extension and at the name's
// ending; the expansion only at the ending ("…app"), as the list always has.
bool isBundleLike(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix == QLatin1String("app") || suffix.endsWith(QLatin1String("app"));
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
        if (!fi.isSymLink() && fi.isDir() && !path.endsWith(QLatin1String("app"))) {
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
        if (entry.isDir && !isBundleLike(entry.url))
            eumeAllArrWithFileObj(entry, job);
        job.append(entry);
    }
    return job;
}
