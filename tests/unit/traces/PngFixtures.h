#pragma once

#include <QByteArray>
#include <QList>

#include <zlib.h>

// PNG files put together chunk by chunk, as a thumbnailer writes them, for
// the tests of what reads their text chunks.
namespace PngFixtures {

inline QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray c;
    const quint32 n = quint32(data.size());
    c.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    const QByteArray body = QByteArray(type, 4) + data;
    c.append(body);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()));
    c.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return c;
}

inline QByteArray deflated(const QByteArray &data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
             uLong(data.size()));
    out.truncate(qsizetype(size));
    return out;
}

// A 1×1 PNG with the chunks given between its header and its end.
inline QByteArray png(const QList<QByteArray> &chunks)
{
    QByteArray p("\x89PNG\r\n\x1a\n", 8);
    p += chunk("IHDR", QByteArray("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
    for (const QByteArray &c : chunks)
        p += c;
    p += chunk("IEND", {});
    return p;
}

// A thumbnail keeping uri in Thumb::URI (left out when empty) and marker in a comment.
inline QByteArray thumbnail(const QByteArray &uri, const QByteArray &marker)
{
    QList<QByteArray> chunks;
    if (!uri.isEmpty())
        chunks << chunk("tEXt", QByteArray("Thumb::URI\0", 11) + uri);
    chunks << chunk("tEXt", QByteArray("Comment\0", 8) + marker);
    return png(chunks);
}

} // namespace PngFixtures
