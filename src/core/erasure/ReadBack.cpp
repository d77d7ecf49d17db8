#include "core/erasure/ReadBack.h"

#include "core/erasure/ScopedFd.h"

#include <QMutex>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace erasure {

namespace {

constexpr std::size_t kAlign = 4096;
// Two of these are in use at a time: one read, one compared.
constexpr std::size_t kReadChunk = 8 * 1024 * 1024;
constexpr std::size_t kSmallRead = 1024 * 1024;

QMutex g_hookMutex;
ReadBack::Hook g_hook;

} // namespace

StreamDigest::StreamDigest()
{
    auto *ctx = EVP_MD_CTX_new();
    if (ctx)
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    m_ctx = ctx;
}

StreamDigest::~StreamDigest()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_ctx));
}

void StreamDigest::add(const void *data, std::size_t bytes)
{
    if (m_ctx && bytes > 0)
        EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_ctx), data, bytes);
}

QByteArray StreamDigest::take()
{
    auto *ctx = static_cast<EVP_MD_CTX *>(m_ctx);
    if (!ctx)
        return QByteArray();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, md, &n);
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(md), int(n));
}

ReadBack::ReadBack() = default;

ReadBack::~ReadBack()
{
    std::free(m_buf);
}

// Two buffers of bytes each: one is compared while the next is read.
bool ReadBack::reserve(std::size_t bytes)
{
    if (bytes <= m_size)
        return true;
    void *p = nullptr;
    if (posix_memalign(&p, kAlign, 2 * bytes) != 0)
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
#ifdef __NR_cachestat
    constexpr long sysCachestat = __NR_cachestat;
#else
    // Older headers lack it; new system calls share one number on every architecture.
    constexpr long sysCachestat = 451;
#endif
    struct {
        unsigned long long off, len;
    } range{0, 0};
    struct {
        unsigned long long nrCache, nrDirty, nrWriteback, nrEvicted, nrRecentlyEvicted;
    } stat{};
    if (::syscall(sysCachestat, fd, &range, &stat, 0) == 0)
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

ReadBackResult ReadBack::check(int fd, const std::vector<Range> &ranges, const EraserStandards::Pass &pass,
                               long long patternOrigin, const QByteArray &writtenDigest, int fetchedFd)
{
    ReadBackResult out;
    qint64 total = 0;
    for (const Range &r : ranges)
        total += std::max<qint64>(r.length, 0);
    StreamDigest digest;
    if (total == 0) {
        out.matches = !pass.random || writtenDigest.isEmpty() || writtenDigest == digest.take();
        return out;
    }
    // A descriptor of its own, for reading and, where the file system allows
    // it, past the cache; the writer's descriptor may be write-only.
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // A fetched file's pages all came from the device after the flush.
    ScopedFd own(fetchedFd >= 0 ? -1 : ::open(proc, O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY));
    struct {
        ScopedFd *own;
        int fetched;
        int get() const { return fetched >= 0 ? fetched : own->get(); }
        bool valid() const { return get() >= 0; }
        void reset(int fd)
        {
            fetched = -1;
            own->reset(fd);
        }
    } rd{&own, fetchedFd};
    bool direct = fetchedFd < 0 && rd.valid();
    auto reopenCached = [&] {
        rd.reset(::open(proc, O_RDONLY | O_CLOEXEC | O_NOCTTY));
        // Whatever is read through the cache must find nothing there.
        if (rd.valid())
            ::posix_fadvise(rd.get(), 0, 0, POSIX_FADV_DONTNEED);
        direct = false;
        return rd.valid();
    };
    if (!rd.valid() && !reopenCached()) {
        out.error = errno;
        return out;
    }
    if (!reserve(std::min<std::size_t>(kReadChunk, std::size_t(total) + 2 * kAlign) / kAlign * kAlign + kAlign)) {
        out.error = ENOMEM;
        return out;
    }
    Hook hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_hook;
    }
    bool same = true;
    unsigned char *const buffers[2] = {m_buf, m_buf + m_size};
    for (const Range &range : ranges) {
        const long long end = range.offset + range.length;
        auto askAt = [&](long long at) {
            const long long left = end - at;
            return std::min<std::size_t>(
                m_size,
                std::size_t(direct ? (left + (long long)kAlign - 1) / (long long)kAlign * (long long)kAlign : left));
        };
        // The device reads the next piece while this one is compared.
        std::future<ssize_t> next;
        auto launch = [&](int which, long long at) {
            const int rfd = rd.get();
            unsigned char *dst = buffers[which];
            const std::size_t ask = askAt(at);
            // A small file is read in one piece: a thread to read it ahead
            // would cost more than the read.
            const auto policy = total <= qint64(kSmallRead) ? std::launch::deferred : std::launch::async;
            next = std::async(policy, [rfd, dst, ask, at]() -> ssize_t {
                ssize_t r;
                do {
                    r = ::pread(rfd, dst, ask, at);
                } while (r < 0 && errno == EINTR);
                return r < 0 ? -errno : r;
            });
        };
        // O_DIRECT reads from an aligned offset; the bytes before the range
        // that this drags in are skipped.
        long long pos = direct ? range.offset / (long long)kAlign * (long long)kAlign : range.offset;
        int current = 0;
        if (pos < end)
            launch(current, pos);
        while (pos < end) {
            const ssize_t r = next.get();
            if (r == -EINVAL && direct) {
                // Accepted at open, refused at the transfer.
                if (!reopenCached()) {
                    out.error = errno;
                    return out;
                }
                pos = std::max<long long>(pos, range.offset);
                launch(current, pos);
                continue;
            }
            if (r < 0) {
                out.error = int(-r);
                return out;
            }
            if (r == 0)
                break; // shorter than it should be: what is missing was not verified
            const long long following = pos + r;
            if (following < end)
                launch(1 - current, following);
            const long long skip = pos < range.offset ? range.offset - pos : 0;
            const long long usefulEnd = std::min<long long>(following, end);
            if (usefulEnd > pos + skip) {
                const std::size_t useful = std::size_t(usefulEnd - pos - skip);
                unsigned char *data = buffers[current] + skip;
                if (hook)
                    hook(pos + skip, data, useful);
                if (pass.random)
                    digest.add(data, useful);
                else if (same && !pass.matches(data, useful, pos + skip - patternOrigin))
                    same = false;
                out.bytesRead += qint64(useful);
            }
            pos = following;
            current = 1 - current;
        }
        if (next.valid())
            next.wait();
    }
    out.matches = out.bytesRead == total && (pass.random ? digest.take() == writtenDigest : same);
    return out;
}

} // namespace erasure
