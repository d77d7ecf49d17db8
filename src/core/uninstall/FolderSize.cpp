#include "core/uninstall/FolderSize.h"

#include <cstring>
#include <dirent.h>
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
constexpr int kMaxDepth = 4096;

struct Walk {
    dev_t device;
    const CancelToken &cancel;
    std::vector<char> buffer = std::vector<char>(kBufferSize);
};

uint64_t sumFolder(Walk &w, int dirFd, int depth);

uint64_t sizeOfEntry(Walk &w, int dirFd, const char *name, unsigned char type, int depth)
{
    if (type == DT_DIR || type == DT_UNKNOWN) {
        const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            uint64_t sum = 0;
            // A mount point inside the folder belongs to another file system.
            if (::fstat(fd, &st) == 0 && st.st_dev == w.device && depth < kMaxDepth)
                sum = sumFolder(w, fd, depth + 1);
            ::close(fd);
            return sum;
        }
        if (type == DT_DIR)
            return 0;
    }
    struct statx sx;
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_SIZE | STATX_TYPE,
                &sx) != 0)
        return 0;
    return S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
}

uint64_t sumFolder(Walk &w, int dirFd, int depth)
{
    uint64_t sum = 0;
    // Entries are summed batch by batch; the buffer is reused down the tree
    // only after a batch is done, so each level keeps its own copy of names.
    std::vector<char> batch;
    for (;;) {
        if (w.cancel.isCancelled())
            return sum;
        const long n = ::syscall(SYS_getdents64, dirFd, w.buffer.data(), w.buffer.size());
        if (n <= 0)
            break;
        batch.assign(w.buffer.data(), w.buffer.data() + n);
        for (long off = 0; off < n;) {
            const auto *d = reinterpret_cast<const LinuxDirent64 *>(batch.data() + off);
            off += d->d_reclen;
            if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0)))
                continue;
            sum += sizeOfEntry(w, dirFd, d->d_name, d->d_type, depth);
        }
    }
    return sum;
}

} // namespace

uint64_t sizeOfPath(const QByteArray &path, const CancelToken &cancel)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_TYPE, &sx) != 0)
        return 0;
    if (!S_ISDIR(sx.stx_mode))
        return sx.stx_size;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    uint64_t sum = 0;
    if (::fstat(fd, &st) == 0) {
        Walk w{st.st_dev, cancel};
        sum = sumFolder(w, fd, 0);
    }
    ::close(fd);
    return sum;
}

} // namespace FolderSize
