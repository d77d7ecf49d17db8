#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Where the uninstaller looks on one platform, as plain data: the folders of
// each kind of removable item and the folders that hold what applications leave
// behind. The rules that read them (bundles, desktop entries) are the core's.
namespace platform {

// One search of the related files: its folders in order, each matched by the
// name term and then by the identifier term. A name-only search matches the
// name term followed by nameSuffix (the notification tickets of macOS).
struct RelatedSearch {
    QStringList folders;
    bool nameOnly = false;
    QString nameSuffix;
};

struct UninstallProfile {
    enum class Flavour { MacOS, Linux };
    Flavour flavour = Flavour::Linux;

    QString home;
    QStringList applicationFolders; // user first
    QStringList widgetFolders;
    QStringList pluginFolders;
    QList<RelatedSearch> relatedSearches; // in the order the dialog lists them

    // Linux only: the Flatpak installations, user first, and the entries
    // that a search in the shared data folders must never offer.
    QStringList flatpakInstallations;
    QString userDataHome; // $XDG_DATA_HOME
    QString userConfigHome;
};

// The profile of this machine and user, from the environment (XDG variables).
// The user's documents (Downloads, Desktop, Documents, ...) are never searched.
UninstallProfile uninstallProfile();

// The macOS profile's folders, every absolute one placed under root
// ("" for the machine itself) and "~" under home.
UninstallProfile macUninstallProfile(const QString &root, const QString &home);

// The Linux rules over an explicit home and system data folders, for fixtures.
UninstallProfile linuxUninstallProfile(const QString &home, const QStringList &systemDataDirs,
                                       const QStringList &flatpakInstallations);

} // namespace platform
