#pragma once

// The catalogue rules of macOS: application bundles found by their
// extension in the profile's folders, described by Contents/Info.plist.

#include "core/jobs/CancelToken.h"
#include "core/uninstall/AMAppItem.h"
#include "platform/UninstallProfile.h"

#include <QVariantMap>

#include <functional>
#include <optional>

namespace MacCatalogue {

// Walks the kind's folders in order; found is called for every item kept
// (system applications are dropped), in walk order.
void scan(const platform::UninstallProfile &profile, AppKind kind, const CancelToken &cancel,
          const std::function<void(AMAppItem &&)> &found);

// An item for one path, every field but the size filled.
AMAppItem itemForPath(const QByteArray &path, AppKind kind);

// The bundle's Info.plist, or nothing when it has none or it cannot be read.
std::optional<QVariantMap> bundleInfo(const QByteArray &path);

} // namespace MacCatalogue
