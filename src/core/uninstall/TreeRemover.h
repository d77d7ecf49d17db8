#pragma once

// Removes one chosen path with this process's rights: a file or link by its
// name, a folder with everything in it, walked relative to directory
// descriptors. Nothing is followed through a link, nothing on another file
// system is entered, and a path whose identity differs from the one the user
// was shown is not touched. The result says what went, what it freed on the
// disk and what stayed.

#include "core/jobs/CancelToken.h"
#include "core/uninstall/AMAppItem.h"

namespace TreeRemover {

enum class Outcome {
    Removed,          // the remover took it away
    AlreadyGone,      // nothing was at the path any more
    Replaced,         // something else now has the name: left alone
    PermissionDenied, // this process's rights do not allow it (what is left is intact or partly removed)
    MountPointInside, // it is, or holds, a mount point: that part was left alone
    ReadOnly,         // it lies on a read-only file system
    Failed,           // another error (see error)
    Cancelled,
};

struct Result {
    Outcome outcome = Outcome::Removed;
    int error = 0; // the errno behind the outcome
    qint64 entriesRemoved = 0;
    // The blocks given back: of every inode whose last name went, once.
    uint64_t bytesFreed = 0;
    // What stayed of a folder that could not go whole: the entries that
    // could not be removed themselves (not the folders that hold them),
    // the first kMaxStayedListed of stayedCount.
    QList<QByteArray> stayed;
    qint64 stayedCount = 0;
    bool removed() const { return outcome == Outcome::Removed || outcome == Outcome::AlreadyGone; }
};

constexpr int kMaxStayedListed = 20;

Result removeTree(const RemovablePath &target, const CancelToken &cancel = {});
// The same for the entry target.path names in the folder parentFd (which
// the caller opened as it trusts); the path is only reported.
Result removeTreeIn(int parentFd, const QByteArray &name, const RemovablePath &target, const CancelToken &cancel = {});

// Whether removing target would need more than this process's rights: a
// folder or file of another owner in a folder it may not change. Looks
// without changing anything; a guess that the removal itself confirms.
bool needsMoreRights(const RemovablePath &target);

} // namespace TreeRemover
