#pragma once

#include <QtGlobal>

// How one pass of the free-space wipe divides the free size it measured into
// fill files and a tail file.
//
// The free size F is counted in fill units of 128,000,000 bytes; a pass with
// N = F div 128,000,000 units writes the fill files 1 to N - 1 (each an 8-byte
// random header and 134,217,728 zero bytes) and then the tail file number N.
// The tail covers whatever the fill files left of F, so the pass writes F
// bytes in all whatever N is; with only the remainder of the division as the
// tail, a volume below about 2.8 GB kept up to 128 MB of its free space
// untouched.
namespace diskwipe {

struct FillPlan {
    static constexpr qint64 kFillUnit = 128000000; // decimal, for the division only
    static constexpr qint64 kFillBody = 134217728; // 128 MiB of zeros after the header
    static constexpr qint64 kHeaderSize = 8;
    static constexpr qint64 kFillFileSize = kHeaderSize + kFillBody;
    static constexpr qint64 kChunk = 4194304;  // one write, and the unit of cancellation
    static constexpr qint64 kTailBlock = 4000; // the tail's zero blocks

    qint64 freeBytes = 0;  // F, as measured at the start of the run
    qint64 units = 0;      // N
    qint64 fillFiles = 0;  // N - 1, or 0 when N is below 2
    qint64 tailNumber = 0; // the tail file's number: N
    qint64 tailBytes = 0;  // what the fill files leave of F (never negative)

    // The plan for F bytes free. A negative F counts as 0.
    static FillPlan forFreeBytes(qint64 freeBytes);
    // The tail for what is still to write once the fill files wrote written bytes.
    qint64 tailAfter(qint64 written) const { return written >= freeBytes ? 0 : freeBytes - written; }
    // The tail's content at offset: zero for the whole 4000-byte blocks, the
    // character '0' for the tail of a block at its end.
    static qint64 tailZeroBytes(qint64 tailBytes) { return tailBytes / kTailBlock * kTailBlock; }
};

} // namespace diskwipe
