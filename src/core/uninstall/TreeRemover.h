#pragma once

// Removes one chosen path with this process's rights: a file or link by its
// name, a folder with everything in it, walked relative to directory
// descriptors. Nothing is followed through a link, nothing on another file
// system is entered, and a path whose identity differs from the one the user
// was shown is not touched.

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
    int error = 0;            // the errno behind the outcome
    qint64 entriesRemoved = 0;
    bool removed() const { return outcome == Outcome::Removed || outcome == Outcome::AlreadyGone; }
};

Result removeTree(const RemovablePath &target, const CancelToken &cancel = {});

} // namespace TreeRemover
