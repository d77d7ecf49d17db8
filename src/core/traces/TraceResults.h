#pragma once

#include "core/traces/TrashCopies.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What an erase did about the desktop's copies of one chosen entry.
namespace traces {

struct TraceFailure {
    QByteArray path; // the trace that remains (a thumbnail, a recent list, a trash entry), in the system's bytes
    QString reason;  // why, in Chinese
};

// What was done about one chosen entry's traces.
struct EntryTraces {
    int thumbnails = 0;         // thumbnail files erased
    int recentEntries = 0;      // recent-list entries erased (GTK bookmarks, KDE entries)
    int trashCopies = 0;        // trash entries erased
    int indexRequests = 0;      // search indexes asked to forget it
    QStringList indexes;        // which ("tracker3", "Baloo")
    QList<TrashCopy> trashLeft; // copies in the trash that were not chosen: still there
    QList<TraceFailure> failures;
    bool allErased() const { return failures.isEmpty(); }
    int erasedCount() const { return thumbnails + recentEntries + trashCopies; }
};

} // namespace traces
