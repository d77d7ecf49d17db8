// Opening a listed file for writing without ever opening anything else:
// pinned with O_PATH, checked to be the same regular file, refused while
// another program may write it, then reopened through /proc.

#include "core/erasure/EraseRun.h"

namespace erasure {
namespace engine {

namespace {

// Whether another program holds the file open for writing, or mapped shared
// and writable: its pages would be written back over the erased blocks after
// the passes. The kernel grants a read lease only while no one else may write
// the file, but only to the file's owner (or root): for another user's file,
// and on file systems without leases, the lease says nothing, and only the
// processes that /proc lets us look into can be asked.
// The descriptor opened to ask is kept in *readable when it is wanted.
// *why is the errno that kept the lease from telling.
WriterCheck leaseCheck(const char *procPath, ScopedFd *readable, int *why)
{
    ScopedFd ro(::open(procPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!ro.valid()) {
        *why = errno;
        return WriterCheck::Unknown;
    }
    if (::fcntl(ro.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(ro.get(), F_SETLEASE, F_UNLCK);
        if (readable)
            *readable = std::move(ro);
        return WriterCheck::None;
    }
    if (errno == EAGAIN)
        return WriterCheck::Held;
    // EACCES: not the owner; EINVAL: the file system grants no leases.
    *why = errno;
    if (readable)
        *readable = std::move(ro);
    return WriterCheck::Unknown;
}

// Kept this long, one look at /proc serves a folder of another user's files.
constexpr auto kWriterScanAge = std::chrono::seconds(1);

} // namespace

FolderFacts Run::folderFacts(int dirFd)
{
    FolderFacts f;
    // The folder must let the file be renamed and unlinked afterwards, or
    // the passes would destroy the content and leave the file at its path.
    if (::faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        f.accessError = errno;
    f.nodeKnown = statNode(dirFd, "", AT_EMPTY_PATH, &f.node) == 0;
    // An append-only or immutable folder lets its files be overwritten but
    // never renamed or removed. The walk's descriptors can be read; a chosen
    // entry's parent is O_PATH.
    ScopedFd readable(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    int flags = 0;
    if (readable.valid() && ioctl(readable.get(), FS_IOC_GETFLAGS, &flags) == 0
        && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)))
        f.namesFixed = EPERM;
    return f;
}

// The walk's current folder, shared by the files found in it.
std::shared_ptr<const SharedFolder> Run::folderHere(int dirFd)
{
    if (m_folders.empty())
        m_folders.emplace_back();
    std::shared_ptr<const SharedFolder> &here = m_folders.back();
    if (!here) {
        auto folder = std::make_shared<SharedFolder>();
        folder->fd.reset(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
        if (!folder->fd.valid())
            return nullptr;
        folder->facts = folderFacts(dirFd);
        here = std::move(folder);
    }
    return here;
}

WriterCheck Run::otherWriters(const char *procPath, const Node &n, ScopedFd *readable, int *why)
{
    const WriterCheck lease = leaseCheck(procPath, readable, why);
    if (lease != WriterCheck::Unknown)
        return lease;
    QMutexLocker lock(&m_sharedMutex);
    if (!m_writers || std::chrono::steady_clock::now() - m_writers->takenAt() > kWriterScanAge)
        m_writers = platform::FileWriters::scan();
    if (m_writers->writes(n.dev, n.ino))
        return WriterCheck::Held;
    return m_writers->complete() ? WriterCheck::None : WriterCheck::Unknown;
}

// Opens a listed regular file for writing without ever opening anything else:
// an O_PATH descriptor pins the inode, its type and identity are checked, and
// only then is that very inode reopened for writing through /proc.
bool Run::openForWriting(int dirFd, const QByteArray &name, const QByteArray &path, const Node &expected,
                         FileItem *item)
{
    auto fail = [item](EntryOutcome outcome, int err) {
        item->failed = true;
        item->outcome = outcome;
        item->error = err;
        return false;
    };
    item->name = name;
    item->path = path;
    item->nonce = ++m_nextNonce;
    // A batch's file comes with its folder's descriptor already held.
    if (item->folderFd() != dirFd || dirFd < 0) {
        item->folder.reset();
        item->dirFd.reset(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
        if (!item->dirFd.valid())
            return fail(EntryOutcome::Incomplete, errno);
    }
    const FolderFacts folder = item->folder ? item->folder->facts : folderFacts(dirFd);

    if (const int err = folder.accessError) {
        if (err == EACCES || err == EPERM)
            logRunner(QStringLiteral("--没有权限--------"));
        else
            Log::write(QStringLiteral("无法打开文件进行写入"));
        return fail(outcomeFor(err), err);
    }
    // Nothing in a folder whose names cannot change is written: the passes
    // would destroy the content and leave the file at its path.
    if (const int err = folder.namesFixed) {
        logRunner(QStringLiteral("--没有权限--------"));
        return fail(EntryOutcome::PermissionDenied, err);
    }

    ScopedFd pinned(::openat(dirFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!pinned.valid()) {
        const int err = errno;
        Log::write(err == ENOENT ? QStringLiteral("文件不存在") : QStringLiteral("无法打开文件进行写入"));
        return fail(outcomeFor(err), err);
    }
    Node n;
    if (const int err = statNode(pinned.get(), "", AT_EMPTY_PATH, &n)) {
        Log::write(QStringLiteral("获取文件属性失败: %1").arg(errnoText(err)));
        return fail(outcomeFor(err), err);
    }
    // In a sticky folder (/tmp) only the owner of the file or of the folder
    // may rename and unlink it; overwriting it first would destroy content
    // that then stays at its path.
    const uid_t me = m_euid;
    if (me != 0 && folder.nodeKnown && (folder.node.mode & S_ISVTX) && n.uid != me && folder.node.uid != me) {
        logRunner(QStringLiteral("--没有权限--------"));
        return fail(EntryOutcome::PermissionDenied, EPERM);
    }
    if (n.ino != expected.ino || n.dev != expected.dev || S_ISLNK(n.mode)) {
        Log::write(QStringLiteral("文件不存在"));
        return fail(EntryOutcome::Vanished, ESTALE);
    }
    if (!S_ISREG(n.mode)) {
        Log::write(QStringLiteral("无法打开文件进行写入"));
        return fail(EntryOutcome::NotRegularFile, 0);
    }
    item->node = n;
    // A name made since the listing: the content is no longer this name's alone.
    if (n.nlink > 1)
        return fail(EntryOutcome::OtherNamesKept, 0);

    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", pinned.get());
    // Another user's file that this one may not write is refused as that:
    // who else may write it is no question then.
    if (me != 0 && n.uid != me && ::faccessat(AT_FDCWD, proc, W_OK, AT_EACCESS) != 0) {
        const int err = errno;
        logRunner(QStringLiteral("--没有权限--------"));
        Log::write(QStringLiteral("无法打开文件进行写入"));
        return fail(outcomeFor(err), err);
    }
    // A file of the user's own that he may not read is asked about once it
    // is readable; should it be refused, it gets its mode back.
    const bool unreadable = n.uid == me && me != 0 && (n.mode & S_IRUSR) == 0;
    if (unreadable && ::chmod(proc, (n.mode & 07777) | S_IRUSR | S_IWUSR) != 0)
        logRunner(QStringLiteral("Error setting file attributes: %1").arg(errnoText(errno)));
    auto refuse = [&](EntryOutcome outcome, int err) {
        if (unreadable)
            ::chmod(proc, n.mode & 07777);
        Log::write(QStringLiteral("无法打开文件进行写入"));
        return fail(outcome, err);
    };
    int why = 0;
    switch (otherWriters(proc, n, item->buffered ? &item->readFd : nullptr, &why)) {
    case WriterCheck::None: break;
    case WriterCheck::Held: return refuse(EntryOutcome::OpenForWriting, EBUSY);
    case WriterCheck::Unknown:
        if (!m_options.eraseWithUnconfirmedWriter)
            return refuse(EntryOutcome::WriterUnknown, why);
        item->writerUnconfirmed = true;
        break;
    }
    auto reopen = [&] { return ::open(proc, O_WRONLY | O_CLOEXEC | O_NOCTTY); };
    int fd = reopen();
    int openErr = fd < 0 ? errno : 0;
    if (fd < 0 && openErr == ENOENT) {
        // No /proc: open the name again and make sure it is the same inode.
        fd = ::openat(dirFd, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        Node again;
        if (fd >= 0 && (statNode(fd, "", AT_EMPTY_PATH, &again) != 0 || again.ino != n.ino)) {
            ::close(fd);
            Log::write(QStringLiteral("文件不存在"));
            return fail(EntryOutcome::Vanished, ESTALE);
        }
        openErr = fd < 0 ? errno : 0;
    }
    if (fd < 0 && openErr == EPERM) {
        // Immutable or append-only: clear the flags, as the owner may.
        ScopedFd ro(::open(proc, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        int flags = 0;
        if (ro.valid() && ioctl(ro.get(), FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
            if (ioctl(ro.get(), FS_IOC_SETFLAGS, &flags) == 0) {
                item->flagsCleared = true;
                fd = reopen();
                openErr = fd < 0 ? errno : 0;
            }
        }
        if (fd < 0)
            logRunner(QStringLiteral("Failed to unlock file. Exit status: %1").arg(1));
        else
            logRunner(QStringLiteral("File unlocked successfully."));
    } else if (!item->inFolder) {
        logRunner(QStringLiteral("File unlocked successfully."));
    }
    if (fd < 0 && openErr == EACCES) {
        // A read-only file of the user's own: its owner may make it writable.
        if (::chmod(proc, 0600) == 0) {
            fd = reopen();
            openErr = fd < 0 ? errno : 0;
        }
    }
    if (fd < 0) {
        const int err = openErr;
        if (err == EACCES || err == EPERM)
            logRunner(QStringLiteral("--没有权限--------"));
        Log::write(QStringLiteral("无法打开文件进行写入"));
        return fail(outcomeFor(err), err);
    }
    item->fd.reset(fd);
    // While its secret is still there, the file is open to its owner only.
    if (fchmod(fd, 0600) != 0)
        logRunner(QStringLiteral("Error setting file attributes: %1").arg(errnoText(errno)));
    item->directOk = true;
    item->directOn = false;
    {
        QMutexLocker lock(&m_sharedMutex);
        touchedFd(n.dev, fd);
    }
    return true;
}

} // namespace engine
} // namespace erasure
