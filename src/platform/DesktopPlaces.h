#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Where the desktop keeps what it derives from the user's files: thumbnails,
// recent lists, the trash, search indexes. The folders are the user's own
// choice (HOME and the XDG variables), so each is resolved once here; what
// lies inside them is reached without following links.
namespace platform {

struct DesktopPlaces {
    QByteArray home;      // the password database's home (HOME when set), resolved
    QByteArray dataHome;  // $XDG_DATA_HOME, else home/.local/share
    QByteArray cacheHome; // $XDG_CACHE_HOME, else home/.cache
    unsigned userId = 0;  // whose trash folders count (the effective user)
};

DesktopPlaces desktopPlacesForThisUser();

// The top folder of the file system that holds each path (the mount point of
// the mount it lies on, the trash's "$topdir"), found by the mount id of the
// path itself (a link's own, not its target's); empty where it cannot be
// told. The mount table is read once for all of them.
QList<QByteArray> topFoldersOf(const QList<QByteArray> &paths);

// The program's full path when it is installed (found on PATH), else empty.
QString installedProgram(const QString &name);

} // namespace platform
