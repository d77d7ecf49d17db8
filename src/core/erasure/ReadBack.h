#pragma once

#include "core/erasure/EraserStandards.h"
#include "core/erasure/RandomStream.h"
#include "core/erasure/ScopedFd.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <vector>

// Verification after the last pass: reads back what a file holds on the
// device, past the page cache, and compares it with what the last pass wrote.
// A fixed pass is compared with its pattern; a random pass with its stream,
// made again from the pass's key (RandomStream). Nothing is hashed: one read
// of the data, compared as it comes in.
namespace erasure {

// What a file's bytes must be after a pass: the pass's pattern, its random
// stream for one nonce, or given bytes (a fill file's header), each counted
// from a file offset (origin).
struct Expected {
    EraserStandards::Pass pass;
    const RandomStream *stream = nullptr; // a random pass: its stream
    quint64 nonce = 0;
    long long origin = 0;
    QByteArray bytes; // not empty: exactly these, from origin

    static Expected of(const EraserStandards::Pass &pass, const RandomStream *stream, quint64 nonce,
                       long long origin = 0)
    {
        return {pass, stream, nonce, origin, {}};
    }
    static Expected literal(const QByteArray &bytes, long long origin) { return {{}, nullptr, 0, origin, bytes}; }
    // True when the n bytes at file offset hold what is expected there;
    // data may be changed on the way.
    bool holds(unsigned char *data, std::size_t n, long long offset) const;
};

struct ReadBackResult {
    bool matches = false;
    qint64 bytesRead = 0;
    int error = 0; // errno when the data could not be read back at all
};

class ReadBack
{
public:
    ReadBack();
    ~ReadBack();
    ReadBack(const ReadBack &) = delete;
    ReadBack &operator=(const ReadBack &) = delete;

    struct Range {
        long long offset = 0;
        qint64 length = 0;
    };

    // Reads the ranges of the file behind fd (any open descriptor of it; it
    // is opened anew for reading), in order, and compares them with what is
    // expected. The data written must be on the device already (fsync), or
    // the reading would see nothing new. Large ranges are read past the
    // cache in aligned pieces, two in flight while a third is compared.
    // fetchedFd, when given, is what fetch() returned for the file: it is
    // read through the cache, which holds only what came from the device.
    ReadBackResult check(int fd, const std::vector<Range> &ranges, const Expected &expected, int fetchedFd = -1);
    ReadBackResult check(int fd, long long offset, qint64 length, const Expected &expected)
    {
        return check(fd, std::vector<Range>{{offset, length}}, expected);
    }

    // For many small files, whose direct reads would each wait for the
    // device in turn: after the flush and once the caller has dropped the
    // file's pages, opens it anew for reading, makes sure no page of it is
    // cached any more, and has the kernel start reading it in from the
    // device, so that the reads of a whole batch are under way together.
    // An invalid descriptor when no page-free state can be made sure (the
    // check then reads past the cache, as without it). readable, when valid,
    // is a descriptor of the same file open for reading, taken instead of
    // opening one.
    static ScopedFd fetch(int fd, qint64 length, ScopedFd readable = ScopedFd());

    // Called with the bytes of every piece once it is compared, on the
    // checking thread, so a long read-back shows as progress.
    void setProgress(std::function<void(qint64 bytes)> progress) { m_progress = std::move(progress); }

    // For tests: sees (and may change) every buffer read back before it is compared.
    using Hook = std::function<void(long long offset, unsigned char *data, std::size_t bytes)>;
    static void setHook(Hook hook);

    // The pieces in flight and the one compared.
    static constexpr int kBuffers = 3;

private:
    bool reserve(std::size_t bytes);
    unsigned char *m_buf = nullptr;
    std::size_t m_size = 0; // of each of the kBuffers pieces
    std::function<void(qint64)> m_progress;
};

} // namespace erasure
