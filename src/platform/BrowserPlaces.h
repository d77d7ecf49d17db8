#pragma once

#include <QString>
#include <QStringList>

// Where one user's browsers keep their data, and where the system lists its
// applications. The browser cleaner fills its catalogue's path templates from
// these facts, so a test can point the whole cleaner at a fixture home.
namespace platform {

struct BrowserPlaces {
    // Prepended to every absolute path the cleaner builds. Empty on a real
    // system; a fixture folder when a test lays out another machine's files.
    QString root;
    QString home;       // the password database's home, which is not always /home/NAME
    QString configHome; // $XDG_CONFIG_HOME, else home/.config
    QString cacheHome;  // $XDG_CACHE_HOME, else home/.cache
    // The XDG application folders, where the browsers' desktop entries are.
    QStringList applicationFolders;
    QString catalogue; // EraserHistory.plist
};

// The places of the user this process runs as. A non-empty home replaces the
// password database's (the command line's --home, for a copied profile); the
// XDG folders then follow it unless the environment names them.
BrowserPlaces browserPlacesForThisUser(const QString &homeOverride = QString());

} // namespace platform
