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
    const int fd = item.fd.get();
    // Once the passes are done, a name that turns out to be another file's
    // means the content was overwritten and then the name taken.
    const bool overwritten = fd >= 0;
    auto fail = [&item, overwritten](EntryOutcome outcome, int err) {
        item.failed = true;
        const bool taken = overwritten && err == ESTALE && outcome == EntryOutcome::Vanished;
        item.outcome = taken ? EntryOutcome::OverwrittenReplaced : outcome;
        item.error = taken ? EEXIST : err;
    };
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
        // An editor may have saved a new version over the name (a new file
        // renamed onto it) while the passes ran: the old content is
        // overwritten all the same, and what stands at the name now is not
        // ours to touch. Asked while the descriptor can still tell whether
        // the old file lost its last name or was moved elsewhere.
        Node atName;
        const int atNameErr = statNode(item.folderFd(), item.name.constData(), AT_SYMLINK_NOFOLLOW, &atName);
        if (atNameErr != 0 || atName.ino != item.node.ino || atName.dev != item.node.dev) {
            struct stat st;
            const bool stillNamed = ::fstat(fd, &st) == 0 && st.st_nlink > 0;
            fail(EntryOutcome::OverwrittenReplaced, stillNamed ? ESTALE : atNameErr == ENOENT ? ENOENT : EEXIST);
            item.fd.reset();
            item.readFd.reset();
            return;
        }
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
    if (es.mountRoot && d.ino == es.root.ino) {
        restoreFolder(d.parentFd.get(), d.name, d.ino, d.unlock);
        return;
    }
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
    // It stays: as locked as the user had it.
    if (err != ESTALE)
        restoreFolder(d.parentFd.get(), d.name, d.ino, d.unlock);
    // A folder that still holds what could not be erased stays; that is
    // reported where it happened.
    if ((err == ENOTEMPTY || err == EEXIST) && es.result->problemCount > 0)
        return;
    // The chosen folder itself, emptied of everything, but its own folder
    // does not let it go.
    if (d.ino == es.root.ino && es.result->problemCount == 0 && err != ESTALE) {
        es.problem(d.path, EntryOutcome::FolderLeft, err);
        return;
    }
    es.problem(d.path, err == ESTALE ? EntryOutcome::Vanished : outcomeFor(err), err);
}

void Run::dropDirs()
{
    for (DirRemoval &d : m_dirs)
        restoreFolder(d.parentFd.get(), d.name, d.ino, d.unlock);
    m_dirs.clear();
}

// Opens a folder of the walk for reading. A folder of the user's own that he
// may not list, change or enter gets u+rwx first (as a file gets 0600), and
// an immutable or append-only one loses the flag where the user may clear it
// (root): otherwise nothing in it could be erased. Both are undone should the
// folder stay (restoreFolder). Only the folder that was listed, on the entry's
// own file system, is ever changed: it is pinned with O_PATH and checked first.
int Run::openFolder(int parentFd, const char *name, const Node &listed, EntryState &es)
{
    m_pendingUnlock = {};
    ScopedFd pinned(::openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!pinned.valid())
        return -1;
    Node n;
    if (const int err = statNode(pinned.get(), "", AT_EMPTY_PATH, &n)) {
        errno = err;
        return -1;
    }
    const bool listedOne = n.ino == listed.ino && n.dev == listed.dev && sameMount(n, es.root);
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", pinned.get());
    FolderUnlock u;
    u.ino = n.ino;
    u.mode = n.mode & 07777;
    if (listedOne && m_euid != 0 && n.uid == m_euid && (n.mode & S_IRWXU) != S_IRWXU) {
        if (::chmod(proc, u.mode | S_IRWXU) == 0)
            u.modeChanged = true;
        else
            logRunner(QStringLiteral("Error setting file attributes: %1").arg(errnoText(errno)));
    }
    int fd = ::open(proc, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        // No /proc: by name again, and only the same folder.
        fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        Node again;
        if (fd >= 0 && (statNode(fd, "", AT_EMPTY_PATH, &again) != 0 || again.ino != n.ino)) {
            ::close(fd);
            fd = -1;
            errno = ESTALE;
        }
    }
    if (fd < 0) {
        const int err = errno;
        if (u.modeChanged)
            ::chmod(proc, u.mode);
        errno = err;
        return -1;
    }
    int flags = 0;
    if (listedOne && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
        // Told before the flag goes, as the confirmation told the user.
        logRunner(QStringLiteral("Folder is immutable or append-only; clearing the flag."));
        int cleared = flags & ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
        if (ioctl(fd, FS_IOC_SETFLAGS, &cleared) == 0) {
            u.flags = flags;
            u.flagsChanged = true;
            ++es.result->flagsCleared;
            logRunner(QStringLiteral("Folder unlocked successfully."));
        } else {
            logRunner(QStringLiteral("Failed to unlock folder: %1").arg(errnoText(errno)));
        }
    }
    if (u.any())
        u.pin = std::make_shared<ScopedFd>(pinned.release());
    m_pendingUnlock = u;
    return fd;
}

// Gives a folder that stays the mode and flags it had: through its pin while
// the walk holds one, else found again at its name as the same folder.
void Run::restoreFolder(int parentFd, const QByteArray &name, ino_t ino, const FolderUnlock &unlock)
{
    if (!unlock.any() || unlock.ino != ino)
        return;
    ScopedFd found;
    int pinned = unlock.pin ? unlock.pin->get() : -1;
    if (pinned < 0) {
        found.reset(::openat(parentFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        Node n;
        if (!found.valid() || statNode(found.get(), "", AT_EMPTY_PATH, &n) != 0 || n.ino != ino)
            return;
        pinned = found.get();
    }
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", pinned);
    // The mode first: an immutable folder's mode cannot change.
    if (unlock.modeChanged)
        ::chmod(proc, unlock.mode);
    if (unlock.flagsChanged) {
        ScopedFd fd(::open(proc, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
        int flags = unlock.flags;
        if (!fd.valid() || ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0)
            logRunner(QStringLiteral("Failed to lock folder again: %1").arg(errnoText(errno)));
    }
}

} // namespace engine
} // namespace erasure
