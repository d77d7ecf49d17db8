#pragma once

#include "core/jobs/CancelToken.h"

#include <QtGlobal>

#include <functional>

// Writes the content of one fill file or tail file into an open descriptor,
// in 4 MiB chunks from one zero buffer, and forces it to the disk. Dirty pages
// are handed to the disk as the file grows, so the page cache never holds more
// than a few chunks of the fill and a full device shows at the write that
// meets it, not later.
namespace diskwipe {

enum class WriteEnd {
    Done,        // everything written and on the disk
    Cancelled,   // stopped on request between two chunks
    DeviceFull,  // the file system had no more room (ENOSPC, EDQUOT)
    Failed,      // an I/O error: what was meant to be overwritten may not be
};

struct WriteOutcome {
    WriteEnd end = WriteEnd::Done;
    qint64 written = 0; // bytes written into the file (and forced to disk unless Failed)
    int error = 0;
};

class FillWriter
{
public:
    FillWriter();
    ~FillWriter();
    FillWriter(const FillWriter &) = delete;
    FillWriter &operator=(const FillWriter &) = delete;

    bool isValid() const { return m_zero != nullptr; }

    // Called after every chunk with the bytes the file holds so far (tests).
    using ChunkHook = std::function<void(qint64 fileBytes)>;

    // An 8-byte header from the secure random generator (two 32-bit draws, the
    // first in the high half, stored little-endian), then 134,217,728 zeros.
    WriteOutcome writeFillFile(int fd, const CancelToken &cancel, const ChunkHook &hook = {});
    // bytes of tail: zeros for its whole 4000-byte blocks, then the rest of
    // it as the character '0'.
    WriteOutcome writeTail(int fd, qint64 bytes, const CancelToken &cancel, const ChunkHook &hook = {});

private:
    WriteOutcome writeRun(int fd, qint64 offset, const char *source, qint64 length, bool repeatSource,
                          const CancelToken &cancel, const ChunkHook &hook, WriteOutcome out);
    WriteOutcome finish(int fd, WriteOutcome out);

    char *m_zero = nullptr;
};

} // namespace diskwipe
