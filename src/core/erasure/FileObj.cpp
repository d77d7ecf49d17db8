#include "core/erasure/FileObj.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

bool FileObj::treatAsFolder(const QString &path)
{
    const QFileInfo fi(path);
    if (fi.isSymLink())
        return false;
    return fi.exists() && fi.isDir() && !isBundle(path);
}

bool FileObj::isBundle(const QString &path)
{
    return path.endsWith(QLatin1String(".app"));
}

FileObj FileObj::fromPath(const QString &path, bool isDir, bool withFolderSize)
{
    const QFileInfo fi(path);
    FileObj obj;
    obj.url = path;
    obj.name = fi.fileName();
    obj.isDir = isDir;
    obj.isSelect = true;
    obj.type = isDir ? QStringLiteral("Folder") : fi.suffix();
    // QFileInfo::size() of a link is its target's; lstat's is the link's own.
    if (!isDir || withFolderSize) {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            obj.size = qint64(st.st_size);
    }
    return obj;
}
