#include "core/uninstall/FolderSize.h"

#include <QHash>
#include <QPair>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace FolderSize {
namespace {

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

constexpr size_t kBufferSize = 256 * 1024;
// A folder at this depth is still counted but not entered; each level keeps a descriptor open.
constexpr int kMaxDepth = 4096;

using InodeKey = QPair<quint64, quint64>;

InodeKey keyOf(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

// A file with more than one name: it frees its blocks only when all of them go.
struct Linked {
    uint64_t bytes = 0;
    nlink_t links = 0;
    nlink_t namesSeen = 0;
    qsizetype owner = 0; // the path it counts for
};

struct Walk {
    explicit Walk(const CancelToken &c, qsizetype paths) : cancel(c), sums(size_t(paths), 0) {}
    const CancelToken &cancel;
    qsizetype current = 0;
    dev_t device = 0;
    std::vector<uint64_t> sums;
    QSet<InodeKey> seen; // folders and single-name files already counted
    QHash<InodeKey, Linked> linked;
    std::vector<char> buffer = std::vector<char>(kBufferSize);
};

// True when the inode was new (a folder is then walked).
bool count(Walk &w, const struct stat &st)
{
    const uint64_t bytes = uint64_t(st.st_blocks) * 512;
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1) {
        // operator[] creates the record on first sight, so namesSeen == 0 means new.
        Linked &l = w.linked[keyOf(st)];
        if (l.namesSeen == 0) {
            l.bytes = bytes;
            l.links = st.st_nlink;
            l.owner = w.current;
        }
        ++l.namesSeen;
        return l.namesSeen == 1;
    }
    const InodeKey key = keyOf(st);
    if (w.seen.contains(key))
        return false;
    w.seen.insert(key);
    w.sums[size_t(w.current)] += bytes;
    return true;
}

void sumFolder(Walk &w, int dirFd, int depth);

void entry(Walk &w, int dirFd, const char *name, int depth)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0)
        return;
    // A mount point inside the folder belongs to another file system.
    if (st.st_dev != w.device)
        return;
    // count must run first, since it books the blocks; files and repeated folders stop here.
    if (!count(w, st) || !S_ISDIR(st.st_mode) || depth >= kMaxDepth)
        return;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened;
    // The name could have been swapped between fstatat and openat, so only the folder that was
    // counted is entered.
    if (::fstat(fd, &opened) == 0 && keyOf(opened) == keyOf(st))
        sumFolder(w, fd, depth + 1);
    ::close(fd);
}

void sumFolder(Walk &w, int dirFd, int depth)
{
    // Entries are summed batch by batch; the buffer is reused down the tree
    // only after a batch is done, so each level keeps its own copy of names.
    std::vector<char> batch;
    for (;;) {
        if (w.cancel.isCancelled())
            return;
        const long n = ::syscall(SYS_getdents64, dirFd, w.buffer.data(), w.buffer.size());
        if (n <= 0)
            break;
        batch.assign(w.buffer.data(), w.buffer.data() + n);
        for (long off = 0; off < n;) {
            const auto *d = reinterpret_cast<const LinuxDirent64 *>(batch.data() + off);
            // Records vary in length: d_reclen leads to the next one.
            off += d->d_reclen;
            if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0)))
                continue;
            entry(w, dirFd, d->d_name, depth);
        }
    }
}

void walkPath(Walk &w, const QByteArray &path)
{
    struct stat st;
    if (::fstatat(AT_FDCWD, path.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    // Set anew for each path, so paths on different file systems can be measured in one call.
    w.device = st.st_dev;
    if (!S_ISDIR(st.st_mode)) {
        count(w, st);
        return;
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && keyOf(opened) == keyOf(st) && count(w, opened))
        sumFolder(w, fd, 0);
    ::close(fd);
}

} // namespace

QList<uint64_t> sizesOfPaths(const QList<QByteArray> &paths, const CancelToken &cancel)
{
    Walk w(cancel, paths.size());
    for (w.current = 0; w.current < paths.size(); ++w.current)
        walkPath(w, paths[w.current]);
    // A file with 3 links of which 2 were met adds nothing, as the third name keeps the data; with
    // all 3 met its bytes go to the path that reached it first.
    for (const Linked &l : std::as_const(w.linked))
        if (l.namesSeen >= l.links)
            w.sums[size_t(l.owner)] += l.bytes;
    return QList<uint64_t>(w.sums.begin(), w.sums.end());
}

uint64_t sizeOfPath(const QByteArray &path, const CancelToken &cancel)
{
    return sizesOfPaths({path}, cancel).value(0);
}

} // namespace FolderSize
