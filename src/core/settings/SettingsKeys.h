#pragma once

#include <QLatin1String>

// The keys of the settings file DravoniBase.plist. Installed files carry
// them: a key is never renamed.
namespace SettingsKeys {

inline constexpr QLatin1String VersionCheck{"VersionCheck"};
inline constexpr QLatin1String Link{"Link"};
inline constexpr QLatin1String FontRegular{"FontRegular"};
inline constexpr QLatin1String FontLight{"FontLight"};
inline constexpr QLatin1String FontBold{"FontBold"};
inline constexpr QLatin1String WipeFileHistory{"WipeFileHistory"};
inline constexpr QLatin1String WipeVolumeHistory{"WipeVolumeHistory"};
inline constexpr QLatin1String UserName{"USERNAME"};

// The names in the "Link" table.
namespace Links {
inline constexpr QLatin1String IniURL{"IniURL"};
inline constexpr QLatin1String UpdateURL{"UpdateURL"};
inline constexpr QLatin1String AboutURL{"AboutURL"};
inline constexpr QLatin1String UserGuide{"UserGuide"};
inline constexpr QLatin1String SupportTeam{"SupportTeam"};
inline constexpr QLatin1String OnlineHelp{"OnlineHelp"};
// The maker's web site, for the network probe and the pages built on it.
inline constexpr QLatin1String Home{"Home"};
} // namespace Links

} // namespace SettingsKeys
