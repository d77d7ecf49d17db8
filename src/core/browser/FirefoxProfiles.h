#pragma once

#include <QList>
#include <QString>

// Which profile folder of a Firefox profiles folder holds the user's data.
namespace FirefoxProfiles {

// The default profile that profiles.ini names (its Install section, else the
// profile marked Default=1), as a path; without profiles.ini, the last folder
// whose name ends with ".default". Empty when there is none. profilesFolder
// ends with "/".
QString defaultProfile(const QString &profilesFolder);

struct Profile {
    QString name;     // profiles.ini's Name, else the folder's name
    QString path;     // the profile's folder
    QString relative; // its path inside the profiles folder; empty for an absolute one
};

// Every profile that profiles.ini lists and that exists (relative paths
// inside the profiles folder, absolute ones anywhere but never a link),
// in the file's order; without profiles.ini, the folders named "*.default*".
QList<Profile> all(const QString &profilesFolder);

} // namespace FirefoxProfiles
