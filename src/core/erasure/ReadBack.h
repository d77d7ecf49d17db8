#pragma once

#include "core/erasure/EraserStandards.h"
#include "core/erasure/ScopedFd.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <vector>

// Verification after the last pass: reads back what a file holds on the
// device, past the page cache, and compares it with what the last pass wrote.
// A fixed pass is compared byte by byte with its pattern; a random pass by
// the SHA-256 of the stream written against that of the stream read. One
// read of the data, nothing more.
namespace erasure {

// The SHA-256 of a stream of buffers, fed in file order.
class StreamDigest
{
public:
    StreamDigest();
    ~StreamDigest();
    StreamDigest(const StreamDigest &) = delete;
    StreamDigest &operator=(const StreamDigest &) = delete;
    void add(const void *data, std::size_t bytes);
    // The digest of everything added; the digest starts anew afterwards.
    QByteArray take();

private:
    void *m_ctx = nullptr;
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
    // is opened anew for reading), in order. For a fixed pass the pattern's
    // phase is counted from patternOrigin; for a random pass the digest of
    // all that was read must equal writtenDigest. The data written must be on
    // the device already (fsync), or the reading would see nothing new.
    // fetchedFd, when given, is what fetch() returned for the file: it is
    // read through the cache, which holds only what came from the device.
    ReadBackResult check(int fd, const std::vector<Range> &ranges, const EraserStandards::Pass &pass,
                         long long patternOrigin, const QByteArray &writtenDigest, int fetchedFd = -1);
    ReadBackResult check(int fd, long long offset, qint64 length, const EraserStandards::Pass &pass,
                         long long patternOrigin, const QByteArray &writtenDigest)
    {
        return check(fd, std::vector<Range>{{offset, length}}, pass, patternOrigin, writtenDigest);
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

    // For tests: sees (and may change) every buffer read back before it is compared.
    using Hook = std::function<void(long long offset, unsigned char *data, std::size_t bytes)>;
    static void setHook(Hook hook);

private:
    bool reserve(std::size_t bytes);
    unsigned char *m_buf = nullptr;
    std::size_t m_size = 0;
};

} // namespace erasure
