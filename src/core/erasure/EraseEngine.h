#pragma once

// The erase engine: destroys the entries a user chose, and nothing else.
//
// Every entry is walked and erased relative to directory descriptors (openat
// with O_NOFOLLOW, unlinkat and renameat2 against the same descriptor), so a
// folder renamed or swapped for a link while the run goes on cannot lead the
// engine outside the chosen tree. An erase stays on the file system of each
// chosen entry: a mount point inside it is left alone. Only regular files are
// ever opened. Nothing someone else may still need is destroyed: a file that
// another program may be writing is left unwritten, and a file that other
// hard links reach loses only the chosen name. A result says what the engine
// itself did; it is never inferred from a later look at the path.

#include "core/erasure/EraserStandards.h"
#include "core/jobs/CancelToken.h"

#include <QByteArray>
#include <QList>

#include <functional>

namespace erasure {

// What happened to one chosen entry (a file, a link or a folder with all that
// it holds). Only Erased means the content is gone.
enum class EntryOutcome {
    Erased,           // every file under it was overwritten and removed by the engine, and nothing remains at its path
    Cancelled,        // the run was cancelled before the entry was finished
    Vanished,         // it was gone, or had been replaced by something else, before the engine overwrote it
    PermissionDenied, // the user's rights do not allow overwriting or removing it
    ReadOnlyFileSystem, // it lies on a file system mounted read-only
    NameTooLong,        // its path is longer than the system accepts
    NotRegularFile,     // a device, pipe or socket: never opened
    OtherNamesKept, // a file that other hard links outside the choice still reach: its name was removed, its content
                    // kept for them (otherNames says where they are)
    MountPointLeft, // a mount point inside it was left alone, so the folder itself remains
    Incomplete,     // some of what it holds could not be erased (see problems)
    WriteFailed,    // a write, flush or truncation failed (an I/O error, a full device)
    VerifyFailed, // read back after the last pass, the content was not what was written ("校验失败"); the file is kept
    MountPointEmptied, // a chosen folder that is a mount point: everything on it was erased, the mount point itself
                       // stays
    OpenForWriting, // another program holds it open for writing or mapped writable: its pages would come back; nothing
                    // was written
    LowerLayerKept, // on a stacking file system (overlayfs): the original lies in a lower layer, which no write through
                    // the mount reaches; left alone
    WriterUnknown,  // no check could rule out another program writing it (another user's file: only its owner may
                    // take the lease that tells); nothing was written
    FolderLeft,     // a chosen folder whose contents were all erased, but which itself could not be removed (error
                    // says why: EACCES, EPERM from its own parent folder)
    OverwrittenReplaced, // every pass reached the content, then the name was found taken by another file (an editor's
                         // save), gone (ENOENT) or the file moved elsewhere (ESTALE, an empty file stays there); what
                         // stands at the name now was never touched
};

// The names that still reach a file whose content was kept for them,
// looked for on its file system once the run is over.
struct OtherNames {
    QList<QByteArray> paths; // full paths, in the system's bytes
    int notFound = 0;        // names the look did not reach (folders it may not read, or its time ran out)
};

// One thing under an entry that was not erased, for the report.
struct EraseProblem {
    QByteArray path; // the full path as the walk saw it, in the system's bytes
    EntryOutcome outcome;
    int error = 0;         // the errno behind it, 0 when none
    OtherNames otherNames; // OtherNamesKept: where the content is still reached
};

struct EntryResult {
    QByteArray path; // the chosen entry, as given
    EntryOutcome outcome = EntryOutcome::Erased;
    int error = 0;               // the errno behind the outcome, 0 when none
    qint64 filesErased = 0;      // files (and links) the engine overwrote and removed under this entry
    qint64 bytesOverwritten = 0; // bytes of content overwritten (once per file, not per pass)
    qint64 bytesMeasured = 0;    // bytes of content the counting walk found under it before the first write
    qint64 bytesVerified = 0;    // bytes read back and found as written after the last pass
    qint64 filesDamaged = 0;     // files left in place partly overwritten (a cancel or a failure between passes)
    OtherNames otherNames;       // a chosen file kept for its other hard links (OtherNamesKept): where they are
    // Files erased although no check could rule out another writer
    // (EraseOptions::eraseWithUnconfirmedWriter).
    qint64 writersUnconfirmed = 0;
    // Folders whose immutable or append-only flag was cleared so that what
    // they hold could be erased (root only).
    qint64 flagsCleared = 0;
    QList<EraseProblem> problems; // the first problems met under a folder (bounded; the count below is exact)
    qint64 problemCount = 0;
};

struct EraseProgress {
    qint64 bytesDone = 0;  // bytes written so far, all passes counted
    qint64 bytesTotal = 0; // bytes the whole run will write: each file's size times the passes
    qint64 itemsDone = 0;  // files, links and folders finished (erased or given up), all entries counted
    // Files, links and folders the counting walk found before the first
    // write, the chosen entries included: known from the first report on.
    qint64 itemsTotal = 0;
    int entryIndex = 0; // the chosen entry being worked on, from 0
    int entryCount = 0;
    int pass = 0; // the pass of the current file, from 1; 0 between files
    int passes = 0;
    // The read-back after the last pass: what the run will read (each
    // file's size once, when verifying) and what it has read so far.
    qint64 bytesToRead = 0;
    qint64 bytesRead = 0;
    bool verifying = false; // the current file (or batch) is being read back
    QByteArray currentPath; // the file being overwritten, in the system's bytes
};

struct EraseOptions {
    // Every pass of the standard is written, in its order.
    EraserStandards::Standard standard = EraserStandards::Standard::hmgIs5();
    // After the last pass each file is read back past the page cache and
    // compared with what was written, before its name is removed.
    bool verify = true;
    // The per-entry lines in the system log for every file and folder
    // ("-------::", the unlock, "rm file sec/fail"); the shredder's own lines
    // are always written. Off for a single file erased on its own.
    bool runnerLog = true;
    // A file that no check can show to be free of other writers (another
    // user's file) is erased anyway; its result counts it in
    // writersUnconfirmed. Off: it is refused before anything is written
    // (WriterUnknown). A file another program is seen writing is never erased.
    bool eraseWithUnconfirmedWriter = false;
    // A chosen folder that is a mount point is emptied (the user chose what
    // is on it); off, a chosen entry that is a mount point of its own is
    // left untouched (MountPointLeft), as for a mount point inside a folder.
    bool emptyChosenMountPoints = true;
};

using ProgressCallback = std::function<void(const EraseProgress &)>;

// Makes room for the descriptors a batch of small files holds: raises the
// limit of open files to its maximum and grows the descriptor table to a
// batch's need at once. Growing it later, with other threads about, makes
// the kernel wait for a grace period (some 20 ms, a third of a small erase);
// while the process still has one thread it costs nothing. A program calls
// it first thing in main(); the engine grows the table itself otherwise.
void prepareDescriptors();

// Erases the entries (absolute paths in the system's bytes) one after the
// other, blocking; call it on a worker. progress is called on that worker:
// at every chosen entry, at every pass of a large file, at the end, and in
// between (a batch of small files) about every 50 ms, never once per file.
// A cancel takes effect within one chunk of a pass; the entries not finished
// then are reported Cancelled. Where a file kept its content for other hard
// links, the run ends by looking for them (a few seconds at most). Before
// returning, the file systems the run touched are flushed (syncfs), and only
// those.
QList<EntryResult> eraseEntries(const QList<QByteArray> &entries, const EraseOptions &options,
                                const CancelToken &cancel, const ProgressCallback &progress = {});

// The same erase for names in a folder the caller has already opened (a
// descriptor reached without following links): the folder is never looked up
// again by path, so nothing renamed or linked above it can move the erase
// elsewhere. A name with a slash, "." or ".." is refused. folderPath is only
// for the results' paths.
QList<EntryResult> eraseEntriesAt(int dirFd, const QByteArray &folderPath, const QList<QByteArray> &names,
                                  const EraseOptions &options, const CancelToken &cancel,
                                  const ProgressCallback &progress = {});

// What an erase of one name in an open folder would reach, measured by the
// same walk: regular files on the entry's own file system, links not
// followed, mount points not entered.
struct TreeMeasure {
    bool exists = false; // something (a file, link or folder) is at the name
    bool isLink = false;
    bool isFolder = false;
    qint64 files = 0;
    qint64 bytes = 0; // of the files whose content only this tree reaches
    int error = 0; // the first errno met at the name or below it (EXDEV: a mount point left out); 0 when all was read
};
TreeMeasure measureAt(int dirFd, const QByteArray &name, const QByteArray &shownPath, const CancelToken &cancel);
// For tests: called after each pass of a file is on the device, with the
// pass (from 1) and the descriptor the pass was written through, so a test
// can read what the device holds between passes.
void setAfterPassHook(std::function<void(int pass, int fd)> hook);
// For tests: sees every buffer the verification read back, before it is
// compared, and may change it (to make a mismatch).
void setReadBackHook(std::function<void(long long offset, unsigned char *data, std::size_t bytes)> hook);

// For tests: called for each small file of a batch once the batch's flush
// is done, with the file's descriptor and the errno its write-out ended with
// (0: on the device); what it returns is taken as that errno, so a test can
// make a write-out fail that the machine would not fail.
void setBatchFlushHook(std::function<int(int fd, int error)> hook);

// For tests of races: called on the worker once an entry has been listed and
// measured, before anything of it is written, with the entry's path. Tests
// swap files and folders there to make a race deterministic.
void setBeforeWriteHook(std::function<void(const QByteArray &entry)> hook);

} // namespace erasure
