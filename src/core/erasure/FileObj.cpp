#include "core/erasure/FileObj.h"

#include "core/erasure/EraseTexts.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <sys/stat.h>

namespace {

// What the item is, in the words a file manager uses: the shared MIME
// database's description of the name ("PDF 文档", "JPEG 图像"), in the
// interface language the program fixed at start.
QString kindText(const QByteArray &name, bool isDir, bool haveStat, mode_t mode)
{
    if (isDir)
        return QStringLiteral("文件夹");
    if (haveStat && S_ISLNK(mode))
        return QStringLiteral("符号链接");
    if (haveStat && S_ISDIR(mode))
        return QStringLiteral("应用程序包");
    if (haveStat && !S_ISREG(mode))
        return QStringLiteral("特殊文件");
    const QString shown = EraseTexts::displayPath(name);
    static const QMimeDatabase mimes;
    const QMimeType mime = mimes.mimeTypeForFile(shown, QMimeDatabase::MatchExtension);
    if (!mime.isDefault() && !mime.comment().isEmpty())
        return mime.comment();
    const qsizetype dot = shown.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot + 1 < shown.size())
        return QStringLiteral("%1 文件").arg(shown.mid(dot + 1).toUpper());
    if (haveStat && (mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return QStringLiteral("可执行文件");
    return QStringLiteral("文件");
}

} // namespace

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
    struct stat st {
    };
    const bool haveStat = ::lstat(path.constData(), &st) == 0;
    obj.type = kindText(name, isDir, haveStat, st.st_mode);
    // The link's own size, never its target's.
    if (!isDir && haveStat) {
        obj.size = qint64(st.st_size);
        obj.allocated = qint64(st.st_blocks) * 512; // st_blocks counts 512-byte units on Linux
    }
    return obj;
}
