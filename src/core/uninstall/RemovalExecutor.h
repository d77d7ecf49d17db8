#pragma once

// Removes the items of one confirmed uninstall, one after the other: package
// applications through the package manager, Flatpaks through flatpak, files
// with the user's own rights first. What the user's rights cannot remove
// goes, after all the rest, to one privileged helper run through polkit, so
// the password is asked at most once per run. An outcome says whether the
// item is really gone.
//
// Threads: run() blocks; call it on a worker. progress is called on that
// worker once per finished item.

#include "core/jobs/CancelToken.h"
#include "core/uninstall/AMAppItem.h"

#include <functional>

enum class RemovalOutcome {
    Removed,             // gone, removed by this run
    AlreadyGone,         // it was no longer there
    Replaced,            // something else had taken its name: left alone
    PermissionDenied,    // neither the user's rights nor the administrator's removed it
    AuthorizationFailed, // it needed the administrator, and no administrator right was given
    PackageManagerFailed,// the package manager refused (another package depends on it, a lock, ...)
    MountPointLeft,      // a mount point in it was left alone
    ReadOnly,            // it lies on a read-only file system
    Failed,              // another error
    Cancelled,
};

struct ItemRemoval {
    AMAppItem item;
    RemovalOutcome outcome = RemovalOutcome::Failed;
    int error = 0;
    QString detail;          // the package manager's own words, when it refused
    uint64_t bytesFreed = 0; // the item's size when it is gone, else 0
    bool succeeded() const { return outcome == RemovalOutcome::Removed || outcome == RemovalOutcome::AlreadyGone; }
};

struct RemovalProgress {
    int done = 0;
    int total = 0;
    int percent = 0;   // done * 100 / total, truncated
    QString path;      // the finished item's path, for the path label
};

struct RemovalSummary {
    QList<ItemRemoval> items;
    int failedCount() const;
    uint64_t bytesFreed() const;
};

class RemovalExecutor
{
public:
    struct Options {
        // Our own program that removes as administrator ("dravoni-cli
        // uninstall-helper"); pkexec starts it. Empty: no administrator step.
        QString privilegedHelper;
    };

    explicit RemovalExecutor(Options options = {defaultHelperProgram()});

    RemovalSummary run(const QList<AMAppItem> &items, const CancelToken &cancel = {},
                       const std::function<void(const RemovalProgress &, const ItemRemoval &)> &progress = {});

    // dravoni-cli next to the running program, or the installed one.
    static QString defaultHelperProgram();

    // The helper's side, run as administrator: reads requests ("package
    // NAME", "path HEX-PATH DEVICE INODE", one a line), removes each with the
    // same rules, and answers "ok N" or "fail N ERRNO" a line each.
    static QByteArray runPrivilegedRequests(const QByteArray &requests);

private:
    Options m_options;
};
