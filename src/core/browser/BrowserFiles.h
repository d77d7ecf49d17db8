#pragma once

#include "core/browser/BrowserProblem.h"
#include "core/erasure/ScopedFd.h"

#include <QByteArray>
#include <QList>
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
// place, a link is removed as a link, never followed. A mount point is never
// entered, measured or erased: a place that is one, or that lies below one
// inside a profile's folder (see Scope), is reported as
// BrowserProblem::OtherFileSystem and left with all it holds.
namespace BrowserFiles {

// The folders one profile's data lies in, while it is open on this thread:
// its own folders (the profile folder, its cache folder) and the folder it
// shares with the browser's other profiles. Below the outermost of them that
// holds a place, nothing on another mount is reached: that folder may be a
// mount point of the user's layout (a cache folder on tmpfs), a profile
// folder inside the browser's profiles folder may not. A cleaning's batch
// gathers what it erases in a folder of its own made in the profile's own
// folder the names lie in, so that what an interrupted cleaning leaves behind
// (unfinished()) lies with the profile it came from and never with another's.
class Scope
{
public:
    struct Root {
        QByteArray path;
        bool own = true; // the profile's own folder, where its batch gathers what it erases
    };
    Scope(const QStringList &ownFolders, const QStringList &sharedFolders);
    explicit Scope(QList<Root> roots);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

    static const Scope *current();
    const QList<Root> &roots() const { return m_roots; }
    // The deepest of the folders that holds path (or is it); none when none does.
    const Root *rootOf(const QByteArray &path) const;
    // The outermost of them: below it nothing on another mount is reached.
    const Root *outermostOf(const QByteArray &path) const;

private:
    QList<Root> m_roots;
    const Scope *m_outer = nullptr;
};

// Opens the folder at an absolute path for listing, without following a link
// at any step, nor, inside an open Scope's folder, onto another mount.
// Invalid when it cannot be reached; problem says why, error the errno
// (ENOENT: nothing there, which is no problem; EXDEV: a mount point on the way).
ScopedFd openFolder(const QString &path, BrowserProblem *problem, int *error = nullptr);
// Whether name in the folder is the root of another mount (of another file
// system, or a bind mount of the same one): its content is not the folder's.
bool isMountPoint(int dirFd, const QByteArray &name);

struct Size {
    qint64 bytes = 0;
    qint64 files = 0;                              // files and links found, each once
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
// The folders a cleaning that was stopped halfway (the machine went down, the
// program was killed) left in a folder, holding what it had gathered to erase.
Listing unfinished(const QString &folder);

struct Removal {
    bool complete = true; // nothing of it remains
    qint64 files = 0;     // files overwritten and removed, links removed
    int error = 0;        // the first errno that stopped a part of it
    BrowserProblem problem = BrowserProblem::None;
    void add(const Removal &other);
};

// Erases a file or a folder with all it holds through the erase engine (the
// house standard's one random pass, flushed and read back from the device,
// then truncated, renamed and unlinked), so that a cleaned cookie or cache
// file is not left readable in the free blocks (on a copy-on-write file
// system or flash, the old blocks may still survive). A path that is itself a
// link is a place of the browser's that points elsewhere: it is reported and
// left. A missing path is complete.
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
// moves the names gathered under each of a profile's own folders into one
// folder of the cleaning's own there and erases that in one run of the erase
// engine (what cannot be moved, and what lies elsewhere, is erased where it
// is). A failure then belongs to every owner that added the name or the
// write: a flush that failed is never reported as cleaned.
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
    // run last added first, each for the owner that added it and inside the
    // Scope that was open then, before the names are erased; they may add
    // names and writes of their own.
    void later(std::function<BrowserProblem()> step);

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace BrowserFiles
