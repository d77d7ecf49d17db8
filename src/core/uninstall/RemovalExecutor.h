#pragma once

// Removes what one confirmed uninstall chose, application by application:
// first the administrator's consent when anything needs it (one polkit
// prompt for the whole run, before anything changes, for the plan the
// confirmation listed), then each application itself (package manager,
// Flatpak, its entries and program files), then a look whether it is gone
// (its program no longer there, its package or Flatpak no longer
// installed), and its data only when it is. A package that other installed packages
// need, or that is protected, is refused before anything is asked. Every
// outcome is measured afterwards: what is gone, what stayed, what it freed.
//
// Threads: run() blocks; call it on a worker. progress is called on that
// worker once per finished element.

#include "core/jobs/CancelToken.h"
#include "core/uninstall/AMAppItem.h"

#include <functional>
#include <optional>

enum class RemovalOutcome {
    Removed,              // gone, removed by this run
    AlreadyGone,          // it was no longer there
    Replaced,             // something else had taken its name: left alone
    PermissionDenied,     // neither the user's rights nor the administrator's removed it
    AuthorizationFailed,  // it needed the administrator, and no administrator right was given: nothing changed
    PackageManagerFailed, // the package manager refused (a failing script, a lock, ...)
    NeededByPackages,     // installed packages depend on it: not removed (detail names them)
    ProtectedPackage,     // the package is marked Protected: not removed
    KeptWithApplication,  // data of an application that stayed installed: kept
    StillInstalled,       // its entry went, but the application is still installed (detail says where)
    MountPointLeft,       // a mount point in it was left alone
    ReadOnly,             // it lies on a read-only file system
    Failed,               // another error
    Cancelled,
};

struct ItemRemoval {
    AMAppItem item;
    RemovalOutcome outcome = RemovalOutcome::Failed;
    int error = 0;
    QString detail;          // the package manager's or pkexec's own words, when they refused
    uint64_t bytesFreed = 0; // measured: the blocks this run gave back
    // What stayed of an item that went only in part (the first few of
    // stayedCount), and how many entries did go.
    QList<QByteArray> stayed;
    qint64 stayedCount = 0;
    qint64 entriesRemoved = 0;
    bool succeeded() const { return outcome == RemovalOutcome::Removed || outcome == RemovalOutcome::AlreadyGone; }
    bool partlyRemoved() const { return !succeeded() && entriesRemoved > 0; }
};

struct RemovalProgress {
    int done = 0;
    int total = 0;
    int percent = 0; // done * 100 / total, truncated
    QString path;    // the finished item's path, for the path label
};

// What became of one application of the run as a whole.
struct ApplicationResult {
    AMAppItem application;            // the item as the list showed it
    bool chosen = false;              // the user ticked the application itself, not only some of its files
    QList<QByteArray> stillInstalled; // where it is still installed after the run (its program, its entry)
    QList<AMAppItem> kept;            // what the confirmation offered and the user left unticked
    bool gone() const { return chosen && stillInstalled.isEmpty(); }
};

struct RemovalSummary {
    QList<ItemRemoval> items;
    QList<ApplicationResult> applications;
    int failedCount() const;
    uint64_t bytesFreed() const;
    // Every application the user chose is gone.
    bool allGone() const;
    // The catalogue after the run: the items that are gone are taken out
    // (an entry that went while its program stays too), and only those; an
    // item whose removal failed stays listed.
    QList<AMAppItem> withoutRemoved(const QList<AMAppItem> &catalogue) const;
};

// One application of a run: the item itself when the user chose it, and the
// related files the user chose with it; what was offered and left unticked.
struct RemovalGroup {
    std::optional<AMAppItem> application;
    QList<AMAppItem> data;
    QList<AMAppItem> kept;
    // The application as listed, chosen or not: where to look afterwards.
    AMAppItem listed;
};

struct RemovalPlan {
    QList<RemovalGroup> groups;
    // A package also loses its system-wide configuration (dpkg --purge), as
    // apt keeps remove and purge apart.
    bool purgeConfiguration = false;

    // Every item on its own, as its own application.
    static RemovalPlan ofItems(const QList<AMAppItem> &items);
    // A group as the related-file search gives it: the item, then its files.
    static RemovalGroup ofGroup(const QList<AMAppItem> &group);
};

class RemovalExecutor
{
public:
    struct Options {
        // Our own program that removes as administrator ("dravoni-cli
        // uninstall-helper"); pkexec starts it. Empty: no administrator step.
        QString privilegedHelper;
        // Where desktop entries are looked up, user first: an entry that goes
        // while another of its id stays leaves the application installed.
        QStringList applicationFolders;
    };

    explicit RemovalExecutor(Options options = {defaultHelperProgram(), {}});

    RemovalSummary run(const RemovalPlan &plan, const CancelToken &cancel = {},
                       const std::function<void(const RemovalProgress &, const ItemRemoval &)> &progress = {});
    RemovalSummary run(const QList<AMAppItem> &items, const CancelToken &cancel = {},
                       const std::function<void(const RemovalProgress &, const ItemRemoval &)> &progress = {})
    {
        return run(RemovalPlan::ofItems(items), cancel, progress);
    }

    // dravoni-cli next to the running program, or the installed one.
    static QString defaultHelperProgram();

private:
    Options m_options;
};
