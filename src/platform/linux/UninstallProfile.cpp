/*
 * Builds the lists of Linux folders that hold application entries, programs, widgets, plugins and
 * per-user data. linuxUninstallProfile() derives them from its arguments and fixed paths, without
 * reading the environment. uninstallProfile() calls it with the session's home and data folders,
 * then replaces the base folders, the program search path and most related searches with what
 * environment variables say. The two are tied by the order of relatedSearches, whose entries the
 * second function addresses by index.
 */
#include "platform/UninstallProfile.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {
namespace {

// Unset and empty variables give the fallback too. An accepted value is returned uncleaned, so a
// trailing slash survives and comparisons have to clean it first.
QString envPath(const char *name, const QString &fallback)
{
    const QByteArray v = qgetenv(name);
    // XDG: a relative value is invalid and is ignored.
    if (!v.isEmpty() && v.startsWith('/'))
        return QString::fromLocal8Bit(v);
    return fallback;
}

// Keeps the order of folders, which carries precedence: /usr/local/share and /usr/share with
// "applications" give /usr/local/share/applications, then /usr/share/applications.
QStringList under(const QStringList &folders, const QString &sub)
{
    QStringList out;
    for (const QString &f : folders)
        out << f + QLatin1Char('/') + sub;
    return out;
}

} // namespace

UninstallProfile linuxUninstallProfile(const QString &home, const QStringList &systemDataDirs,
                                       const QStringList &flatpakInstallations)
{
    UninstallProfile p;
    p.home = home;
    p.userDataHome = home + QStringLiteral("/.local/share");
    p.userConfigHome = home + QStringLiteral("/.config");
    p.flatpakInstallations = flatpakInstallations;

    // Applications: the user's entries shadow the system's with the same id,
    // so the user's folder comes first.
    p.applicationFolders << p.userDataHome + QStringLiteral("/applications");
    for (const QString &inst : flatpakInstallations)
        p.applicationFolders << inst + QStringLiteral("/exports/share/applications");
    p.applicationFolders << under(systemDataDirs, QStringLiteral("applications"));
    // The first occurrence stays, so precedence is kept. With /var/lib/flatpak/exports/share among
    // the data folders, the same applications folder arrives twice and keeps its earlier Flatpak
    // place.
    p.applicationFolders.removeDuplicates();
    p.otherEntryFolders = {QStringLiteral("/var/lib/snapd/desktop/applications")};
    p.otherEntryFolders.removeAll(QString());
    // Keeps the two lists disjoint: if the data folders include /var/lib/snapd/desktop, the snap
    // folder is already an application folder and leaves this list.
    for (const QString &f : p.applicationFolders)
        p.otherEntryFolders.removeAll(f);
    const QString localBin = home + QStringLiteral("/.local/bin");
    p.programSearchPath = {localBin,
                           QStringLiteral("/usr/local/bin"),
                           QStringLiteral("/usr/bin"),
                           QStringLiteral("/bin"),
                           QStringLiteral("/usr/games"),
                           QStringLiteral("/snap/bin")};
    p.programFolderRoots = {home + QStringLiteral("/.local/opt"), QStringLiteral("/opt")};
    p.programLinkFolders = {localBin, home + QStringLiteral("/bin"), QStringLiteral("/usr/local/bin")};

    const QString d = p.userDataHome;
    p.widgetFolders = {d + QStringLiteral("/gnome-shell/extensions"), d + QStringLiteral("/plasma/plasmoids"),
                       d + QStringLiteral("/cinnamon/applets"), d + QStringLiteral("/cinnamon/desklets")};
    p.pluginFolders = {d + QStringLiteral("/nautilus/scripts"), d + QStringLiteral("/nautilus-python/extensions"),
                       d + QStringLiteral("/nemo/scripts"),     d + QStringLiteral("/nemo/actions"),
                       d + QStringLiteral("/kio/servicemenus"), d + QStringLiteral("/kservices5/ServiceMenus"),
                       d + QStringLiteral("/thumbnailers"),     home + QStringLiteral("/.mozilla/plugins"),
                       d + QStringLiteral("/fcitx5/addon")};

    // The order is fixed, because uninstallProfile() overwrites entries 0 to 3 and 5 by position.
    // Entry 4, .var/app, has no variable and keeps its value; a new entry belongs at the end.
    p.relatedSearches = {
        {{p.userConfigHome}},
        {{home + QStringLiteral("/.cache")}},
        {{home + QStringLiteral("/.local/state")}},
        {{p.userDataHome}},
        {{home + QStringLiteral("/.var/app")}},
        {{p.userConfigHome + QStringLiteral("/autostart")}},
    };
    return p;
}

UninstallProfile uninstallProfile()
{
    const QString home = QDir::homePath();
    QStringList dataDirs;
    const QByteArray raw = qgetenv("XDG_DATA_DIRS");
    // Empty and relative parts are dropped, so "/usr/share/::share" yields just /usr/share.
    // Cleaning removes the trailing slash, which lets duplicates compare equal later.
    for (const QByteArray &part : (raw.isEmpty() ? QByteArray("/usr/local/share:/usr/share") : raw).split(':'))
        if (part.startsWith('/'))
            dataDirs << QDir::cleanPath(QString::fromLocal8Bit(part));
    UninstallProfile p = linuxUninstallProfile(
        home, dataDirs,
        {envPath("XDG_DATA_HOME", home + QStringLiteral("/.local/share")) + QStringLiteral("/flatpak"),
         QStringLiteral("/var/lib/flatpak")});
    p.userDataHome = envPath("XDG_DATA_HOME", p.userDataHome);
    p.userConfigHome = envPath("XDG_CONFIG_HOME", p.userConfigHome);
    // The search path the desktop's launcher has: the session's own.
    const QByteArray path = qgetenv("PATH");
    // A non-empty PATH replaces the built-in list entirely instead of adding to it; the order of
    // its parts is the search order.
    if (!path.isEmpty()) {
        p.programSearchPath.clear();
        for (const QByteArray &part : path.split(':'))
            if (part.startsWith('/'))
                p.programSearchPath << QDir::cleanPath(QString::fromLocal8Bit(part));
        p.programSearchPath.removeDuplicates();
    }
    p.relatedSearches[0].folders = {p.userConfigHome};
    p.relatedSearches[1].folders = {envPath("XDG_CACHE_HOME", home + QStringLiteral("/.cache"))};
    p.relatedSearches[2].folders = {envPath("XDG_STATE_HOME", home + QStringLiteral("/.local/state"))};
    p.relatedSearches[3].folders = {p.userDataHome};
    p.relatedSearches[5].folders = {p.userConfigHome + QStringLiteral("/autostart")};
    // The user's documents are never searched: an XDG variable pointing a
    // data folder at the home, the desktop or a documents folder takes it out.
    QStringList documents{QDir::cleanPath(home)};
    for (const auto location :
         {QStandardPaths::DownloadLocation, QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
          QStandardPaths::PicturesLocation, QStandardPaths::MusicLocation, QStandardPaths::MoviesLocation})
        for (const QString &f : QStandardPaths::standardLocations(location))
            documents << QDir::cleanPath(f);
    // Both sides are cleaned, so /home/a/ matches the home /home/a and goes. Only exact matches
    // go, or /home/a/.config would be lost with the home. The search entry itself remains,
    // possibly with no folders.
    for (RelatedSearch &search : p.relatedSearches)
        search.folders.removeIf([&](const QString &f) { return documents.contains(QDir::cleanPath(f)); });
    return p;
}

} // namespace platform
