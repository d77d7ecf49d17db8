#pragma once

#include <QString>
#include <QStringList>

// Where the program finds its resources, volumes and tools on this platform.
// Each path can be overridden, which is how tests and the command line point
// the program at fixtures or at another disk utility.
namespace platform {

// The folder that holds DravoniBase.plist and DataBase.db. From a build tree it
// is build/resources; an installed copy is seeded into $XDG_DATA_HOME/dravoni
// on first use, and that per-user folder is then the resources.
QString resourcesDir();
void setResourcesDir(const QString &dir);
QString resourcePath(const QString &fileName);

// The folder under which removable volumes are mounted (/media/$USER).
QString volumesRoot();
void setVolumesRoot(const QString &dir);
// Every folder under which the desktop mounts the user's volumes: the
// volumes root, and /run/media/$USER where udisks2 is built to mount there.
// Only the volumes root when it was overridden.
QStringList volumesRoots();

// The disk utility that lists and operates on volumes (dravoni-diskutil here).
QString diskUtilityPath();
void setDiskUtilityPath(const QString &path);

// The login name from USER, or the password database when USER is unset.
QString userName();

} // namespace platform
