#include "core/diskwipe/FillWriter.h"

#include "core/diskwipe/FillPlan.h"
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
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
            return errno == ESPIPE || errno == EINVAL ? 0 : errno;
        ::posix_fadvise(fd, previous, FillPlan::kChunk, POSIX_FADV_DONTNEED);
    }
    return 0;
}

} // namespace

FillWriter::FillWriter()
{
    m_zero = static_cast<char *>(std::calloc(1, FillPlan::kChunk));
}

FillWriter::~FillWriter()
{
    std::free(m_zero);
}

WriteOutcome FillWriter::writeRun(int fd, qint64 offset, const char *source, qint64 length, bool repeatSource,
                                  const CancelToken &cancel, const ChunkHook &hook, WriteOutcome out)
{
    qint64 done = 0;
    while (done < length) {
        if (cancel.isCancelled()) {
            out.end = WriteEnd::Cancelled;
            return out;
        }
        const qint64 chunk = std::min(length - done, FillPlan::kChunk);
        const qint64 chunkStart = offset + done;
        qint64 inChunk = 0;
        while (inChunk < chunk) {
            const char *from = repeatSource ? source + inChunk : source + done + inChunk;
            const ssize_t n = ::pwrite(fd, from, size_t(chunk - inChunk), chunkStart + inChunk);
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

WriteOutcome FillWriter::writeFillFile(int fd, const CancelToken &cancel, const ChunkHook &hook)
{
    WriteOutcome out;
    if (!m_zero) {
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
    unsigned char header[FillPlan::kHeaderSize];
    for (int i = 0; i < int(FillPlan::kHeaderSize); ++i)
        header[i] = static_cast<unsigned char>(value >> (8 * i));
    out = writeRun(fd, 0, reinterpret_cast<const char *>(header), FillPlan::kHeaderSize, false, cancel, {}, out);
    if (out.end != WriteEnd::Done)
        return finish(fd, out);
    out = writeRun(fd, FillPlan::kHeaderSize, m_zero, FillPlan::kFillBody, true, cancel, hook, out);
    return finish(fd, out);
}

WriteOutcome FillWriter::writeTail(int fd, qint64 bytes, const CancelToken &cancel, const ChunkHook &hook)
{
    WriteOutcome out;
    if (!m_zero) {
        out.end = WriteEnd::Failed;
        out.error = ENOMEM;
        return out;
    }
    const qint64 zeros = FillPlan::tailZeroBytes(bytes);
    out = writeRun(fd, 0, m_zero, zeros, true, cancel, hook, out);
    if (out.end == WriteEnd::Done && bytes > zeros) {
        char digits[FillPlan::kTailBlock];
        std::memset(digits, '0', sizeof digits);
        out = writeRun(fd, zeros, digits, bytes - zeros, false, cancel, hook, out);
    }
    return finish(fd, out);
}

} // namespace diskwipe
