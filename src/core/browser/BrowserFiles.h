#pragma once

#include "core/browser/BrowserProblem.h"
#include "core/erasure/ScopedFd.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Files and folders of a browser's data: measured and removed through the
// erase engine, relative to directory descriptors. A path is reached from "/"
// one name at a time without following a link, so a profile, cache or data
// folder that is itself a link (or lies behind one) is reported as
// BrowserProblem::Link and left, whatever it points to; the home given to the
// cleaner is taken as already resolved (see platform::BrowserPlaces). Below a
// place, a link is removed as a link, never followed, and nothing on another
// file system is entered.
namespace BrowserFiles {

// Opens the folder at an absolute path for listing, without following a link
// at any step. Invalid when it cannot be reached; problem says why, error the
// errno (ENOENT: nothing there, which is no problem).
ScopedFd openFolder(const QString &path, BrowserProblem *problem, int *error = nullptr);

struct Size {
    qint64 bytes = 0;
    BrowserProblem problem = BrowserProblem::None; // not None: some of it could not be read, bytes is a lower bound
};

// Bytes of a file, or of the files below a folder; 0 when the path is missing.
Size bytesOf(const QString &path);
// Whether something (a link included) is at the path, reached without
// following a link on the way.
bool exists(const QString &path);
// Bytes of names found inside a folder; a link among them measures 0 and is no problem.
Size bytesIn(const QString &folder, const QStringList &names);

struct Contents {
    bool exists = false;
    QByteArray bytes;
    BrowserProblem problem = BrowserProblem::None; // there but not read (a link, no right, larger than allowed)
};
// The content of a regular file, reached without following a link.
Contents read(const QString &path, qint64 maxBytes);

struct Listing {
    QStringList names; // sorted
    BrowserProblem problem = BrowserProblem::None;
};
// The names in a folder, not recursively; none (and no problem) when it is
// missing or the text is empty.
Listing entries(const QString &folder);

struct Removal {
    bool complete = true; // nothing of it remains
    qint64 files = 0;     // files overwritten and removed, links removed
    int error = 0;        // the first errno that stopped a part of it
    BrowserProblem problem = BrowserProblem::None;
    void add(const Removal &other);
};

// Erases a file or a folder with all it holds through the erase engine (the
// house standard's one random pass, read back, then truncated, renamed and
// unlinked), so that a
// cleaned cookie or cache file is not left readable in the free blocks (on a
// copy-on-write file system or flash, the old blocks may still survive). A
// path that is itself a link is a place of the browser's that points
// elsewhere: it is reported and left. A missing path is complete.
Removal remove(const QString &path);
// Erases names found inside a folder; a name that is a link loses only the
// link.
Removal removeIn(const QString &folder, const QStringList &names);

// The erasures and flushes of a whole cleaning, gathered so that each file
// system is flushed a few times in all instead of at every file and every
// database. While a batch is open on a thread, remove and removeIn there
// check what they would erase at once (a link, a folder that cannot be
// opened: reported then) and leave the erasing to the batch, and
// BrowserDatabase::clean leaves its flush to it. finish() first flushes every
// file system written in place, each once and checked, so that the rows a
// database no longer holds are on the disk before its journal goes; then it
// erases the names gathered in each folder in one run of the erase engine. A
// failure then belongs to every owner that added the name or the write: a
// flush that failed is never reported as cleaned.
class Batch
{
public:
    Batch();
    ~Batch(); // finishes what was not finished
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    // Who the next additions belong to (the caller's own numbering).
    void setOwner(int owner);
    // The problems of each owner that had one.
    QMap<int, BrowserProblem> finish();

    // The batch open on this thread, or none.
    static Batch *current();
    // For the removals and the databases: names to erase in an open folder
    // (the descriptor is duplicated), and a file or folder whose file system
    // was written in place.
    void addErase(int dirFd, const QByteArray &folderPath, const QList<QByteArray> &names);
    void addWritten(int fd);
    // A step that may run only once what was written in place is on the
    // disk (a database's vacuum, whose truncation frees blocks). The steps
    // run last added first, each for the owner that added it, before the
    // names are erased; they may add names and writes of their own.
    void later(std::function<BrowserProblem()> step);

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace BrowserFiles
