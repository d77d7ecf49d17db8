#include "core/erasure/ReadBack.h"

#include "core/erasure/ScopedFd.h"

#include <QMutex>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace erasure {

namespace {

constexpr std::size_t kAlign = 4096;
constexpr std::size_t kReadChunk = 16 * 1024 * 1024;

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

bool ReadBack::reserve(std::size_t bytes)
{
    if (bytes <= m_size)
        return true;
    void *p = nullptr;
    if (posix_memalign(&p, kAlign, bytes) != 0)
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

ReadBackResult ReadBack::check(int fd, long long offset, qint64 length, const EraserStandards::Pass &pass,
                               long long patternOrigin, const QByteArray &writtenDigest)
{
    ReadBackResult out;
    if (length <= 0) {
        out.matches = !pass.random || writtenDigest == StreamDigest().take();
        return out;
    }
    // A descriptor of its own, for reading and, where the file system allows
    // it, past the cache; the writer's descriptor may be write-only.
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    ScopedFd rd(::open(proc, O_RDONLY | O_DIRECT | O_CLOEXEC | O_NOCTTY));
    bool direct = rd.valid();
    if (!direct) {
        rd.reset(::open(proc, O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!rd.valid()) {
            out.error = errno;
            return out;
        }
    }
    // Whatever reading is left to the cache must find nothing there.
    ::posix_fadvise(rd.get(), 0, 0, POSIX_FADV_DONTNEED);

    // O_DIRECT reads from an aligned offset; the bytes before offset that
    // this drags in are skipped.
    const long long start = direct ? offset / (long long)kAlign * (long long)kAlign : offset;
    const std::size_t want = std::min<std::size_t>(kReadChunk, std::size_t(length + (offset - start) + kAlign));
    const std::size_t bufBytes = (want + kAlign - 1) / kAlign * kAlign;
    if (!reserve(bufBytes)) {
        out.error = ENOMEM;
        return out;
    }
    Hook hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_hook;
    }
    StreamDigest digest;
    const long long end = offset + length;
    long long pos = start;
    bool same = true;
    while (pos < end) {
        const std::size_t ask = std::min<std::size_t>(bufBytes, std::size_t(direct ? ((end - pos + (long long)kAlign - 1)
                                                                                      / (long long)kAlign * (long long)kAlign)
                                                                                   : end - pos));
        const ssize_t r = ::pread(rd.get(), m_buf, ask, pos);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && direct && errno == EINVAL) {
            // Accepted at open, refused at the transfer: read through the
            // cache, which the fadvise above emptied.
            rd.reset(::open(proc, O_RDONLY | O_CLOEXEC | O_NOCTTY));
            if (!rd.valid()) {
                out.error = errno;
                return out;
            }
            ::posix_fadvise(rd.get(), 0, 0, POSIX_FADV_DONTNEED);
            direct = false;
            pos = std::max<long long>(pos, offset);
            continue;
        }
        if (r < 0) {
            out.error = errno;
            return out;
        }
        if (r == 0)
            break; // shorter than it should be: what is missing was not verified
        const long long skip = pos < offset ? offset - pos : 0;
        const std::size_t useful = std::size_t(std::min<long long>((long long)r, end - pos) - skip);
        unsigned char *data = m_buf + skip;
        if (hook)
            hook(pos + skip, data, useful);
        if (pass.random)
            digest.add(data, useful);
        else if (same && !pass.matches(data, useful, pos + skip - patternOrigin))
            same = false;
        out.bytesRead += qint64(useful);
        pos += r;
    }
    out.matches = out.bytesRead == length && (pass.random ? digest.take() == writtenDigest : same);
    return out;
}

} // namespace erasure
