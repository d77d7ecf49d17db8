#pragma once

#include "core/erasure/EraserStandards.h"
#include "core/jobs/CancelToken.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <future>

#include <functional>

// Writes the content of one fill file or tail file into an open descriptor,
// in 4 MiB chunks, with the bytes of the pass (a pattern buffer filled once
// per pass, or the pass's random stream made on a second thread while the
// chunk before is written), and forces it to the disk. Whole blocks go past
// the page cache (O_DIRECT), as a dd oflag=direct would write them; what is
// left of a block, and everything on a file system that refuses the bypass
// or a device too full for a whole request, goes through the cache, whose
// dirty pages are handed to the disk as the file grows, so the cache never
// holds more than a few chunks of the fill and a full device shows at the
// write that meets it, not later.
namespace erasure {
class RandomStream;
}

namespace diskwipe {

enum class WriteEnd {
    Done,       // everything written and on the disk
    Cancelled,  // stopped on request between two chunks
    DeviceFull, // the file system had no more room (ENOSPC, EDQUOT)
    Failed,     // an I/O error: what was meant to be overwritten may not be
};

struct WriteOutcome {
    WriteEnd end = WriteEnd::Done;
    qint64 written = 0; // bytes written into the file (and forced to disk unless Failed)
    int error = 0;
    QByteArray header; // a fill file's 8-byte header as written
};

// What a pass writes into one file: its bytes, and for a random pass its
// stream and the file's nonce in it (the read-back makes them again).
struct PassSource {
    EraserStandards::Pass pass;
    const erasure::RandomStream *stream = nullptr;
    quint64 nonce = 0;
};

class FillWriter
{
public:
    FillWriter();
    ~FillWriter();
    FillWriter(const FillWriter &) = delete;
    FillWriter &operator=(const FillWriter &) = delete;

    static constexpr std::size_t kAlign = 4096; // what a write past the cache is aligned to

    bool isValid() const { return m_pattern != nullptr && m_random[0] != nullptr && m_random[1] != nullptr; }

    // Called after every chunk with the bytes the file holds so far (tests).
    using ChunkHook = std::function<void(qint64 fileBytes)>;

    // An 8-byte header from the secure random generator (two 32-bit draws, the
    // first in the high half, stored little-endian), then 134,217,728 bytes of
    // the pass, its pattern or stream counted from the first byte after the
    // header.
    WriteOutcome writeFillFile(int fd, const PassSource &pass, const CancelToken &cancel, const ChunkHook &hook = {});
    // bytes of tail: the pass's bytes for its whole 4000-byte blocks, then
    // the rest of it as the character '0'.
    WriteOutcome writeTail(int fd, qint64 bytes, const PassSource &pass, const CancelToken &cancel,
                           const ChunkHook &hook = {});

    // bytes of the pass and nothing else, for the last free blocks, which
    // only files of a block or so still get.
    WriteOutcome writeBlocks(int fd, qint64 bytes, const PassSource &pass, const CancelToken &cancel,
                             const ChunkHook &hook = {});

private:
    struct Source;
    // The bytes of a pass, counted from the file offset origin.
    Source passSource(const PassSource &pass, qint64 origin);
    WriteOutcome writeRun(int fd, qint64 offset, qint64 length, const Source &source, const CancelToken &cancel,
                          const ChunkHook &hook, WriteOutcome out);
    WriteOutcome finish(int fd, WriteOutcome out);
    // passBytes of the pass, then the character '0' up to bytes, on the disk.
    WriteOutcome writePassThenDigits(int fd, qint64 passBytes, qint64 bytes, const PassSource &pass,
                                     const CancelToken &cancel, const ChunkHook &hook);
    void usePattern(const EraserStandards::Pass &pass);
    WriteEnd writeAt(int fd, const char *p, qint64 n, qint64 pos, bool direct, WriteOutcome &out);

    char *m_pattern = nullptr; // a chunk and two blocks of the current pattern (aligned)
    EraserStandards::Pass m_patternPass;
    bool m_patternFilled = false;
    char *m_random[2] = {nullptr, nullptr}; // the random chunk written, and the next one being made
    std::future<bool> m_making;
    bool m_directOk = true;     // the file system took writes past the cache
    bool m_directOn = false;    // the descriptor being written has O_DIRECT set
    bool m_cachedWrite = false; // some of the chunk being written went through the cache
};

} // namespace diskwipe
