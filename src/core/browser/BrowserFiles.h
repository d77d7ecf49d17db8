#pragma once

#include <QString>
#include <QStringList>

// Files and folders of a browser's data: measured and removed relative to
// directory descriptors. Nothing is followed below the given path (a link is
// measured and removed as the link itself) and a removal never enters another
// file system mounted inside a folder.
namespace BrowserFiles {

// Bytes of a file, or of everything below a folder that is not a folder; 0
// when the path is missing.
qint64 bytesOf(const QString &path);
bool exists(const QString &path);
// The names in a folder, not recursively; none when it is missing or empty text.
QStringList entries(const QString &folder);

struct Removal {
    bool complete = true; // nothing of it remains
    qint64 files = 0;     // files overwritten and removed
    int error = 0;        // the first errno that stopped a part of it
};

// Removes a file or a folder with all it holds, first clearing its immutable
// and append-only flags. Each regular file's content is overwritten once with
// zeros and flushed before its name goes, so a cleaned cookie or cache file is
// not left readable in the free blocks of the file system (on a copy-on-write
// file system or flash, the old blocks may still survive). A missing path is
// complete.
Removal remove(const QString &path);

} // namespace BrowserFiles
