// The walk over a chosen folder and the counting walk before a run: one
// directory stream per level, entries looked at with statx relative to
// their folder, never followed through a link or onto another mount.

#include "core/erasure/EraseRun.h"

namespace erasure {
namespace engine {

namespace {

struct MeasureVisitor {
    Run::Measure *m;
    Node root;
    const CancelToken *cancel;
    bool stop() const { return cancel->isCancelled(); }
    bool sameFileSystem(const Node &n) const { return sameMount(n, root); }
    void error(const QByteArray &, int err)
    {
        if (m->walkError == 0)
            m->walkError = err;
    }
    void mountPoint(const QByteArray &)
    {
        ++m->items;
        if (m->walkError == 0)
            m->walkError = EXDEV;
    }
    void enter(const QByteArray &) { ++m->items; }
    static int openFolder(int dirFd, const char *name, const Node &)
    {
        return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    }
    void leave(int, const QByteArray &, const QByteArray &, ino_t) {}
    void entry(int, const QByteArray &, const QByteArray &, const Node &n)
    {
        ++m->items;
        if (!S_ISREG(n.mode) || !sameMount(n, root))
            return;
        ++m->files;
        m->inodes.push_back(n.ino);
        if (n.nlink <= 1)
            m->bytes += std::min(n.size, n.allocated);
    }
};

} // namespace

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Meant for a failed call's errno: 0 has no case of its own and would come out as Incomplete.
EntryOutcome outcomeFor(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ESTALE:
    case ELOOP: // O_NOFOLLOW met a link where a file or folder was listed
        return EntryOutcome::Vanished;
    case EROFS: return EntryOutcome::ReadOnlyFileSystem;
    case ENAMETOOLONG: return EntryOutcome::NameTooLong;
    case EACCES:
    case EPERM: return EntryOutcome::PermissionDenied;
    case EIO:
    case ENOSPC:
    case EDQUOT: return EntryOutcome::WriteFailed;
    default: return EntryOutcome::Incomplete;
    }
}

int statNode(int dirFd, const char *name, int flags, Node *out)
{
    struct statx sx;
    if (::statx(dirFd, name, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_MNT_ID | STATX_BTIME, &sx) != 0)
        return errno;
    out->mode = sx.stx_mode;
    out->dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out->ino = ino_t(sx.stx_ino);
    out->nlink = nlink_t(sx.stx_nlink);
    out->size = qint64(sx.stx_size);
    out->allocated = qint64(sx.stx_blocks) * 512;
    out->uid = uid_t(sx.stx_uid);
    out->hasMountId = (sx.stx_mask & STATX_MNT_ID) != 0;
    out->mountId = sx.stx_mnt_id;
    out->hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    out->bornSec = sx.stx_btime.tv_sec;
    out->bornNsec = sx.stx_btime.tv_nsec;
    return 0;
}

bool sameMount(const Node &a, const Node &b)
{
    if (a.dev != b.dev)
        return false;
    // A bind mount shares its device number with the original, so only the mount id tells them
    // apart. If either id is absent, the equal device decides.
    return !(a.hasMountId && b.hasMountId) || a.mountId == b.mountId;
}

// Splits an absolute (or relative) path into the folder that holds the entry
// and the entry's own name. False for a path that names no entry ("/", ".").
bool splitEntry(const QByteArray &entry, QByteArray *parent, QByteArray *name)
{
    // "/a/b//" is trimmed to "/a/b" and gives "/a" and "b"; "/x" gives "/" and "x"; a bare "x"
    // gives "." and "x". Trimming stops at one character, so "/" ends with an empty name and is
    // refused.
    QByteArray p = entry;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    *parent = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : p.left(slash));
    *name = p.mid(slash + 1);
    return !name->isEmpty() && *name != "." && *name != "..";
}

Run::Measure Run::measure(const QByteArray &entry)
{
    Measure m;
    QByteArray parent, name;
    if (entry.size() >= PATH_MAX) {
        m.error = ENAMETOOLONG;
        return m;
    }
    if (!splitEntry(entry, &parent, &name)) {
        m.error = EINVAL;
        return m;
    }
    // O_PATH gives a handle for the calls relative to it without needing read permission on the
    // folder. Links within the parent path are followed here; the entry itself is looked at
    // without following.
    ScopedFd parentFd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) {
        m.error = errno;
        return m;
    }
    return measureAt(parentFd.get(), name, entry);
}

Run::Measure Run::measureAt(int parentFd, const QByteArray &name, const QByteArray &path)
{
    Measure m;
    if (const int err = statNode(parentFd, name.constData(), AT_SYMLINK_NOFOLLOW, &m.node)) {
        m.error = err;
        return m;
    }
    if (S_ISREG(m.node.mode)) {
        m.files = 1;
        // Content that other names reach is kept, not written.
        m.bytes = m.node.nlink > 1 ? 0 : std::min(m.node.size, m.node.allocated);
    } else if (S_ISDIR(m.node.mode)) {
        ScopedFd fd(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) {
            // A folder of the user's own that he locked is opened up by the
            // erase itself; what it holds cannot be counted before.
            if (errno == EACCES && m_euid != 0 && m.node.uid == m_euid)
                m.walkError = errno;
            else
                m.error = errno;
            return m;
        }
        statNode(fd.get(), "", AT_EMPTY_PATH, &m.node);
        MeasureVisitor v{&m, m.node, &m_cancel};
        walk(parentFd, name, fd.get(), path, v);
        std::sort(m.inodes.begin(), m.inodes.end());
        // Two names of one file in the folder are one inode to meet.
        m.inodes.erase(std::unique(m.inodes.begin(), m.inodes.end()), m.inodes.end());
    }
    return m;
}

} // namespace engine
} // namespace erasure
