#include "core/diskwipe/LeftoverShredder.h"

#include "core/diskwipe/ReformatPlan.h"

namespace diskwipe {

QList<erasure::EntryResult> LeftoverShredder::shred(const QByteArray &mountPoint, const QList<QByteArray> &entries,
                                                    const CancelToken &cancel,
                                                    const erasure::ProgressCallback &progress)
{
    const QList<QByteArray> items = ReformatPlan::leftoverItems(entries);
    if (items.isEmpty())
        return {};
    QList<QByteArray> paths;
    const QByteArray top = mountPoint.endsWith('/') ? mountPoint : mountPoint + '/';
    for (const QByteArray &name : items) {
        // A name is one path component; anything else did not come from the listing.
        if (!name.contains('/'))
            paths << top + name;
    }
    // One pass of zeros (HMG IS5): the fill that follows writes the standard's passes
    // over all the space these items free.
    erasure::EraseOptions options;
    options.standard = EraserStandards::Standard::hmgIs5();
    return erasure::eraseEntries(paths, options, cancel, progress);
}

bool LeftoverShredder::allErased(const QList<erasure::EntryResult> &results)
{
    for (const erasure::EntryResult &r : results) {
        if (r.outcome != erasure::EntryOutcome::Erased)
            return false;
    }
    return true;
}

} // namespace diskwipe
