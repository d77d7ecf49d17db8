/*
 * Builds the list's records from paths and decides what is handled as a folder. The record keeps
 * the bytes for system calls beside escaped texts for display, and the caller supplies isDir,
 * normally from treatAsFolder.
 */
#include "core/erasure/FileObj.h"

#include "core/erasure/EraseTexts.h"

#include <QFileInfo>

#include <sys/stat.h>

bool FileObj::treatAsFolder(const QString &path)
{
    const QFileInfo fi(path);
    // Links are ruled out first because isDir() follows them to the target.
    if (fi.isSymLink())
        return false;
    return fi.exists() && fi.isDir() && !isBundle(path);
}

bool FileObj::isBundle(const QString &path)
{
    return path.endsWith(QLatin1String(".app"));
}

bool FileObj::treatAsFolder(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && !path.endsWith(".app");
}

FileObj FileObj::fromRawPath(const QByteArray &path, bool isDir)
{
    FileObj obj;
    obj.path = path;
    obj.shownPath = EraseTexts::displayPath(path);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = slash >= 0 ? path.mid(slash + 1) : path;
    obj.name = EraseTexts::displayPath(name);
    obj.isDir = isDir;
    obj.isSelect = true;
    const qsizetype dot = name.lastIndexOf('.');
    // "a.tar.gz" gives "gz", and a name without a dot gives an empty type.
    obj.type = isDir ? QStringLiteral("文件夹") : dot >= 0 ? EraseTexts::displayPath(name.mid(dot + 1)) : QString();
    // The link's own size, never its target's.
    if (!isDir) {
        struct stat st;
        // If lstat fails, both sizes stay 0.
        if (::lstat(path.constData(), &st) == 0) {
            obj.size = qint64(st.st_size);
            obj.allocated = qint64(st.st_blocks) * 512; // st_blocks counts 512-byte units on Linux
        }
    }
    return obj;
}
