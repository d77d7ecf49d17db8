/*
 * Deletes bottom-up: removeTree opens the parent folder, removeTreeIn compares identities and sets
 * the reference device and mount, then removeEntry and emptyFolder call each other down the tree.
 * One Walk goes through the whole recursion and gathers the counts, the freed bytes and the first
 * problem; its Result goes back to the caller. The bool handed up only says whether the enclosing
 * folder may go too. needsMoreRights uses a separate recursion, probeEntry, that changes nothing.
 */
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

// mountId counts only while haveMountId is true. The token is held by reference, so it must
// outlive the walk.
struct Walk {
    dev_t device;
    uint64_t mountId;
    bool haveMountId;
    const CancelToken &cancel;
    Result result;

    // Removed doubles as "no problem so far", so a Cancelled that follows a PermissionDenied does
    // not replace it.
    void fail(Outcome o, int err)
    {
        // The first problem tells the user most; later ones follow from it.
        if (result.outcome == Outcome::Removed) {
            result.outcome = o;
            result.error = err;
        }
    }
    void stays(const QByteArray &path)
    {
        if (result.stayed.size() < kMaxStayedListed)
            result.stayed << path;
        ++result.stayedCount;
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

// The mount ID catches a bind mount, which can show the same device number as its surroundings.
// When either side has no ID, the device comparison alone decides. A failing statx counts as
// another file system, so the folder is not entered.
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
    // A mode of 0555 becomes 0755. One that already holds 0700 is left as it is, and the false
    // result tells the caller that there is nothing to restore.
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
        // O_PATH needs no read permission on the folder itself, but fchmod refuses such a
        // descriptor, so the mode is changed through its /proc/self/fd link.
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
        // Saved before grantOwnerRights changes it. This covers a folder that opens but cannot be
        // written, such as 0500, whose entries could not be unlinked.
        originalMode = st.st_mode & 07777;
        changed = grantOwnerRights(fd, st);
    }
    return fd;
}

QList<QByteArray> entryNames(int fd, bool &ok)
{
    QList<QByteArray> names;
    ok = false;
    // closedir also closes the descriptor given to fdopendir, so a duplicate is used: the caller
    // still needs fd for unlinkat and fchmod. The names are gathered before the first deletion, so
    // no removal disturbs a running readdir.
    const int listFd = ::dup(fd);
    if (listFd < 0)
        return names;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    while (dirent *d = ::readdir(dir))
        if (qstrcmp(d->d_name, ".") != 0 && qstrcmp(d->d_name, "..") != 0)
            names << QByteArray(d->d_name);
    ::closedir(dir);
    ok = true;
    return names;
}

uint64_t allocatedBytes(const struct stat &st)
{
    // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
    // bytes.
    return uint64_t(st.st_blocks) * 512;
}

bool removeEntry(Walk &w, int parentFd, const QByteArray &name, const QByteArray &path, int depth);

bool emptyFolder(Walk &w, int fd, const QByteArray &path, int depth)
{
    bool listed = false;
    const QList<QByteArray> names = entryNames(fd, listed);
    if (!listed) {
        w.fail(Outcome::Failed, errno);
        w.stays(path);
        return false;
    }
    bool all = true;
    for (const QByteArray &n : names) {
        if (w.cancel.isCancelled()) {
            w.fail(Outcome::Cancelled, 0);
            return false;
        }
        // The call stands left of && so that it runs even after an earlier failure; the other way
        // round, the first stuck entry would keep its later siblings from being deleted.
        all = removeEntry(w, fd, n, path + '/' + n, depth + 1) && all;
    }
    return all;
}

bool removeEntry(Walk &w, int parentFd, const QByteArray &name, const QByteArray &path, int depth)
{
    // Read afresh for each name: of two links to one file inside the tree, the first is seen with
    // st_nlink 2 and adds no bytes, the second with 1 and adds the blocks.
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(parentFd, name.constData(), 0) == 0) {
            ++w.result.entriesRemoved;
            // Another name still holds the content: nothing was given back.
            if (st.st_nlink <= 1)
                w.result.bytesFreed += allocatedBytes(st);
            return true;
        }
        if (errno == ENOENT)
            return true;
        w.fail(outcomeForErrno(errno), errno);
        w.stays(path);
        return false;
    }
    // The chosen path has depth 0, so a folder at depth 513 is refused, before a descriptor is
    // opened for it.
    if (depth > kMaxDepth) {
        w.fail(Outcome::Failed, ELOOP);
        w.stays(path);
        return false;
    }
    mode_t originalMode = 0;
    bool changed = false;
    const int fd = openFolder(parentFd, name.constData(), st, originalMode, changed);
    if (fd < 0) {
        w.fail(outcomeForErrno(errno), errno);
        w.stays(path);
        return false;
    }
    if (!sameFileSystem(w, fd)) {
        ::close(fd);
        w.fail(Outcome::MountPointInside, EXDEV);
        w.stays(path);
        return false;
    }
    bool ok = emptyFolder(w, fd, path, depth);
    if (ok) {
        // AT_REMOVEDIR takes only an empty folder, so an entry created since the listing makes
        // this fail, and the folder itself is then listed as having stayed.
        if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0) {
            ++w.result.entriesRemoved;
            w.result.bytesFreed += allocatedBytes(st);
        } else {
            ok = false;
            w.fail(outcomeForErrno(errno), errno);
            w.stays(path);
        }
    }
    if (!ok && changed)
        ::fchmod(fd, originalMode);
    ::close(fd);
    return ok;
}

// "/opt/app" gives "/opt" and "app"; "/app" gives "/" and "app". A relative path, a trailing
// slash, "/" itself and a last part of "." or ".." are refused.
bool splitPath(const QByteArray &path, QByteArray &parent, QByteArray &name)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (!path.startsWith('/') || slash == path.size() - 1)
        return false;
    parent = slash == 0 ? QByteArray("/") : path.left(slash);
    name = path.mid(slash + 1);
    return name != "." && name != "..";
}

Result failure(Outcome o, int error)
{
    Result r;
    r.outcome = o;
    r.error = error;
    return r;
}

// What removing the entry would need that this process lacks: an entry of a
// folder we may neither change nor make changeable, or a sticky folder's
// entry of another owner.
bool probeEntry(int parentFd, const struct stat &parent, const char *name, int depth)
{
    const uid_t me = ::geteuid();
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false; // gone or unreachable: the removal says which
    // Below the chosen path a folder of ours is opened up as the removal goes.
    const bool parentChangeable = (depth > 0 && parent.st_uid == me)
                                  || ::faccessat(parentFd, ".", W_OK | X_OK, AT_EACCESS) == 0;
    if (!parentChangeable)
        return true;
    if ((parent.st_mode & S_ISVTX) && parent.st_uid != me && st.st_uid != me)
        return true;
    if (!S_ISDIR(st.st_mode) || depth > kMaxDepth)
        return false;
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return st.st_uid != me; // ours we can open up; another's we cannot list
    bool listed = false;
    const QList<QByteArray> names = entryNames(fd, listed);
    bool needs = false;
    // Another owner's empty folder needs nothing more, since it goes through its parent. One with
    // entries we may not change is found by its first entry, and that one answer is enough to
    // stop.
    for (const QByteArray &n : names) {
        if (probeEntry(fd, st, n.constData(), depth + 1)) {
            needs = true;
            break;
        }
    }
    ::close(fd);
    return needs;
}

} // namespace

Result removeTreeIn(int parentFd, const QByteArray &name, const RemovablePath &target, const CancelToken &cancel)
{
    const std::optional<RemovablePath> now = removablePathAt(parentFd, name, target.path);
    if (!now)
        return failure(errno == ENOENT ? Outcome::AlreadyGone : outcomeForErrno(errno), errno);
    if (!isSameFile(target, *now))
        return failure(Outcome::Replaced, 0);
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failure(errno == ENOENT ? Outcome::AlreadyGone : outcomeForErrno(errno), errno);
    Walk w{st.st_dev, 0, false, cancel, {}};
    struct statx psx;
    // The chosen folder itself must not be a mount point either.
    if (::statx(parentFd, "", AT_EMPTY_PATH, STATX_MNT_ID, &psx) == 0) {
        // psx describes the parent and st the entry, so differing devices mean that something is
        // mounted on the chosen folder. A mount that shares the device is left to the mount ID
        // check in removeEntry.
        if (S_ISDIR(st.st_mode) && makedev(psx.stx_dev_major, psx.stx_dev_minor) != st.st_dev) {
            Result r = failure(Outcome::MountPointInside, EXDEV);
            r.stayed << target.path;
            r.stayedCount = 1;
            return r;
        }
        if (psx.stx_mask & STATX_MNT_ID) {
            w.mountId = psx.stx_mnt_id;
            w.haveMountId = true;
        }
    }
    removeEntry(w, parentFd, name, target.path, 0);
    return w.result;
}

Result removeTree(const RemovablePath &target, const CancelToken &cancel)
{
    QByteArray parent, name;
    if (!splitPath(target.path, parent, name))
        return failure(Outcome::Failed, EINVAL);
    const int parentFd = ::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return failure(errno == ENOENT ? Outcome::AlreadyGone : outcomeForErrno(errno), errno);
    Result r = removeTreeIn(parentFd, name, target, cancel);
    ::close(parentFd);
    return r;
}

bool needsMoreRights(const RemovablePath &target)
{
    QByteArray parent, name;
    // Root has no further rights to ask for, and a path that cannot be split is left for
    // removeTree to report as EINVAL.
    if (::geteuid() == 0 || !splitPath(target.path, parent, name))
        return false;
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return errno == EACCES;
    struct stat pst;
    const bool needs = ::fstat(parentFd, &pst) == 0 && probeEntry(parentFd, pst, name.constData(), 0);
    ::close(parentFd);
    return needs;
}

} // namespace TreeRemover
