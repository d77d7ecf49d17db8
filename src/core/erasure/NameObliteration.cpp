// After the passes: the file is cut to nothing, stripped of its attributes
// and dates, its name moved to random ones and removed, each step against
// the folder's descriptor and only while the name is still the inode that
// was overwritten; links and emptied folders go the same way.

#include "core/erasure/EraseRun.h"

namespace erasure {
namespace engine {

bool Run::renameWithin(int dirFd, const QByteArray &from, QByteArray *to, int *err)
{
    // A random name that happens to exist is drawn again: a rename must never
    // cost another file its name.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (attempt > 0) {
            const bool deleted = to->endsWith(".deleted");
            *to = QFile::encodeName(randomShredName());
            if (deleted)
                *to += ".deleted";
        }
        if (::renameat2(dirFd, from.constData(), dirFd, to->constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS) {
            *err = errno;
            return false;
        }
        // The file system cannot do it atomically (some FUSE mounts); check first.
        struct stat st;
        if (::fstatat(dirFd, to->constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (::renameat(dirFd, from.constData(), dirFd, to->constData()) == 0)
            return true;
        *err = errno;
        return false;
    }
    *err = EEXIST;
    return false;
}

// Whoever can write the folder may put another file under the name at any
// moment (an editor saving through a temporary file and a rename): each
// rename moves the name only while it is the inode that was overwritten, and
// a name that turns out to be another file's after the move is given back.
bool Run::renameOurs(FileItem &item, const QByteArray &from, QByteArray *to, int *err)
{
    const int dirFd = item.folderFd();
    auto ours = [&item, dirFd](const QByteArray &name) {
        Node n;
        return statNode(dirFd, name.constData(), AT_SYMLINK_NOFOLLOW, &n) == 0 && n.ino == item.node.ino
               && n.dev == item.node.dev;
    };
    if (!ours(from)) {
        *err = ESTALE;
        return false;
    }
    if (!renameWithin(dirFd, from, to, err))
        return false;
    if (ours(*to))
        return true;
    ::renameat2(dirFd, to->constData(), dirFd, from.constData(), RENAME_NOREPLACE);
    *err = ESTALE;
    return false;
}

// The steps after the passes: cut, attributes, dates and mode through the
// descriptor, the renames and the unlink against the folder's descriptor.
void Run::finishFile(FileItem &item)
{
    auto fail = [&item](EntryOutcome outcome, int err) {
        item.failed = true;
        item.outcome = outcome;
        item.error = err;
    };
    const int fd = item.fd.get();
    if (fd >= 0) {
        if (!overwriteAttributes(item)) {
            Log::write(QStringLiteral("扩展属性删除失败"));
            fail(outcomeFor(item.error) == EntryOutcome::Incomplete ? EntryOutcome::WriteFailed
                                                                    : outcomeFor(item.error),
                 item.error);
            item.fd.reset();
            return;
        }
        if (::ftruncate(fd, 0) != 0) {
            fail(EntryOutcome::WriteFailed, errno);
            item.fd.reset();
            return;
        }
        // Nothing was there a moment ago, and the file is its owner's alone.
        ssize_t len = item.noAttributes ? 0 : flistxattr(fd, nullptr, 0);
        bool xattrOk = len >= 0 || errno == ENOTSUP;
        if (len > 0) {
            std::vector<char> names(std::size_t(len) + 1, '\0');
            len = flistxattr(fd, names.data(), names.size() - 1);
            xattrOk = len >= 0;
            for (ssize_t i = 0; xattrOk && i < len; i += ssize_t(std::strlen(names.data() + i)) + 1) {
                if (fremovexattr(fd, names.data() + i) != 0 && errno != ENODATA)
                    xattrOk = false;
            }
        }
        if (!xattrOk) {
            const int err = errno;
            Log::write(QStringLiteral("扩展属性删除失败"));
            fail(outcomeFor(err) == EntryOutcome::Incomplete ? EntryOutcome::WriteFailed : outcomeFor(err), err);
            item.fd.reset();
            return;
        }
        // Creation dates cannot be set on Linux; the change time follows
        // every operation anyway. (The mode was made 0600 when it was opened.)
        const struct timespec epoch[2] = {{0, 0}, {0, 0}};
        futimens(fd, epoch);
        item.fd.reset();
        item.readFd.reset();
    } else {
        const struct timespec epoch[2] = {{0, 0}, {0, 0}};
        utimensat(item.folderFd(), item.name.constData(), epoch, AT_SYMLINK_NOFOLLOW);
    }

    const int dirFd = item.folderFd();
    int err = 0;
    QByteArray d;
    if (item.inFolder) {
        // Inside a chosen folder every name goes: one move to a random name
        // hides it as well as three would, and each move rewrites the
        // folder's blocks (and the journal's copies of them) once more.
        d = QFile::encodeName(randomShredName());
        if (!renameOurs(item, item.name, &d, &err)) {
            Log::write(QStringLiteral("文件重命名失败: %1").arg(errnoText(err)));
            fail(outcomeFor(err), err);
            return;
        }
    } else {
        QByteArray t1 = QFile::encodeName(randomShredName());
        QByteArray t2 = QFile::encodeName(randomShredName());
        if (!renameOurs(item, item.name, &t1, &err)) {
            Log::write(QStringLiteral("移动文件到 tmp1 失败: %1").arg(errnoText(err)));
            fail(outcomeFor(err), err);
            return;
        }
        if (!renameOurs(item, t1, &t2, &err)) {
            Log::write(QStringLiteral("移动文件到 tmp2 失败: %1").arg(errnoText(err)));
            fail(outcomeFor(err), err);
            return;
        }
        d = t2 + ".deleted";
        if (!renameOurs(item, t2, &d, &err)) {
            Log::write(QStringLiteral("文件重命名失败: %1").arg(errnoText(err)));
            fail(outcomeFor(err), err);
            return;
        }
        Log::write(QStringLiteral("文件已重命名"));
    }
    // The last move made sure that the final name is the inode that was
    // overwritten (renameOurs looks once more after moving); that name goes.
    if (::unlinkat(dirFd, d.constData(), 0) != 0) {
        const int e = errno;
        Log::write(QStringLiteral("删除文件失败: %1").arg(errnoText(e)));
        fail(outcomeFor(e), e);
        return;
    }
    if (!item.inFolder)
        Log::write(QStringLiteral("文件已成功删除"));
}

void Run::removeLink(int dirFd, const QByteArray &name, const QByteArray &path, EntryState &es, bool chosen)
{
    // A link is renamed and unlinked as itself; its target is never opened.
    FileItem item;
    item.name = name;
    item.path = path;
    item.inFolder = !chosen;
    item.dirFd.reset(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (const int err = statNode(dirFd, name.constData(), AT_SYMLINK_NOFOLLOW, &item.node)) {
        item.failed = true;
        item.outcome = outcomeFor(err);
        item.error = err;
    } else {
        finishFile(item);
    }
    if (!item.failed) {
        ++es.result->filesErased;
        ++m_state.itemsDone;
        return;
    }
    recordFile(item, es, chosen);
}

void Run::removeDir(DirRemoval &d, EntryState &es)
{
    ++m_state.itemsDone;
    if (es.mountRoot && d.ino == es.root.ino)
        return;
    Node now;
    int err = statNode(d.parentFd.get(), d.name.constData(), AT_SYMLINK_NOFOLLOW, &now);
    if (err == 0 && (!S_ISDIR(now.mode) || now.ino != d.ino))
        err = ESTALE; // the folder that was emptied is no longer at this name
    if (err == 0 && ::unlinkat(d.parentFd.get(), d.name.constData(), AT_REMOVEDIR) != 0)
        err = errno;
    if (err == 0) {
        logRunner(QStringLiteral("rm file sec"));
        return;
    }
    logRunner(QStringLiteral("rm file fail"));
    // A folder that still holds what could not be erased stays; that is
    // reported where it happened.
    if ((err == ENOTEMPTY || err == EEXIST) && es.result->problemCount > 0)
        return;
    es.problem(d.path, err == ESTALE ? EntryOutcome::Vanished : outcomeFor(err), err);
}

} // namespace engine
} // namespace erasure
