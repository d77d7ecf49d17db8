#pragma once

// Why part of a browser's data could not be measured or cleaned. Measuring
// and cleaning report it alike, so that a category left with data says why.
enum class BrowserProblem {
    None,
    InUse,            // a database locked by another process (the browser, a sync tool)
    PermissionDenied, // this user may not read, or may not change, a file or folder
    Link,             // the place is a symbolic link (or reached through one): left, never followed
    OtherFileSystem,  // a mount point inside the data: left alone
    Damaged,          // a file that is not what it should be (not a database, corrupt)
    Failed,           // anything else: an I/O error, a statement that failed
};

namespace BrowserProblems {

// The errno of a failed system call, as one of the above.
BrowserProblem fromErrno(int err);
// The first problem met wins; later ones do not replace it.
inline void note(BrowserProblem &into, BrowserProblem p)
{
    if (into == BrowserProblem::None)
        into = p;
}

} // namespace BrowserProblems
