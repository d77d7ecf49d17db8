#pragma once

#include <QByteArray>

#include <optional>

// Reads one text value out of a PNG file without decoding the picture: only
// the chunk headers are read, and the text chunks (tEXt, zTXt, iTXt) whose
// keyword is asked for. Thumbnails keep the URI of the file they show in the
// text chunk "Thumb::URI".
namespace traces {

struct PngTextLimits {
    qint64 maxFileBytes = 64 << 20; // larger files are not read at all
    int maxChunks = 512;            // chunk headers read before giving up
    qint64 maxTextBytes = 64 << 10; // a text chunk's data, stored or inflated
};

// The value of the first text chunk named keyword in the PNG open at fd, in
// the bytes it holds (Latin-1 for tEXt and zTXt, UTF-8 for iTXt). Nothing
// when the file is no PNG, holds no such chunk within the limits, or the
// chunk is damaged.
std::optional<QByteArray> pngText(int fd, const QByteArray &keyword, const PngTextLimits &limits = {});

} // namespace traces
