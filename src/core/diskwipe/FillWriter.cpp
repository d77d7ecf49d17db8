#include "core/diskwipe/FillWriter.h"

#include "core/diskwipe/FillPlan.h"
#include "core/erasure/DirectIo.h"
#include "core/erasure/RandomStream.h"
#include "platform/SecureRandom.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace diskwipe {

namespace {

bool isFull(int e)
{
    return e == ENOSPC || e == EDQUOT;
}

// Starts writeback of the chunk just written and waits for the one before,
// whose pages are then dropped: the fill never piles up gigabytes of dirty
// cache that the final fsync would have to push at once.
int pushToDisk(int fd, qint64 chunkStart, qint64 chunkLength)
{
    // ESPIPE and EINVAL do not count as write errors: the early flush is skipped, and the fsync in
    // finish still covers the data.
    if (::sync_file_range(fd, chunkStart, chunkLength, SYNC_FILE_RANGE_WRITE) != 0)
        return errno == ESPIPE || errno == EINVAL ? 0 : errno;
    // In a fill file the body's first chunk starts at 8, so previous is negative and there is
    // nothing to wait for; the second starts at 4194312 and waits for the one at 8. The last chunk
    // is left to the fsync.
    const qint64 previous = chunkStart - FillPlan::kChunk;
    if (previous >= 0) {
        if (::sync_file_range(fd, previous, FillPlan::kChunk,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
            != 0)
            return errno == ESPIPE || errno == EINVAL ? 0 : errno;
        ::posix_fadvise(fd, previous, FillPlan::kChunk, POSIX_FADV_DONTNEED);
    }
    return 0;
}

bool aligned(const char *p)
{
    return reinterpret_cast<std::uintptr_t>(p) % FillWriter::kAlign == 0;
}

char *alignedBuffer(std::size_t bytes)
{
    void *p = nullptr;
    return posix_memalign(&p, FillWriter::kAlign, bytes) == 0 ? static_cast<char *>(p) : nullptr;
}

} // namespace

// Where the bytes of one run of writes come from.
struct FillWriter::Source {
    enum Kind { Fixed, Pattern, Random } kind = Fixed;
    const char *fixed = nullptr;                   // Fixed: the bytes themselves
    qint64 origin = 0;                             // Pattern, Random: the file offset of its first byte
    const erasure::RandomStream *stream = nullptr; // Random
    quint64 nonce = 0;                             // Random: the file's part of the stream
};

FillWriter::FillWriter()
{
    m_pattern = alignedBuffer(std::size_t(FillPlan::kChunk) + 2 * kAlign);
    m_random[0] = alignedBuffer(std::size_t(FillPlan::kChunk));
    m_random[1] = alignedBuffer(std::size_t(FillPlan::kChunk));
}

FillWriter::~FillWriter()
{
    if (m_making.valid())
        m_making.wait();
    std::free(m_pattern);
    std::free(m_random[0]);
    std::free(m_random[1]);
}

// Filled once per pass with the pattern as it stands at the body's first
// byte, two blocks longer than a chunk: a block is one more than a multiple
// of three bytes, so the chunk that starts k blocks in holds the pattern k
// bytes on, at an aligned address.
void FillWriter::usePattern(const EraserStandards::Pass &pass)
{
    static_assert(kAlign % 3 == 1, "a block must move a three-byte pattern on by one byte");
    if (m_patternFilled && m_patternPass == pass)
        return;
    pass.fill(reinterpret_cast<unsigned char *>(m_pattern), std::size_t(FillPlan::kChunk) + 2 * kAlign, 0);
    m_patternPass = pass;
    m_patternFilled = true;
}

FillWriter::Source FillWriter::passSource(const PassSource &pass, qint64 origin)
{
    Source source;
    source.origin = origin;
    if (pass.pass.random) {
        source.kind = Source::Random;
        source.stream = pass.stream;
        source.nonce = pass.nonce;
    } else {
        usePattern(pass.pass);
        source.kind = Source::Pattern;
    }
    return source;
}

// Writes n bytes at pos, past the cache when direct and the file system
// takes it. A file system that refuses the bypass, and a device too full
// for a whole block, get the bytes through the cache instead, which fills
// the last free blocks as far as they go.
WriteEnd FillWriter::writeAt(int fd, const char *p, qint64 n, qint64 pos, bool direct, WriteOutcome &out)
{
    qint64 done = 0;
    while (done < n) {
        const bool bypass = direct && m_directOk;
        if (bypass != m_directOn) {
            if (erasure::setDirectIo(fd, bypass))
                m_directOn = bypass;
            else if (bypass) {
                m_directOk = false;
                continue;
            }
        }
        const ssize_t w = ::pwrite(fd, p + done, size_t(n - done), pos + done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && m_directOn && (errno == EINVAL || isFull(errno))) {
            // Refused at the transfer, or no room for a whole request: the
            // rest of the file goes through the cache.
            if (errno == EINVAL)
                m_directOk = false;
            direct = false;
            continue;
        }
        if (w <= 0) {
            out.error = w < 0 ? errno : EIO;
            return isFull(out.error) ? WriteEnd::DeviceFull : WriteEnd::Failed;
        }
        done += w;
        out.written += w;
        m_cachedWrite = m_cachedWrite || !m_directOn;
        // A short write past the cache leaves a piece no longer aligned.
        if (done < n && m_directOn)
            direct = false;
    }
    return WriteEnd::Done;
}

WriteOutcome FillWriter::writeRun(int fd, qint64 offset, qint64 length, const Source &source, const CancelToken &cancel,
                                  const ChunkHook &hook, WriteOutcome out)
{
    // A chunk starts on a block of the file where it can, so that it goes
    // past the page cache straight to the disk, as dd oflag=direct writes: a
    // chunk that starts inside a block runs only to the next block.
    auto chunkAt = [&](qint64 done) {
        const qint64 at = offset + done;
        qint64 chunk = std::min(length - done, FillPlan::kChunk);
        const qint64 block = qint64(kAlign);
        if (at % block != 0)
            chunk = std::min(chunk, block - at % block);
        return chunk;
    };
    // A random chunk is made on a second thread while the one before it is written.
    int current = 0;
    auto launchMaking = [&](qint64 done) {
        char *dst = m_random[1 - current];
        const qint64 chunk = chunkAt(done);
        const quint64 streamAt = quint64(offset + done - source.origin);
        const erasure::RandomStream *stream = source.stream;
        const quint64 nonce = source.nonce;
        m_making = std::async(std::launch::async, [dst, chunk, streamAt, stream, nonce] {
            return stream && stream->fill(reinterpret_cast<unsigned char *>(dst), std::size_t(chunk), nonce, streamAt);
        });
    };
    if (source.kind == Source::Random && length > 0) {
        current = 1;
        launchMaking(0);
    }
    auto stop = [&](WriteEnd end) {
        if (m_making.valid())
            m_making.wait();
        out.end = end;
        return out;
    };
    qint64 done = 0;
    while (done < length) {
        if (cancel.isCancelled())
            return stop(WriteEnd::Cancelled);
        const qint64 chunk = chunkAt(done);
        const qint64 chunkStart = offset + done;
        const char *base = nullptr;
        switch (source.kind) {
        case Source::Fixed: base = source.fixed + done; break;
        case Source::Pattern:
            base = m_pattern + kAlign * std::size_t((chunkStart - source.origin) % m_patternPass.patternLength);
            break;
        case Source::Random:
            if (!m_making.get()) {
                out.error = EIO;
                return stop(WriteEnd::Failed);
            }
            current = 1 - current;
            base = m_random[current];
            if (done + chunk < length)
                launchMaking(done + chunk);
            break;
        }
        // The whole blocks past the cache, what is left of a block through it.
        const bool direct = source.kind != Source::Fixed && chunkStart % qint64(kAlign) == 0 && aligned(base);
        const qint64 body = direct ? chunk / qint64(kAlign) * qint64(kAlign) : 0;
        m_cachedWrite = false;
        WriteEnd end = body > 0 ? writeAt(fd, base, body, chunkStart, true, out) : WriteEnd::Done;
        if (end == WriteEnd::Done && chunk > body)
            end = writeAt(fd, base + body, chunk - body, chunkStart + body, false, out);
        if (end != WriteEnd::Done)
            return stop(end);
        done += chunk;
        // What went through the cache is handed to the disk as the file grows.
        if (m_cachedWrite) {
            if (const int e = pushToDisk(fd, chunkStart, chunk)) {
                out.error = e;
                return stop(isFull(e) ? WriteEnd::DeviceFull : WriteEnd::Failed);
            }
        }
        if (hook)
            hook(out.written);
    }
    return stop(WriteEnd::Done);
}

WriteOutcome FillWriter::finish(int fd, WriteOutcome out)
{
    // What was written must be on the disk before the folder is removed, or
    // the blocks are freed again without ever having been overwritten. That
    // holds for a file cut short by a full device too.
    if (out.end == WriteEnd::Done || out.end == WriteEnd::DeviceFull) {
        // A successful sync leaves DeviceFull and its error as they were; a failed one replaces
        // them, since the data may not have reached the disk.
        if (::fsync(fd) != 0) {
            out.error = errno;
            out.end = isFull(out.error) ? WriteEnd::DeviceFull : WriteEnd::Failed;
        }
    }
    return out;
}

WriteOutcome FillWriter::writeFillFile(int fd, const PassSource &pass, const CancelToken &cancel, const ChunkHook &hook)
{
    WriteOutcome out;
    m_directOn = false; // a new descriptor
    if (!isValid()) {
        out.end = WriteEnd::Failed;
        out.error = ENOMEM;
        return out;
    }
    quint32 draws[2] = {0, 0};
    if (!platform::secureRandom(draws, sizeof draws)) {
        out.end = WriteEnd::Failed;
        out.error = EIO;
        return out;
    }
    const quint64 value = (quint64(draws[0]) << 32) | draws[1];
    char header[FillPlan::kHeaderSize];
    for (int i = 0; i < int(FillPlan::kHeaderSize); ++i)
        header[i] = static_cast<char>(value >> (8 * i));
    out.header = QByteArray(header, int(FillPlan::kHeaderSize));
    Source head;
    head.fixed = header;
    out = writeRun(fd, 0, FillPlan::kHeaderSize, head, cancel, {}, out);
    if (out.end != WriteEnd::Done)
        return finish(fd, out);
    const Source body = passSource(pass, FillPlan::kHeaderSize);
    out = writeRun(fd, FillPlan::kHeaderSize, FillPlan::kFillBody, body, cancel, hook, out);
    return finish(fd, out);
}

WriteOutcome FillWriter::writePassThenDigits(int fd, qint64 passBytes, qint64 bytes, const PassSource &pass,
                                             const CancelToken &cancel, const ChunkHook &hook)
{
    WriteOutcome out;
    m_directOn = false; // a new descriptor
    if (!isValid()) {
        out.end = WriteEnd::Failed;
        out.error = ENOMEM;
        return out;
    }
    const Source body = passSource(pass, 0);
    out = writeRun(fd, 0, passBytes, body, cancel, hook, out);
    if (out.end == WriteEnd::Done && bytes > passBytes) {
        char digits[FillPlan::kTailBlock];
        std::memset(digits, '0', sizeof digits);
        Source rest;
        rest.fixed = digits;
        out = writeRun(fd, passBytes, bytes - passBytes, rest, cancel, hook, out);
    }
    return finish(fd, out);
}

WriteOutcome FillWriter::writeTail(int fd, qint64 bytes, const PassSource &pass, const CancelToken &cancel,
                                   const ChunkHook &hook)
{
    return writePassThenDigits(fd, FillPlan::tailZeroBytes(bytes), bytes, pass, cancel, hook);
}

WriteOutcome FillWriter::writeBlocks(int fd, qint64 bytes, const PassSource &pass, const CancelToken &cancel,
                                     const ChunkHook &hook)
{
    return writePassThenDigits(fd, bytes, bytes, pass, cancel, hook);
}

} // namespace diskwipe
