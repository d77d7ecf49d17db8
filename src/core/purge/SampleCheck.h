#pragma once

#include "core/jobs/CancelToken.h"
#include "core/purge/PurgeMethod.h"
#include "platform/DeviceChannel.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

// The read-back that ends every purge: samples spread over the whole device
// (the first and the last MiB and one MiB at every GiB, or every block when
// asked), read past the page cache before the method and again after it, and
// compared with what the method promises. A device that answers "success"
// and reads back its old data fails here.
namespace purge {

struct Sample {
    uint64_t offset = 0;
    int length = 0;
    // Per 4 KiB block: the first 16 bytes of its SHA-256, and whether the
    // block was one byte repeated (which no comparison can tell from an erase).
    QByteArray digests;
    QByteArray uniform;
};

struct SampleSet {
    QList<Sample> samples;
    bool read = false;
    QString error;
};

enum class Verdict {
    Passed,
    Failed,     // old data or bytes other than promised read back: "校验失败"
    Unreadable, // the device could not be read (gone, I/O errors)
};

struct CheckResult {
    Verdict verdict = Verdict::Unreadable;
    uint64_t bytesRead = 0;
    uint64_t blocksChecked = 0;
    uint64_t oldBlocks = 0;        // blocks that still hold what they held before
    uint64_t unexpectedBlocks = 0; // blocks other than the promised pattern
    uint64_t firstBadOffset = 0;
    bool blankBefore = false; // nothing but repeated bytes before: no old data to tell apart
    QString error;
};

class SampleCheck
{
public:
    static constexpr int kSampleBytes = 1 << 20;
    static constexpr uint64_t kStride = uint64_t(1) << 30;
    static constexpr int kBlock = 4096;

    // Where the samples lie on a device of size bytes; every MiB when whole.
    // limit: only [0, limit) (the header area of a LUKS container).
    static QList<Sample> positions(uint64_t size, bool whole, uint64_t limit = 0);
    // Reads and digests the samples.
    static SampleSet take(platform::DeviceChannel &channel, QList<Sample> positions, const CancelToken &cancel = {},
                          const std::function<void(double)> &progress = {});
    // Reads the samples of before again and judges them by the promise.
    // When the read-back is whole, blocks outside before's samples are
    // judged only by a promise of a pattern.
    static CheckResult check(platform::DeviceChannel &channel, const SampleSet &before, Promise promise, uint64_t size,
                             bool whole, const std::function<void(double)> &progress = {});
};

} // namespace purge
