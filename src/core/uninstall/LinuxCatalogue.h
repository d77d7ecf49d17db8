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

// An AppImage: an ELF file with the AppImage magic ('A', 'I', then type 1
// or 2) at offset 8. Links are not followed.
bool isAppImage(const QByteArray &path);

// Whether Exec starts a program that hosts other applications, told by the
// shape of its arguments: a URL-scheme argument (steam://rungameid/...), a
// browser's --app-id, --app= or --profile-directory, an application id of
// a host (a 32-letter extension id, a ULID), `flatpak run` of an id
// other than ownFlatpakId, a Windows program (.exe, .msi, .lnk, a drive
// path) for Wine, a ROM or disc image or a core for an emulator. launch is
// Exec's arguments with the program first.
bool hostsOtherApps(const QStringList &launch, const QString &ownFlatpakId);

// The version in a Flatpak's metainfo (the newest release it lists).
QString flatpakVersion(const QString &installation, const QString &appId);

} // namespace LinuxCatalogue
