#include "core/erasure/ReadBack.h"

#include "core/erasure/ScopedFd.h"

#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace erasure {

namespace {

constexpr std::size_t kAlign = 4096;
// Three of these are in use at a time: two read, one compared.
constexpr std::size_t kReadChunk = 8 * 1024 * 1024;
constexpr std::size_t kSmallRead = 1024 * 1024;

QMutex g_hookMutex;
ReadBack::Hook g_hook;

} // namespace

ReadBack::ReadBack() = default;

ReadBack::~ReadBack()
{
    std::free(m_buf);
}

// kBuffers pieces of bytes each: one is compared while the next ones are read.
bool ReadBack::reserve(std::size_t bytes)
{
    bytes = (bytes + kAlign - 1) / kAlign * kAlign;
    if (bytes <= m_size)
        return true;
    void *p = nullptr;
    if (posix_memalign(&p, kAlign, std::size_t(kBuffers) * bytes) != 0)
        return false;
    std::free(m_buf);
    m_buf = static_cast<unsigned char *>(p);
    m_size = bytes;
    return true;
}

void ReadBack::setHook(Hook hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_hook = std::move(hook);
}

namespace {

// How many of the file's pages are in the page cache: the kernel's cachestat
// where it has one, otherwise mincore over a mapping of the file. -1 when
// neither can tell.
long long cachedPages(int fd, qint64 length)
{
#ifdef SYS_cachestat
    constexpr long kCachestat = SYS_cachestat;
#else
    constexpr long kCachestat = 451; // the same number on every architecture that has it
#endif
    struct {
        unsigned long long off, len;
    } range{0, 0};
    struct {
        unsigned long long nrCache, nrDirty, nrWriteback, nrEvicted, nrRecentlyEvicted;
    } stat{};
    if (::syscall(kCachestat, fd, &range, &stat, 0) == 0)
        return (long long)stat.nrCache;
    if (length <= 0)
        return 0;
    void *map = ::mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return -1;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> present(std::size_t((length + page - 1) / page));
    long long n = -1;
    if (::mincore(map, std::size_t(length), present.data()) == 0)
        n = std::count_if(present.begin(), present.end(), [](unsigned char c) { return c & 1; });
    ::munmap(map, std::size_t(length));
    return n;
}

} // namespace

ScopedFd ReadBack::fetch(int fd, qint64 length, ScopedFd readable)
{
    ScopedFd rd = std::move(readable);
    if (!rd.valid()) {
        char proc[48];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        rd.reset(::open(proc, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    }
    if (!rd.valid())
        return rd;
    // A page still cached could be the one written, not what the device
    // holds: then the check reads past the cache instead.
    if (cachedPages(rd.get(), length) != 0)
        return ScopedFd();
    ::posix_fadvise(rd.get(), 0, 0, POSIX_FADV_WILLNEED);
    return rd;
}

bool Expected::holds(unsigned char *data, std::size_t n, long long offset) const
{
    const long long at = offset - origin;
    if (!bytes.isEmpty())
        return at >= 0 && at + (long long)n <= bytes.size() && std::memcmp(data, bytes.constData() + at, n) == 0;
    if (pass.random)
        return stream && at >= 0 && stream->matches(data, n, nonce, quint64(at));
    return pass.matches(data, n, at);
}

ReadBackResult ReadBack::check(int fd, const std::vector<Range> &ranges, const Expected &expected, int fetchedFd)
{
    ReadBackResult out;
    qint64 total = 0;
    for (const Range &r : ranges)
        total += std::max<qint64>(r.length, 0);
    if (total == 0) {
        out.matches = true;
        return out;
    }
    // A descriptor of its own, for reading and, where the file system allows
    // it, past the cache; the writer's descriptor may be write-only.
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // A fetched file's pages all came from the device after the flush.
    ScopedFd own(fetchedFd >= 0 ? -1 : ::open(proc, O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY));
    int rfd = fetchedFd >= 0 ? fetchedFd : own.get();
    bool direct = fetchedFd < 0 && rfd >= 0;
    auto reopenCached = [&] {
        own.reset(::open(proc, O_RDONLY | O_CLOEXEC | O_NOCTTY));
        rfd = own.get();
        // Whatever is read through the cache must find nothing there.
        if (rfd >= 0)
            ::posix_fadvise(rfd, 0, 0, POSIX_FADV_DONTNEED);
        direct = false;
        return rfd >= 0;
    };
    if (rfd < 0 && !reopenCached()) {
        out.error = errno;
        return out;
    }
    if (!reserve(std::min<std::size_t>(kReadChunk, std::size_t(total) + 2 * kAlign))) {
        out.error = ENOMEM;
        return out;
    }
    Hook hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_hook;
    }

    // The pieces to read, each at most one buffer. O_DIRECT reads from an
    // aligned offset, in whole blocks; the bytes this drags in before or
    // after a range are skipped. The same pieces serve a read through the
    // cache, should the file system refuse the direct one.
    struct Piece {
        long long pos;
        std::size_t ask;
        long long begin, end; // the range's bytes within it
    };
    std::vector<Piece> pieces;
    for (const Range &range : ranges) {
        if (range.length <= 0)
            continue;
        const long long end = range.offset + range.length;
        long long pos = direct ? range.offset / (long long)kAlign * (long long)kAlign : range.offset;
        while (pos < end) {
            const long long left = end - pos;
            const std::size_t want = std::size_t((left + (long long)kAlign - 1) / (long long)kAlign
                                                 * (long long)kAlign);
            const std::size_t ask = std::min(m_size, want);
            pieces.push_back({pos, ask, std::max(pos, range.offset), std::min(end, pos + (long long)ask)});
            pos += (long long)ask;
        }
    }

    // Each piece is read and compared on a thread of its own, up to
    // kBuffers at a time: while one is compared (a random pass's stream made
    // again is work for a processor), the next ones are read, and no piece
    // waits for the one before to be compared. A small file is read in one
    // piece, on this thread: a thread to read it ahead would cost more than
    // the read.
    struct Done {
        ssize_t read = 0;  // bytes read, or -errno
        qint64 useful = 0; // of the range, within what was read
        bool same = true;
    };
    const auto policy = total <= qint64(kSmallRead) ? std::launch::deferred : std::launch::async;
    std::future<Done> reads[kBuffers];
    auto bufferOf = [this](std::size_t i) { return m_buf + (i % kBuffers) * m_size; };
    auto launch = [&](std::size_t i) {
        const Piece p = pieces[i];
        unsigned char *dst = bufferOf(i);
        const int from = rfd;
        reads[i % kBuffers] = std::async(policy, [from, dst, p, &expected, &hook]() {
            Done d;
            do {
                d.read = ::pread(from, dst, p.ask, p.pos);
            } while (d.read < 0 && errno == EINTR);
            if (d.read < 0) {
                d.read = -errno;
                return d;
            }
            // A file shorter than it should be: what is missing is not verified.
            const long long got = p.pos + d.read;
            if (got > p.begin) {
                const std::size_t useful = std::size_t(std::min(got, p.end) - p.begin);
                unsigned char *data = dst + (p.begin - p.pos);
                if (hook) {
                    // A test's hook sees one piece at a time.
                    static QMutex one;
                    QMutexLocker lock(&one);
                    hook(p.begin, data, useful);
                }
                d.same = expected.holds(data, useful, p.begin);
                d.useful = qint64(useful);
            }
            return d;
        });
    };
    auto settle = [&] {
        for (std::future<Done> &f : reads) {
            if (f.valid())
                f.wait();
        }
    };
    bool same = true;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pieces.size() && same;) {
        while (next < pieces.size() && next < i + kBuffers)
            launch(next++);
        const Done d = reads[i % kBuffers].get();
        if (d.read == -EINVAL && direct) {
            // Accepted at open, refused at the transfer: the same pieces
            // again, through the cache.
            settle();
            for (std::future<Done> &f : reads)
                f = {};
            if (!reopenCached()) {
                out.error = errno;
                return out;
            }
            next = i;
            continue;
        }
        if (d.read < 0) {
            settle();
            out.error = int(-d.read);
            return out;
        }
        same = d.same;
        out.bytesRead += d.useful;
        if (m_progress && d.useful > 0)
            m_progress(d.useful);
        ++i;
    }
    settle();
    out.matches = same && out.bytesRead == total;
    return out;
}

} // namespace erasure
