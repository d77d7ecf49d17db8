#include "core/traces/PngText.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace traces {

namespace {

bool readAt(int fd, void *buf, std::size_t n, qint64 offset)
{
    auto *p = static_cast<char *>(buf);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= std::size_t(got);
        offset += got;
    }
    return true;
}

// The file's first bytes, read at once: a thumbnail's text chunks come
// before its picture, so most files are read with one call; what lies past
// them is read where it is.
class Reader
{
public:
    static constexpr qint64 kHead = 4096;
    Reader(int fd, qint64 size) : m_fd(fd)
    {
        m_head.resize(qsizetype(std::min(size, kHead)));
        if (!readAt(fd, m_head.data(), std::size_t(m_head.size()), 0))
            m_head.clear();
    }
    bool read(void *buf, std::size_t n, qint64 offset) const
    {
        if (offset >= 0 && offset + qint64(n) <= m_head.size()) {
            std::memcpy(buf, m_head.constData() + offset, n);
            return true;
        }
        return readAt(m_fd, buf, n, offset);
    }

private:
    int m_fd;
    QByteArray m_head;
};

quint32 bigEndian(const unsigned char *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

std::optional<QByteArray> inflated(const QByteArray &data, qint64 limit)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    QByteArray out(int(limit), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const auto produced = qsizetype(z.total_out);
    inflateEnd(&z);
    // More than the limit, or a damaged stream: no value.
    if (rc != Z_STREAM_END)
        return std::nullopt;
    out.truncate(produced);
    return out;
}

// The value of a text chunk's data when its keyword is the one asked for.
std::optional<QByteArray> valueOf(const char type[4], const QByteArray &data, const QByteArray &keyword, qint64 limit)
{
    const qsizetype nul = data.indexOf('\0');
    if (nul < 0 || data.left(nul) != keyword)
        return std::nullopt;
    const QByteArray rest = data.mid(nul + 1);
    if (std::memcmp(type, "tEXt", 4) == 0)
        return rest;
    if (std::memcmp(type, "zTXt", 4) == 0) {
        if (rest.isEmpty() || rest.at(0) != 0)
            return std::nullopt;
        return inflated(rest.mid(1), limit);
    }
    // iTXt: compression flag, method, language tag, translated keyword, text.
    if (rest.size() < 2)
        return std::nullopt;
    const bool compressed = rest.at(0) != 0;
    if (compressed && rest.at(1) != 0)
        return std::nullopt;
    const qsizetype langEnd = rest.indexOf('\0', 2);
    if (langEnd < 0)
        return std::nullopt;
    const qsizetype translatedEnd = rest.indexOf('\0', langEnd + 1);
    if (translatedEnd < 0)
        return std::nullopt;
    const QByteArray text = rest.mid(translatedEnd + 1);
    return compressed ? inflated(text, limit) : std::optional<QByteArray>(text);
}

} // namespace

std::optional<QByteArray> pngText(int fd, const QByteArray &keyword, const PngTextLimits &limits)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limits.maxFileBytes)
        return std::nullopt;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const Reader in(fd, st.st_size);
    unsigned char head[8];
    if (!in.read(head, 8, 0) || std::memcmp(head, signature, 8) != 0)
        return std::nullopt;
    qint64 offset = 8;
    for (int chunk = 0; chunk < limits.maxChunks && offset + 12 <= st.st_size; ++chunk) {
        if (!in.read(head, 8, offset))
            return std::nullopt;
        const qint64 length = bigEndian(head);
        char type[4];
        std::memcpy(type, head + 4, 4);
        if (length > st.st_size - offset - 12)
            return std::nullopt;
        if (std::memcmp(type, "IEND", 4) == 0)
            return std::nullopt;
        const bool text = std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0
                          || std::memcmp(type, "iTXt", 4) == 0;
        if (text && length <= limits.maxTextBytes) {
            QByteArray data(qsizetype(length), '\0');
            if (!in.read(data.data(), std::size_t(length), offset + 8))
                return std::nullopt;
            if (std::optional<QByteArray> v = valueOf(type, data, keyword, limits.maxTextBytes))
                return v;
        }
        offset += 12 + length;
    }
    return std::nullopt;
}

} // namespace traces
