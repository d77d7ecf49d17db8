#pragma once

#include "core/erasure/EraseEngine.h"
#include "core/jobs/CancelToken.h"

#include <QByteArray>
#include <QList>

// The second phase of a whole-volume wipe: whatever a reformat left at the top
// of the volume (its own items aside) is shredded with one pass, through the
// erase engine's descriptor-relative walk.
namespace diskwipe {

class LeftoverShredder
{
public:
    // entries: the names in the volume's top folder as listed after the
    // reformat. Returns one result per shredded item; empty when nothing but
    // the file system's own items was there.
    static QList<erasure::EntryResult> shred(const QByteArray &mountPoint, const QList<QByteArray> &entries,
                                             const CancelToken &cancel, const erasure::ProgressCallback &progress = {});
    // Whether every item is gone: the whole-volume wipe goes on to the fill
    // only then.
    static bool allErased(const QList<erasure::EntryResult> &results);
};

} // namespace diskwipe
