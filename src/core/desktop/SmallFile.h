#pragma once

// Reads a description file that others wrote (a desktop entry, metadata.json,
// Info.plist, metainfo): only a regular file, and only up to a limit, so a
// pipe or a device under a plausible name cannot stall a scan and a huge file
// cannot fill the memory.

#include <QByteArray>
#include <QString>

#include <optional>

namespace SmallFile {

constexpr qint64 kDefaultLimit = 1024 * 1024;

// Nothing when the path is not a regular file (after links), cannot be read,
// or is larger than limit.
std::optional<QByteArray> read(const QByteArray &path, qint64 limit = kDefaultLimit);
inline std::optional<QByteArray> read(const QString &path, qint64 limit = kDefaultLimit)
{
    return read(path.toLocal8Bit(), limit);
}
// What an open file holds, size bytes from its start (fewer when it ends
// sooner); for callers that check the file's descriptor themselves first.
// Nothing when a read fails.
std::optional<QByteArray> readOpen(int fd, qint64 size);

} // namespace SmallFile
