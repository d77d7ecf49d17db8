#pragma once

#include <QString>

// Which profile folder of a Firefox profiles folder holds the user's data.
namespace FirefoxProfiles {

// The default profile that profiles.ini names (its Install section, else the
// profile marked Default=1), as a path; without profiles.ini, the last folder
// whose name ends with ".default". Empty when there is none. profilesFolder
// ends with "/".
QString defaultProfile(const QString &profilesFolder);

} // namespace FirefoxProfiles
