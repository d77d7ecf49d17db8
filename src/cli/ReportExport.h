#pragma once

#include <QString>

#include <optional>

// The erasure report of one recorded run written to a file, as `history
// export` and every run's --report write it.
namespace ReportExport {

enum class Format { Json, Html };

// The format a file name asks for by its extension (.json, .html or .htm, any
// case); nothing for another name.
std::optional<Format> formatOfName(const QString &path);

enum class Written {
    Ok,
    NoSuchRun,  // no run is recorded under the key
    Unreadable, // the history cannot be read
    NotWritten, // the file could not be written
};

// Writes the run recorded under key to path, in format or else the one its
// name asks for (else a page); error receives why not.
Written write(const QString &key, const QString &path, std::optional<Format> format, QString *error);

} // namespace ReportExport
