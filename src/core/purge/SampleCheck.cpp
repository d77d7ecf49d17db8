/*
 * Checks an erase by reading parts of the device before and after it. positions chooses the
 * ranges, take stores a digest and a uniform flag for each block, and check reads again and has
 * judge compare block by block. The SampleSet links the two halves, so take has to run before the
 * method and check after it. Both cut a sample into blocks the same way, which lets a block's
 * index find its old digest.
 */
#include "core/purge/SampleCheck.h"

#include <QCryptographicHash>

#include <cstring>

namespace purge {
namespace {

// Half of the SHA-256 is kept, so block i of a sample has its digest at byte i * 16.
QByteArray digest(const char *block, int length)
{
    return QCryptographicHash::hash(QByteArrayView(block, length), QCryptographicHash::Sha256).left(16);
}

// The block must hold at least one byte. The result is in *byte only when this returns true;
// otherwise it is just the first byte.
bool repeated(const char *block, int length, char *byte)
{
    *byte = block[0];
    for (int i = 1; i < length; ++i) {
        if (block[i] != block[0])
            return false;
    }
    return true;
}

// A sample's blocks against what the method promised; before may be null
// (a whole read-back's blocks between the samples).
void judge(const char *data, int length, uint64_t offset, const Sample *before, Promise promise, CheckResult &r)
{
    for (int at = 0, i = 0; at < length; at += SampleCheck::kBlock, ++i) {
        // The last block may be short: 10000 bytes are judged as 4096, 4096 and 1808.
        const int n = std::min(SampleCheck::kBlock, length - at);
        const char *block = data + at;
        ++r.blocksChecked;
        char byte = 0;
        const bool uniform = repeated(block, n, &byte);
        bool bad = false;
        // Changed promises no pattern, so only the comparison with the old digest can fail such a
        // block.
        switch (promise) {
        case Promise::Zeroes:
        case Promise::NoKeyMaterial: bad = !(uniform && byte == 0); break;
        // The cast matters where char is signed: the byte then reads as -1 and would never equal a
        // plain 0xff.
        case Promise::Ones: bad = !(uniform && byte == char(0xff)); break;
        case Promise::Changed: break;
        }
        if (bad)
            ++r.unexpectedBlocks;
        // What was one byte repeated cannot be told from an erase; anything
        // else must not read back as it was.
        bool old = false;
        if (before && i < before->uniform.size() && before->uniform[i] == 0)
            old = before->digests.mid(i * 16, 16) == digest(block, n);
        if (old)
            ++r.oldBlocks;
        if ((bad || old) && r.oldBlocks + r.unexpectedBlocks == 1)
            r.firstBadOffset = offset + uint64_t(at);
    }
}

} // namespace

// Offsets come out ascending and without overlap, which check relies on when it pairs the samples.
// A limit of 0 means the whole device.
QList<Sample> SampleCheck::positions(uint64_t size, bool whole, uint64_t limit)
{
    QList<Sample> out;
    const uint64_t end = limit > 0 ? std::min(limit, size) : size;
    if (end == 0)
        return out;
    const auto add = [&](uint64_t offset) {
        offset -= offset % kBlock;
        if (offset >= end)
            return;
        // A sample that would overlap the one before starts at its end instead. On 1.5 MiB the
        // closing sample is asked for at 0.5 MiB, moves to 1 MiB and is cut to the remaining 0.5
        // MiB.
        if (!out.isEmpty() && offset < out.last().offset + uint64_t(out.last().length))
            offset = out.last().offset + uint64_t(out.last().length);
        if (offset >= end)
            return;
        Sample s;
        s.offset = offset;
        s.length = int(std::min<uint64_t>(kSampleBytes, end - offset));
        out << s;
    };
    if (whole) {
        for (uint64_t at = 0; at < end; at += kSampleBytes)
            add(at);
        return out;
    }
    add(0);
    // A device of 2.5 GiB gets samples at 0, 1 GiB and 2 GiB, and the closing one 1 MiB before its
    // end.
    for (uint64_t at = kStride; at + kSampleBytes < end; at += kStride)
        add(at);
    if (end > uint64_t(kSampleBytes))
        add(end - kSampleBytes);
    return out;
}

// Fills its own copy of the list and hands it over only when every sample was read. After an error
// or a cancel, the set has no samples and read stays false.
SampleSet SampleCheck::take(platform::DeviceChannel &channel, QList<Sample> samples, const CancelToken &cancel,
                            const std::function<void(double)> &progress)
{
    SampleSet set;
    channel.flushBuffers();
    QByteArray buffer(kSampleBytes, '\0');
    for (int k = 0; k < samples.size(); ++k) {
        if (cancel.isCancelled()) {
            set.error = QStringLiteral("cancelled");
            return set;
        }
        Sample &s = samples[k];
        const int n = channel.readAt(s.offset, buffer.data(), s.length);
        // A negative count is a negated errno; a short one is a failure too, since the rest of the
        // buffer would hold stale bytes.
        if (n != s.length) {
            set.error = n < 0 ? QString::fromLocal8Bit(std::strerror(-n)) : QStringLiteral("short read");
            return set;
        }
        for (int at = 0; at < s.length; at += kBlock) {
            const int len = std::min(kBlock, s.length - at);
            char byte = 0;
            // One MiB adds 256 digests of 16 bytes and 256 flags, in block order.
            s.digests += digest(buffer.constData() + at, len);
            s.uniform += repeated(buffer.constData() + at, len, &byte) ? char(1) : char(0);
        }
        if (progress)
            progress(double(k + 1) / samples.size());
    }
    set.samples = samples;
    set.read = true;
    return set;
}

CheckResult SampleCheck::check(platform::DeviceChannel &channel, const SampleSet &before, Promise promise,
                               uint64_t size, bool whole, const std::function<void(double)> &progress)
{
    CheckResult r;
    channel.flushBuffers();
    const int64_t now = channel.size();
    // The verdict starts as Unreadable, so this early return needs to set only the error. A device
    // that has grown is accepted.
    if (now < 0 || uint64_t(now) < size) {
        r.error = now < 0 ? QString::fromLocal8Bit(std::strerror(int(-now))) : QStringLiteral("device shrank");
        return r;
    }
    r.blankBefore = true;
    for (const Sample &s : before.samples) {
        if (s.uniform.contains(char(0)))
            r.blankBefore = false;
    }
    QList<Sample> toRead = before.samples;
    if (whole) {
        // For NoKeyMaterial a whole read stops where the earlier samples ended, as the data beyond
        // that area is not promised to be zero.
        const uint64_t limit = before.samples.isEmpty() ? size
                                                        : before.samples.last().offset + before.samples.last().length;
        toRead = positions(size, true, promise == Promise::NoKeyMaterial ? limit : 0);
    }
    QByteArray buffer(kSampleBytes, '\0');
    int next = 0; // the sample of before that the block being read may match
    for (int k = 0; k < toRead.size(); ++k) {
        const Sample &s = toRead[k];
        const int n = channel.readAt(s.offset, buffer.data(), s.length);
        if (n != s.length) {
            r.error = n < 0 ? QString::fromLocal8Bit(std::strerror(-n)) : QStringLiteral("short read");
            r.verdict = Verdict::Unreadable;
            return r;
        }
        r.bytesRead += uint64_t(n);
        // Both lists ascend, so next only moves forward and one pass pairs them.
        while (next < before.samples.size() && before.samples[next].offset < s.offset)
            ++next;
        // Digests can be compared only when offset and length both match. Without a match judge
        // gets null and tests the pattern alone.
        const Sample *old = next < before.samples.size() && before.samples[next].offset == s.offset
                                    && before.samples[next].length == s.length
                                ? &before.samples[next]
                                : nullptr;
        judge(buffer.constData(), n, s.offset, old, promise, r);
        if (progress)
            progress(double(k + 1) / toRead.size());
    }
    r.verdict = r.oldBlocks == 0 && r.unexpectedBlocks == 0 ? Verdict::Passed : Verdict::Failed;
    return r;
}

} // namespace purge
