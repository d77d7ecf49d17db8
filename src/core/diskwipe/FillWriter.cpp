#include "core/diskwipe/FillWriter.h"

#include "core/diskwipe/FillPlan.h"
#include "core/erasure/RandomStream.h"
#include "platform/SecureRandom.h"

#include <cerrno>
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
    if (::sync_file_range(fd, chunkStart, chunkLength, SYNC_FILE_RANGE_WRITE) != 0)
        return errno == ESPIPE || errno == EINVAL ? 0 : errno;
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
    m_pattern = static_cast<char *>(std::malloc(std::size_t(FillPlan::kChunk) + 2));
    m_random = static_cast<char *>(std::malloc(std::size_t(FillPlan::kChunk)));
}

FillWriter::~FillWriter()
{
    std::free(m_pattern);
    std::free(m_random);
}

void FillWriter::usePattern(const EraserStandards::Pass &pass)
{
    if (m_patternFilled && m_patternPass == pass)
        return;
    pass.fill(reinterpret_cast<unsigned char *>(m_pattern), std::size_t(FillPlan::kChunk) + 2, 0);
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

WriteOutcome FillWriter::writeRun(int fd, qint64 offset, qint64 length, const Source &source, const CancelToken &cancel,
                                  const ChunkHook &hook, WriteOutcome out)
{
    qint64 done = 0;
    while (done < length) {
        if (cancel.isCancelled()) {
            out.end = WriteEnd::Cancelled;
            return out;
        }
        const qint64 chunk = std::min(length - done, FillPlan::kChunk);
        const qint64 chunkStart = offset + done;
        const char *base = nullptr;
        switch (source.kind) {
        case Source::Fixed: base = source.fixed + done; break;
        case Source::Pattern: base = m_pattern + (chunkStart - source.origin) % m_patternPass.patternLength; break;
        case Source::Random:
            // Made while the disk writes the chunk before: the fill's writes
            // go through the cache and out in the background.
            if (!source.stream
                || !source.stream->fill(reinterpret_cast<unsigned char *>(m_random), std::size_t(chunk), source.nonce,
                                        quint64(chunkStart - source.origin))) {
                out.error = EIO;
                out.end = WriteEnd::Failed;
                return out;
            }
            base = m_random;
            break;
        }
        qint64 inChunk = 0;
        while (inChunk < chunk) {
            const ssize_t n = ::pwrite(fd, base + inChunk, size_t(chunk - inChunk), chunkStart + inChunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                out.error = n < 0 ? errno : EIO;
                out.end = isFull(out.error) ? WriteEnd::DeviceFull : WriteEnd::Failed;
                return out;
            }
            inChunk += n;
            out.written += n;
        }
        done += chunk;
        if (const int e = pushToDisk(fd, chunkStart, chunk)) {
            out.error = e;
            out.end = isFull(e) ? WriteEnd::DeviceFull : WriteEnd::Failed;
            return out;
        }
        if (hook)
            hook(out.written);
    }
    return out;
}

WriteOutcome FillWriter::finish(int fd, WriteOutcome out)
{
    // What was written must be on the disk before the folder is removed, or
    // the blocks are freed again without ever having been overwritten. That
    // holds for a file cut short by a full device too.
    if (out.end == WriteEnd::Done || out.end == WriteEnd::DeviceFull) {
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
