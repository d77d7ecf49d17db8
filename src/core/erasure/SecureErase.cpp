// The file shredder.
//
// What overwriting a file can and cannot do
// -----------------------------------------
// This procedure overwrites a file's blocks in place, flushes every pass to
// the device, then truncates, renames and unlinks it. That destroys the data
// only where the file system writes the new bytes over the old ones, on a
// device that does the same. Many do not:
//
// * Copy-on-write and log-structured file systems (btrfs, ZFS, APFS, F2FS,
//   NILFS) write every change to fresh blocks. The old content stays on the
//   disk until the space happens to be reused, and snapshots keep it
//   indefinitely. Overwriting in place is impossible there.
// * Journaling file systems (ext3/ext4 with data=journal, NTFS' log, JFS,
//   ReiserFS) may hold copies of recent data in the journal. With the usual
//   ext4 data=ordered mode only metadata is journaled, and an overwrite does
//   reach the file's own blocks; the file's name and size still live on in
//   old journal and directory blocks for a while.
// * Flash storage (SSDs, USB sticks, SD cards) remaps every write to a new
//   physical page in its controller; the old page is erased whenever the
//   device decides. No program can address it. Only the device's own secure
//   erase, or full-disk encryption from the start, protects data on flash.
// * RAID mirrors, backups, network file systems, caches on other machines,
//   swap and hibernation images, and compressed or deduplicated volumes may
//   keep copies this procedure never sees.
//
// What it does guarantee: the file's logical content, as the file system
// presents it, is replaced by zeros and random bytes before the file is
// removed, the page cache holds no copy afterwards, the random renames hide
// the original name from a casual directory scan, and nothing but the file
// itself is touched: a symbolic link is removed as a link and its target is
// never opened, and a path that is neither a regular file nor a link is
// refused.
//
// The passes bypass the page cache (O_DIRECT for the block-aligned body, the
// unaligned tail written normally, then the file's cached pages dropped) so
// that every pass reaches the device before the next one starts, and so that
// shredding a large file does not push the rest of the system out of memory.
// One buffer serves the whole file: 16 MiB for a large file, the file's own
// length rounded up to a block for a smaller one, so that erasing many small
// files does not allocate and clear 16 MiB for each.

#include "core/erasure/SecureErase.h"

#include "core/log/Log.h"
#include "platform/FileSystem.h"
#include "platform/SecureRandom.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_DIRECT wants the file offset, the length and the buffer address aligned to
// the device's logical block; 4096 covers both 512- and 4096-byte sectors.
constexpr std::size_t kDirectAlign = 4096;
constexpr int kMaxPasses = 5;

QMutex g_observerMutex;
ShredWriteObserver g_observer;

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

void notifyWrite(int pass, long long offset, const unsigned char *data, std::size_t bytes, bool direct)
{
    QMutexLocker lock(&g_observerMutex);
    if (g_observer)
        g_observer(pass, offset, data, bytes, direct);
}

// Turns the cache bypass of an open descriptor on or off. False when the file
// system refuses it (tmpfs, some FUSE mounts), in which case writes go
// through the cache and the per-pass fadvise still drops them afterwards.
bool setDirect(int fd, bool on)
{
#ifdef O_DIRECT
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    const int wanted = on ? (flags | O_DIRECT) : (flags & ~O_DIRECT);
    return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0;
#elif defined(F_NOCACHE)
    return fcntl(fd, F_NOCACHE, on ? 1 : 0) == 0;
#else
    (void)fd;
    (void)on;
    return false;
#endif
}

void dropCachedPages(int fd)
{
#ifdef POSIX_FADV_DONTNEED
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
#else
    (void)fd;
#endif
}

// A rename that never replaces an existing entry: a random name that happens
// to exist must not cost another file its data.
bool renameNoReplace(const QByteArray &from, const QByteArray &to, int *err)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        *err = errno;
        return false;
    }
    // The file system cannot do it atomically (some FUSE mounts); check first.
#endif
    struct stat st;
    if (::lstat(to.constData(), &st) == 0) {
        *err = EEXIST;
        return false;
    }
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    *err = errno;
    return false;
}

struct AlignedBuffer {
    void *data = nullptr;
    ~AlignedBuffer() { std::free(data); }
};

// Writes one chunk of n bytes at the current position. The aligned body goes
// around the cache, the tail through it; a short write is continued.
bool writeChunk(int fd, unsigned char *buf, std::size_t n, long long offset, int pass, bool *directOk)
{
    std::size_t done = 0;
    while (done < n) {
        const long long pos = offset + (long long)done;
        const std::size_t left = n - done;
        const bool aligned = (pos % (long long)kDirectAlign) == 0 && (done % kDirectAlign) == 0;
        const std::size_t body = aligned ? (left / kDirectAlign) * kDirectAlign : 0;
        const bool direct = *directOk && body > 0;
        const std::size_t part = direct ? body : left;
        if (*directOk && !setDirect(fd, direct) && direct) {
            *directOk = false;
            continue;
        }
        const ssize_t w = ::write(fd, buf + done, part);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && direct && errno == EINVAL) {
            // The file system accepted the flag but not the transfer.
            *directOk = false;
            setDirect(fd, false);
            continue;
        }
        if (w <= 0)
            return false;
        notifyWrite(pass, pos, buf + done, std::size_t(w), direct);
        done += std::size_t(w);
    }
    return true;
}

} // namespace

void setShredWriteObserver(ShredWriteObserver observer)
{
    QMutexLocker lock(&g_observerMutex);
    g_observer = std::move(observer);
}

QString randomShredName()
{
    QString name;
    name.reserve(15);
    while (name.size() < 15) {
        unsigned char bytes[32];
        if (!platform::secureRandom(bytes, sizeof bytes))
            continue;
        for (unsigned char b : bytes) {
            // 234 = 9 × 26: dropping larger bytes keeps every letter equally likely.
            if (b < 234 && name.size() < 15)
                name.append(QChar(u'a' + b % 26));
        }
    }
    return name;
}

bool securelyEraseFile(const QString &path, int passes)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            Log::write(QStringLiteral("文件不存在"));
        } else {
            Log::write(QStringLiteral("获取文件属性失败: %1").arg(errnoText(errno)));
        }
        return false;
    }
    const bool isLink = S_ISLNK(st.st_mode);
    if (!isLink && !S_ISREG(st.st_mode)) {
        // Folders are removed by the runner; devices, pipes and sockets are
        // never written to.
        Log::write(QStringLiteral("无法打开文件进行写入"));
        return false;
    }

    int fd = -1;
    if (!isLink) {
        const long long length = (long long)st.st_size;
        // O_NOFOLLOW: if the path was swapped for a link since the lstat, the
        // open fails instead of writing to whatever the link points at.
        fd = ::open(p.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            Log::write(QStringLiteral("无法打开文件进行写入"));
            return false;
        }
        struct stat opened;
        if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            ::close(fd);
            Log::write(QStringLiteral("无法打开文件进行写入"));
            return false;
        }
        bool directOk = setDirect(fd, true);

        const std::size_t bufferBytes = length >= (long long)kShredChunkBytes
            ? kShredChunkBytes
            : std::max<std::size_t>(kDirectAlign, (std::size_t(length) + kDirectAlign - 1) / kDirectAlign * kDirectAlign);
        AlignedBuffer buffer;
        if (posix_memalign(&buffer.data, kDirectAlign, bufferBytes) != 0) {
            buffer.data = nullptr;
            ::close(fd);
            return false;
        }
        auto *buf = static_cast<unsigned char *>(buffer.data);
        std::memset(buf, 0, bufferBytes);

        const int effective = std::min(std::max(passes, 1), kMaxPasses);
        for (int pass = 1; pass <= effective; ++pass) {
            if (::lseek(fd, 0, SEEK_SET) != 0) {
                ::close(fd);
                return false;
            }
            long long written = 0;
            while (written < length) {
                const std::size_t n = std::size_t(std::min<long long>(length - written, (long long)kShredChunkBytes));
                if (pass > 1 && !platform::secureRandom(buf, n)) {
                    ::close(fd);
                    return false;
                }
                if (!writeChunk(fd, buf, n, written, pass, &directOk)) {
                    ::close(fd);
                    return false;
                }
                written += (long long)n;
            }
            ::fsync(fd);
            dropCachedPages(fd);
        }
        if (::ftruncate(fd, 0) != 0) {
            // Left at its length, the file still gets renamed and deleted;
            // its blocks were overwritten already.
        }
    }

    QString xattrError;
    if (!platform::stripExtendedAttributes(path, &xattrError)) {
        if (fd >= 0)
            ::close(fd);
        Log::write(QStringLiteral("扩展属性删除失败"));
        return false;
    }

    // Dates and permissions through the open descriptor where there is one,
    // so they land on the file that was overwritten and never on a link's
    // target. Creation dates cannot be set on Linux; the change time follows
    // every operation anyway.
    const struct timespec epoch[2] = {{0, 0}, {0, 0}};
    if (fd >= 0) {
        futimens(fd, epoch);
        fchmod(fd, 0600);
        ::close(fd);
        fd = -1;
    } else {
        utimensat(AT_FDCWD, p.constData(), epoch, AT_SYMLINK_NOFOLLOW);
    }

    const QString dir = QFileInfo(path).path();
    const QString t1 = dir + QLatin1Char('/') + randomShredName();
    const QString t2 = dir + QLatin1Char('/') + randomShredName();
    const QString d = t2 + QStringLiteral(".deleted");
    int err = 0;
    if (!renameNoReplace(p, QFile::encodeName(t1), &err)) {
        Log::write(QStringLiteral("移动文件到 tmp1 失败: %1").arg(errnoText(err)));
        return false;
    }
    if (!renameNoReplace(QFile::encodeName(t1), QFile::encodeName(t2), &err)) {
        Log::write(QStringLiteral("移动文件到 tmp2 失败: %1").arg(errnoText(err)));
        return false;
    }
    if (!renameNoReplace(QFile::encodeName(t2), QFile::encodeName(d), &err)) {
        Log::write(QStringLiteral("文件重命名失败: %1").arg(errnoText(err)));
        return false;
    }
    Log::write(QStringLiteral("文件已重命名为: %1").arg(d));
    const QByteArray dp = QFile::encodeName(d);
    if (::unlink(dp.constData()) != 0) {
        Log::write(QStringLiteral("删除文件失败: %1").arg(errnoText(errno)));
        return false;
    }
    if (::lstat(dp.constData(), &st) == 0) {
        Log::write(QStringLiteral("删除文件失败: %1").arg(errnoText(EEXIST)));
        return false;
    }
    Log::write(QStringLiteral("文件已成功删除"));
    return true;
}
