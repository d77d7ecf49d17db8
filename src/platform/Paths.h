#pragma once

#include <QByteArray>
#include <QList>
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
// The file as a new installation gets it (the empty history database), never
// a working copy: share/dravoni of an installed program, dist/ of a build tree.
QString pristineResourcePath(const QString &fileName);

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

// The running user's home folder in the system's bytes: HOME, or the
// password database's entry when HOME is unset.
QByteArray homeFolder();
// Folders that every user may write and only an entry's owner may remove
// from (sticky), as paths below a file system's top: where a user's own
// temporary files go when the top itself is not the user's.
QList<QByteArray> sharedTemporaryFolders();

} // namespace platform
