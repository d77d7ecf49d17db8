/*
 * Refreshes the UDisks data and builds the described listing from it; a failed refresh gives
 * nothing.
 */
#include "platform/DiskListing.h"

#include "DiskDescription.h"
#include "UDisks.h"

namespace platform {

std::optional<QVariantMap> readDiskListing(QString *error)
{
    UDisks udisks;
    if (!udisks.refresh(error))
        return std::nullopt;
    return DiskDescription(udisks).listingWithDescriptions();
}

} // namespace platform
