#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace platform {

// The disk utility's whole listing ("list -plist": every disk and partition,
// with every device's description under "AllDescriptions"), read from UDisks2
// in this process: the same dictionary our own disk utility prints, without
// starting it. Nothing, with why, when UDisks2 cannot be reached.
std::optional<QVariantMap> readDiskListing(QString *error = nullptr);

} // namespace platform
