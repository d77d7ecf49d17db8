#pragma once

#include <QList>
#include <QString>

// The profile folders of a Firefox profiles folder.
namespace FirefoxProfiles {

struct Profile {
    QString name;     // profiles.ini's Name, else the folder's name
    QString path;     // the profile's folder
    QString relative; // its path inside the profiles folder; empty for an absolute one
};

// Every profile that profiles.ini lists and that exists (relative paths
// inside the profiles folder, absolute ones anywhere, never one that is a
// link or lies behind one), in the file's order; without profiles.ini, the
// folders named "*.default*". profilesFolder ends with "/".
QList<Profile> all(const QString &profilesFolder);

} // namespace FirefoxProfiles
