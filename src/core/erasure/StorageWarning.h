#pragma once

#include "platform/StorageCaveats.h"

#include <QList>
#include <QString>
#include <QStringList>

// The plain-Chinese warnings shown before an erase or a wipe when the storage
// under a target defeats overwriting: what cannot be guaranteed there, and what
// to do instead; also what the erase will change first (flags it clears). They
// inform; they never stop the erase the user asked for.
struct StorageWarning {
    enum class Kind {
        CopyOnWrite,
        SharedExtents,
        Flash,
        LowerLayer,
        JournaledData,
        InlineData,
        AttributesLogged,
        InMemory,
        FlagLocked
    };
    static constexpr int kKinds = 9;
    Kind kind;
    QString cannot;  // what overwriting cannot guarantee on this storage
    QString instead; // what the user can do instead

    // The warnings for one examined path, in the order above.
    static QList<StorageWarning> forCaveats(const platform::StorageCaveats &caveats);
    // The warnings for the targets the user chose (not every file below a
    // chosen folder), each kind once with the first target's wording,
    // in the order of Kind.
    static QList<StorageWarning> forPaths(const QStringList &paths);
    // One paragraph per warning, "what cannot be guaranteed" then "what to do
    // instead", for a dialog or the command line. Empty when there is none.
    // Where the screen offers the device's own purge, flash storage's advice
    // is that offer.
    static QString text(const QList<StorageWarning> &warnings, bool purgeOffered = false);
};
