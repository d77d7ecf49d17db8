#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Where the uninstaller looks, as plain data: the folders of each kind of
// removable item and the folders that hold what applications leave behind.
// The rules that read them (desktop entries, add-ons) are the core's.
namespace platform {

// One search of the related files: its folders in order, each entry matched
// against the application's identities.
struct RelatedSearch {
    QStringList folders;
};

struct UninstallProfile {
    QString home;
    QStringList applicationFolders; // user first
    QStringList widgetFolders;
    QStringList pluginFolders;
    QList<RelatedSearch> relatedSearches; // in the order the dialog lists them

    // The Flatpak installations, user first.
    QStringList flatpakInstallations;
    // Folders of desktop entries that are not listed but whose entries start
    // programs too (Snap's exports): a program one of them starts is not
    // another entry's alone.
    QStringList otherEntryFolders;
    // Where a program named without a folder is found, in order ($PATH).
    QStringList programSearchPath;
    // Folders whose every subfolder is one program installed by hand
    // (~/.local/opt, /opt): such a folder named like the application, which
    // no package owns and no other entry uses, is the application's whole.
    QStringList programFolderRoots;
    // Folders of the search path where links to such a program are made
    // (~/.local/bin, /usr/local/bin): a link into the program's folder goes
    // with it. Never a folder the package manager fills.
    QStringList programLinkFolders;
    QString userDataHome; // $XDG_DATA_HOME
    QString userConfigHome;
};

// The profile of this machine and user, from the environment (XDG variables).
// The user's documents (Downloads, Desktop, Documents, ...) are never searched.
UninstallProfile uninstallProfile();

// The same rules over an explicit home and system data folders, for fixtures.
UninstallProfile linuxUninstallProfile(const QString &home, const QStringList &systemDataDirs,
                                       const QStringList &flatpakInstallations);

} // namespace platform
