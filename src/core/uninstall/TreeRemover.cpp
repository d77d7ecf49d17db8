#include "core/uninstall/TreeRemover.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace TreeRemover {
namespace {

constexpr int kMaxDepth = 512; // one descriptor per level stays open

struct Walk {
    dev_t device;
    uint64_t mountId;
    bool haveMountId;
    const CancelToken &cancel;
    Result result;

    void fail(Outcome o, int err)
    {
        // The first problem tells the user most; later ones follow from it.
        if (result.outcome == Outcome::Removed) {
            result.outcome = o;
            result.error = err;
        }
    }
};

Outcome outcomeForErrno(int err)
{
    switch (err) {
    case EACCES:
    case EPERM: return Outcome::PermissionDenied;
    case EROFS: return Outcome::ReadOnly;
    case EBUSY: return Outcome::MountPointInside;
    case ENOENT: return Outcome::AlreadyGone;
    default: return Outcome::Failed;
    }
}

bool sameFileSystem(const Walk &w, int fd)
{
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0)
        return false;
    if (makedev(sx.stx_dev_major, sx.stx_dev_minor) != w.device)
        return false;
    return !(w.haveMountId && (sx.stx_mask & STATX_MNT_ID)) || sx.stx_mnt_id == w.mountId;
}

// Gives the owner what removing the folder's entries needs (read, write and
// search), and nothing to anyone else; the old mode is kept so that a folder
// that stays behind gets it back.
bool grantOwnerRights(int fd, const struct stat &st)
{
    if (st.st_uid != ::geteuid() || (st.st_mode & S_IRWXU) == S_IRWXU)
        return false;
    return ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU) == 0;
}

// Opens a folder entry for listing without following a link. A folder of
// ours that we may not read is given the owner's rights through an O_PATH
// descriptor of that very inode first.
int openFolder(int parentFd, const char *name, struct stat &st, mode_t &originalMode, bool &changed)
{
    changed = false;
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        const int pathFd = ::openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (pathFd < 0)
            return -1;
        struct stat pst;
        if (::fstat(pathFd, &pst) == 0 && pst.st_uid == ::geteuid()) {
            const QByteArray proc = "/proc/self/fd/" + QByteArray::number(pathFd);
            if (::chmod(proc.constData(), (pst.st_mode & 07777) | S_IRWXU) == 0) {
                changed = true;
                originalMode = pst.st_mode & 07777;
            }
        }
        ::close(pathFd);
        fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            errno = EACCES;
    }
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    if (!changed) {
        originalMode = st.st_mode & 07777;
        changed = grantOwnerRights(fd, st);
    }
    return fd;
}

bool removeEntry(Walk &w, int parentFd, const char *name, int depth);

bool emptyFolder(Walk &w, int fd, int depth)
{
    const int listFd = ::dup(fd);
    if (listFd < 0) {
        w.fail(Outcome::Failed, errno);
        return false;
    }
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        w.fail(Outcome::Failed, errno);
        return false;
    }
    QList<QByteArray> names;
    while (dirent *d = ::readdir(dir))
        if (qstrcmp(d->d_name, ".") != 0 && qstrcmp(d->d_name, "..") != 0)
            names << QByteArray(d->d_name);
    ::closedir(dir);
    bool all = true;
    for (const QByteArray &n : std::as_const(names)) {
        if (w.cancel.isCancelled()) {
            w.fail(Outcome::Cancelled, 0);
            return false;
        }
        all = removeEntry(w, fd, n.constData(), depth + 1) && all;
    }
    return all;
}

bool removeEntry(Walk &w, int parentFd, const char *name, int depth)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name, 0) == 0) {
            ++w.result.entriesRemoved;
            return true;
        }
        if (errno == ENOENT)
            return true;
        w.fail(outcomeForErrno(errno), errno);
        return false;
    }
    if (depth > kMaxDepth) {
        w.fail(Outcome::Failed, ELOOP);
        return false;
    }
    mode_t originalMode = 0;
    bool changed = false;
    const int fd = openFolder(parentFd, name, st, originalMode, changed);
    if (fd < 0) {
        w.fail(outcomeForErrno(errno), errno);
        return false;
    }
    if (!sameFileSystem(w, fd)) {
        ::close(fd);
        w.fail(Outcome::MountPointInside, EXDEV);
        return false;
    }
    bool ok = emptyFolder(w, fd, depth);
    if (ok) {
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) == 0) {
            ++w.result.entriesRemoved;
        } else {
            ok = false;
            w.fail(outcomeForErrno(errno), errno);
        }
    }
    if (!ok && changed)
        ::fchmod(fd, originalMode);
    ::close(fd);
    return ok;
}

} // namespace

Result removeTree(const RemovablePath &target, const CancelToken &cancel)
{
    Result r;
    const QByteArray &path = target.path;
    const qsizetype slash = path.lastIndexOf('/');
    if (!path.startsWith('/') || slash == path.size() - 1) {
        r.outcome = Outcome::Failed;
        r.error = EINVAL;
        return r;
    }
    const QByteArray parent = slash == 0 ? QByteArray("/") : path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    if (name == "." || name == "..") {
        r.outcome = Outcome::Failed;
        r.error = EINVAL;
        return r;
    }
    const int parentFd = ::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        r.outcome = errno == ENOENT ? Outcome::AlreadyGone : outcomeForErrno(errno);
        r.error = errno;
        return r;
    }
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        r.outcome = errno == ENOENT ? Outcome::AlreadyGone : outcomeForErrno(errno);
        r.error = errno;
        ::close(parentFd);
        return r;
    }
    if (st.st_dev != target.device || st.st_ino != target.inode) {
        r.outcome = Outcome::Replaced;
        ::close(parentFd);
        return r;
    }
    struct statx psx;
    Walk w{st.st_dev, 0, false, cancel, {}};
    // The chosen folder itself must not be a mount point either.
    if (::statx(parentFd, "", AT_EMPTY_PATH, STATX_MNT_ID, &psx) == 0) {
        if (S_ISDIR(st.st_mode) && makedev(psx.stx_dev_major, psx.stx_dev_minor) != st.st_dev) {
            r.outcome = Outcome::MountPointInside;
            r.error = EXDEV;
            ::close(parentFd);
            return r;
        }
        if (psx.stx_mask & STATX_MNT_ID) {
            w.mountId = psx.stx_mnt_id;
            w.haveMountId = true;
        }
    }
    removeEntry(w, parentFd, name.constData(), 0);
    ::close(parentFd);
    return w.result;
}

} // namespace TreeRemover
