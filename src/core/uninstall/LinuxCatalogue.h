#pragma once

// The catalogue rules of a Linux desktop: applications are the desktop
// entries of the XDG application folders, widgets and plug-ins the add-ons in
// the user's own data folders. README.md beside this file says which folders
// and why.

#include "core/jobs/CancelToken.h"
#include "core/uninstall/AMAppItem.h"
#include "platform/UninstallProfile.h"

#include <functional>

namespace LinuxCatalogue {

void scan(const platform::UninstallProfile &profile, AppKind kind, const CancelToken &cancel,
          const std::function<void(AMAppItem &&)> &found);

// The packages that make up the desktop itself: never offered for removal,
// as no package that is essential or required is.
bool isDesktopShellPackage(const QString &package);

// The version in a Flatpak's metainfo (the newest release it lists).
QString flatpakVersion(const QString &installation, const QString &appId);

} // namespace LinuxCatalogue
