#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Certificate files on the disk: written whole or not at all, never through
// a link, and read back with a limit.
namespace ReportFile {

enum class Format { Json, Html, Pdf };

// The format a file name asks for by its extension (.json, .pdf, .html or
// .htm, any case); nothing for another name.
std::optional<Format> formatOfName(const QString &path);
// The format of a file's contents: a PDF starts with "%PDF-", a JSON
// document with "{"; anything else is taken for a page.
Format formatOfContents(const QByteArray &contents);

// Writes bytes to path atomically: a new file beside it, flushed and renamed
// over the name. A name that is a link or not a regular file is refused.
// False when it cannot; error receives why.
bool save(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// Writes all of bytes to fd and flushes them to the device: 0, or the errno
// of the write or flush that failed.
int writeAllAndSync(int fd, const QByteArray &bytes);

// The whole file, up to limit bytes; nothing (and why) when it cannot be
// read, is not a regular file or is larger.
std::optional<QByteArray> read(const QString &path, qint64 limit, QString *error = nullptr);

} // namespace ReportFile
