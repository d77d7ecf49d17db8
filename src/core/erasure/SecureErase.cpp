// The file shredder for one path: a thin front over the erase engine, which
// does the overwriting, the renames and the unlink relative to the folder's
// descriptor (see EraseRun.cpp for what overwriting can and cannot do).

#include "core/erasure/SecureErase.h"

#include "core/erasure/EraseEngine.h"
#include "core/log/Log.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

bool securelyEraseFile(const QString &path, int passes)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            Log::write(QStringLiteral("文件不存在"));
        else
            Log::write(QStringLiteral("获取文件属性失败: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        // Folders are the engine's to walk; this shredder takes one file.
        Log::write(QStringLiteral("无法打开文件进行写入"));
        return false;
    }
    erasure::EraseOptions options;
    options.standard = EraserStandards::forPassCount(passes < 1 ? 1 : passes);
    options.runnerLog = false;
    const QList<erasure::EntryResult> results = erasure::eraseEntries({p}, options, CancelToken());
    return results.size() == 1 && results.first().outcome == erasure::EntryOutcome::Erased;
}
