// Pass writing: every pass of the standard over a file's data extents
// (O_DIRECT for the aligned body of a large file, through the cache for a
// batch's small files), the pattern buffers, the read-back after the last
// pass, and the passes over extended attribute values.

#include "core/erasure/EraseRun.h"

namespace erasure {
namespace engine {

std::size_t roundUpToBlock(qint64 n)
{
    return std::max<std::size_t>(kDirectAlign, (std::size_t(n) + kDirectAlign - 1) / kDirectAlign * kDirectAlign);
}

// The ranges within [from, to) that hold data, in pieces of at most chunk bytes.
// A hole reads as zeros and holds nothing; writing it would allocate it, and
// a sparse file of 1 GiB would fill a small volume before its tail was
// reached. A file system that cannot tell holes answers with one extent.
std::vector<Segment> dataSegments(int fd, qint64 from, qint64 to, qint64 chunk)
{
    std::vector<Segment> out;
    // Pages not yet written out (delayed allocation) count as data to
    // SEEK_DATA, so nothing needs flushing first.
    qint64 pos = from;
    while (pos < to) {
        qint64 start = pos, end = to;
        const off_t data = ::lseek(fd, off_t(pos), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole up to the end
        } else {
            start = qint64(data);
            const off_t hole = ::lseek(fd, data, SEEK_HOLE);
            if (hole >= 0)
                end = std::min(to, qint64(hole));
        }
        if (start >= to)
            break;
        for (qint64 o = start; o < end; o += chunk)
            out.push_back({o, std::min(chunk, end - o)});
        if (end <= pos)
            break;
        pos = end;
    }
    return out;
}

bool Run::writeChunk(FileItem &item, const unsigned char *buf, std::size_t n, long long offset, int pass)
{
    std::size_t done = 0;
    while (done < n) {
        const long long pos = offset + (long long)done;
        const std::size_t left = n - done;
        const bool aligned = (pos % (long long)kDirectAlign) == 0 && (done % kDirectAlign) == 0;
        const std::size_t body = aligned ? (left / kDirectAlign) * kDirectAlign : 0;
        const bool direct = item.directOk && !item.buffered && body > 0;
        const std::size_t part = direct ? body : left;
        if (item.directOn != direct) {
            if (!setDirectIo(item.fd.get(), direct)) {
                if (direct) {
                    // The file system refuses the cache bypass (tmpfs, some
                    // FUSE mounts); the per-pass fadvise still drops the pages.
                    item.directOk = false;
                    continue;
                }
            } else {
                item.directOn = direct;
            }
        }
        const ssize_t w = ::pwrite(item.fd.get(), buf + done, part, pos);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && direct && errno == EINVAL) {
            // The file system accepted the flag but not the transfer.
            item.directOk = false;
            continue;
        }
        if (w <= 0) {
            item.error = w < 0 ? errno : EIO;
            return false;
        }
        item.written = true;
        notifyWrite(pass, pos, buf + done, std::size_t(w), direct);
        done += std::size_t(w);
        if (item.buffered)
            item.passBytes += w; // counted by the batch, off the writing threads
        else
            m_state.bytesDone += w;
    }
    if (!item.buffered)
        report(false);
    return true;
}

// A file whose blocks cover its size has no holes: the whole of it, without
// asking for its extents.
std::vector<Segment> Run::wholeOrData(const FileItem &item, qint64 chunk)
{
    const qint64 length = item.node.size;
    if (item.node.allocated < length)
        return dataSegments(item.fd.get(), 0, length, chunk);
    std::vector<Segment> out;
    for (qint64 o = 0; o < length; o += chunk)
        out.push_back({o, std::min(chunk, length - o)});
    return out;
}

// One pass over a small file from one buffer; the caller flushes. Only the
// extents that hold data are written.
// pattern: a fixed pass's bytes from the file's start, at least bufBytes,
// filled once for the batch; buf takes a random pass's bytes.
bool Run::writePass(FileItem &item, int pass, unsigned char *buf, std::size_t bufBytes, const unsigned char *pattern)
{
    const qint64 length = item.node.size;
    if (length <= 0)
        return true;
    const std::size_t n = std::size_t(length);
    if (n > bufBytes) {
        item.error = ENOMEM;
        return false;
    }
    const EraserStandards::Pass &p = passAt(pass);
    const unsigned char *src = p.random ? buf : pattern;
    if (!src) {
        item.error = ENOMEM;
        return false;
    }
    if (p.random && !streamOf(pass).fill(buf, n, item.nonce, 0)) {
        item.error = EIO;
        return false;
    }
    if (item.segments.empty())
        item.segments = wholeOrData(item, length);
    const bool keep = verifying(pass);
    for (const Segment &s : item.segments) {
        if (!writeChunk(item, src + s.offset, std::size_t(s.length), s.offset, pass))
            return false;
        if (keep)
            item.lastPass.push_back({s.offset, s.length});
    }
    return true;
}

// The last pass, as the device now holds it, against what it wrote. A file
// that reads back otherwise keeps its name: it is not known to be erased.
void Run::verify(FileItem &item, ReadBack &readBack)
{
    const ReadBackResult r = readBack.check(item.fd.get(), item.lastPass,
                                            Expected::of(passAt(m_passes), &streamOf(m_passes), item.nonce),
                                            item.fetched.get());
    item.fetched.reset();
    if (r.matches) {
        item.verified += r.bytesRead;
        return;
    }
    Log::write(QStringLiteral("校验失败"));
    item.failed = true;
    item.outcome = EntryOutcome::VerifyFailed;
    item.error = r.error;
}

const unsigned char *Run::patternBuffer(const EraserStandards::Pass &pass, long long offset, std::size_t bytes)
{
    static_assert(kDirectAlign % 3 == 1, "a block must move a three-byte pattern on by one byte");
    const std::size_t phase = std::size_t(offset % pass.patternLength);
    const std::size_t need = bytes + 2 * kDirectAlign;
    if (m_patternBytes < need || !(m_patternIn == pass)) {
        if (!m_patternBuf.reserve(need)) {
            m_patternBytes = 0;
            return nullptr;
        }
        pass.fill(m_patternBuf.data, m_patternBuf.size, 0);
        m_patternIn = pass;
        m_patternBytes = m_patternBuf.size;
    }
    return m_patternBuf.data + phase * kDirectAlign;
}

// Every pass over the file's data extents, flushed pass by pass, then the
// last pass read back.
void Run::overwriteLarge(FileItem &item)
{
    const qint64 length = item.node.size;
    const std::size_t chunk = length >= qint64(kShredChunkBytes) ? kShredChunkBytes
                                                                 : roundUpToBlock(std::max<qint64>(length, 1));
    overwriteSegments(item, wholeOrData(item, qint64(chunk)), chunk);
    if (!item.failed)
        coverGrowth(item);
    if (!item.failed && m_options.verify) {
        // A large file's read-back shows as it goes, as part of its last pass.
        m_state.pass = m_passes;
        m_state.verifying = true;
        report(true);
        m_readBack.setProgress([this](qint64 bytes) {
            m_state.bytesRead += bytes;
            report(false);
        });
        verify(item, m_readBack);
        m_readBack.setProgress({});
        m_state.verifying = false;
    }
}

// A writer that appended while the passes ran left bytes they never
// reached: the passes go over what was added, until the size holds still.
void Run::coverGrowth(FileItem &item)
{
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds && !item.failed; ++round) {
        struct stat st;
        if (::fstat(item.fd.get(), &st) != 0) {
            item.failed = true;
            item.outcome = EntryOutcome::WriteFailed;
            item.error = errno;
            return;
        }
        const qint64 covered = item.node.size;
        if (qint64(st.st_size) <= covered)
            return;
        const qint64 added = qint64(st.st_size) - covered;
        const std::size_t chunk = added >= qint64(kShredChunkBytes) ? kShredChunkBytes : roundUpToBlock(added);
        m_state.bytesTotal += added * m_passes;
        m_state.bytesToRead += m_options.verify ? added : 0;
        overwriteSegments(item, dataSegments(item.fd.get(), covered, qint64(st.st_size), qint64(chunk)), chunk);
        item.node.size = qint64(st.st_size);
    }
    if (!item.failed) {
        struct stat st;
        if (::fstat(item.fd.get(), &st) == 0 && qint64(st.st_size) > item.node.size) {
            // Still growing: another program keeps writing it.
            item.failed = true;
            item.outcome = EntryOutcome::Incomplete;
            item.error = EBUSY;
        }
    }
}

// Every pass of the standard over the pieces. While one random piece is
// written, the next one (of this pass or of the next random pass) is made
// on a second thread into the other buffer; a fixed pass writes from its
// pattern buffer, filled once.
void Run::overwriteSegments(FileItem &item, const std::vector<Segment> &segments, std::size_t chunk)
{
    const qint64 chunksPerPass = qint64(segments.size());
    if (chunksPerPass == 0)
        return;
    std::vector<int> randomPasses;
    for (int pass = 1; pass <= m_passes; ++pass) {
        if (passAt(pass).random)
            randomPasses.push_back(pass);
    }
    const qint64 randomChunks = chunksPerPass * qint64(randomPasses.size());
    if ((randomChunks > 0 && !m_buf[0].reserve(chunk)) || (randomChunks > 1 && !m_buf[1].reserve(chunk))) {
        item.failed = true;
        item.outcome = EntryOutcome::WriteFailed;
        item.error = ENOMEM;
        return;
    }
    auto bufferOf = [this](qint64 r) { return m_buf[r % 2].data; };
    std::future<bool> making;
    // The random piece r: the piece r % chunksPerPass of the random pass r / chunksPerPass.
    auto launchFill = [&](qint64 r) {
        unsigned char *dst = bufferOf(r);
        const Segment seg = segments[std::size_t(r % chunksPerPass)];
        const RandomStream *stream = &streamOf(randomPasses[std::size_t(r / chunksPerPass)]);
        const quint64 nonce = item.nonce;
        making = std::async(std::launch::async, [dst, seg, stream, nonce] {
            return stream->fill(dst, std::size_t(seg.length), nonce, quint64(seg.offset));
        });
    };
    auto fail = [&](EntryOutcome outcome, int err) {
        if (making.valid())
            making.wait();
        item.failed = true;
        item.outcome = outcome;
        item.error = err;
    };

    if (randomChunks > 0)
        launchFill(0);
    qint64 r = 0; // index of the random piece about to be written
    for (int pass = 1; pass <= m_passes; ++pass) {
        m_state.pass = pass;
        report(true);
        const EraserStandards::Pass &p = passAt(pass);
        for (qint64 c = 0; c < chunksPerPass; ++c) {
            if (cancelled()) {
                fail(EntryOutcome::Cancelled, 0);
                return;
            }
            const Segment &seg = segments[std::size_t(c)];
            const unsigned char *src;
            if (!p.random) {
                src = patternBuffer(p, seg.offset, chunk);
                if (!src) {
                    fail(EntryOutcome::WriteFailed, ENOMEM);
                    return;
                }
            } else {
                if (!making.get()) {
                    fail(EntryOutcome::WriteFailed, EIO);
                    return;
                }
                src = bufferOf(r);
                // The other buffer's piece was written before this point.
                if (r + 1 < randomChunks)
                    launchFill(r + 1);
                ++r;
            }
            if (!writeChunk(item, src, std::size_t(seg.length), (long long)seg.offset, pass)) {
                fail(EntryOutcome::WriteFailed, item.error);
                return;
            }
        }
        if (::fsync(item.fd.get()) != 0) {
            fail(EntryOutcome::WriteFailed, errno);
            return;
        }
        posix_fadvise(item.fd.get(), 0, 0, POSIX_FADV_DONTNEED);
        afterPass(pass, item.fd.get());
    }
    if (making.valid())
        making.wait();
    if (m_options.verify) {
        for (const Segment &seg : segments)
            item.lastPass.push_back({seg.offset, seg.length});
    }
}

// Removing an extended attribute frees its place (a block of its own, or
// the inode's spare room) with the value still in it: every value is first
// overwritten in place with each pass's pattern, of the same length, and
// flushed. Attributes the kernel keeps for itself (security labels, access
// lists) cannot be rewritten freely and hold no user data.
bool Run::overwriteAttributes(FileItem &item)
{
    const int fd = item.fd.get();
    ssize_t len = flistxattr(fd, nullptr, 0);
    if (len < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        return true;
    if (len <= 0) {
        item.error = len < 0 ? errno : 0;
        item.noAttributes = len == 0;
        return len == 0;
    }
    std::vector<char> names(std::size_t(len) + 1, '\0');
    len = flistxattr(fd, names.data(), names.size() - 1);
    if (len < 0) {
        item.error = errno;
        return false;
    }
    std::vector<std::pair<const char *, std::size_t>> values;
    for (ssize_t i = 0; i < len; i += ssize_t(std::strlen(names.data() + i)) + 1) {
        const char *name = names.data() + i;
        if (std::strncmp(name, "user.", 5) != 0 && std::strncmp(name, "trusted.", 8) != 0)
            continue;
        const ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size > 0)
            values.emplace_back(name, std::size_t(size));
    }
    if (values.empty())
        return true;
    std::vector<unsigned char> pattern;
    for (int pass = 1; pass <= m_passes; ++pass) {
        for (const auto &[name, size] : values) {
            pattern.resize(size);
            if (pass == 1)
                std::memset(pattern.data(), 0, size);
            else if (!platform::secureRandom(pattern.data(), size)) {
                item.error = EIO;
                return false;
            }
            if (fsetxattr(fd, name, pattern.data(), size, XATTR_REPLACE) != 0) {
                item.error = errno;
                return false;
            }
        }
        // The attribute blocks belong to the file system's metadata, which
        // only a flush of the whole file system writes out before they are
        // freed.
        if (::syncfs(fd) != 0) {
            item.error = errno;
            return false;
        }
    }
    return true;
}

} // namespace engine
} // namespace erasure
