#pragma once

#include <QList>
#include <QString>

// The profiles of a Chromium-family user data folder, as its "Local State"
// lists them (profile.info_cache). Opera keeps its only profile in the folder
// itself.
namespace ChromiumProfiles {

struct Profile {
    QString id;     // its folder's name ("Default", "Profile 1"); empty when the root itself is the profile
    QString path;   // the profile's folder
    QString name;   // the name the user gave it; empty while it carries the browser's default name
    int number = 1; // for a default name: "个人资料 N"
};

// Every listed profile whose folder exists, and every "Default" or
// "Profile N" folder Local State does not list, "Default" first; without
// any, the root when it holds a profile's files.
// A folder name that is not one plain name inside the root is never taken.
QList<Profile> all(const QString &userDataFolder);

} // namespace ChromiumProfiles
