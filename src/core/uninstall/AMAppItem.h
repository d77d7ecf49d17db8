#pragma once

// One removable item of the uninstaller: an application, a widget, a plug-in,
// or one of the related files found for it. The record says what the item is
// and how it goes away; the screen keeps its own ticks.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <sys/types.h>

enum class AppKind { Applications = 0, Widgets = 1, Plugins = 2 };

// Who owns the item decides how it is removed.
enum class OwnerKind {
    Files,      // plain files and folders of the user or the machine: removed by the executor
    DebPackage, // installed by dpkg: removed by the package manager, never file by file
    Flatpak,    // a Flatpak application: removed by flatpak
    AppImage,   // a single AppImage file and its desktop entry
    UserLocal,  // an application installed into the user's home by hand
};

// What an element of an uninstall group is to the application it was found
// for. The application itself is its Application element together with its
// Entry and Program elements: those go first, and its Icon and Data only
// when the application is gone.
enum class ElementRole {
    Application, // the item: a package, a Flatpak, or its own desktop entry (or bundle, add-on)
    Entry,       // another desktop entry of the user's that starts it (a menu editor's copy)
    Program,     // the program file the entry starts, when the application owns it (an AppImage)
    Icon,        // the entry's icon file in the user's own icon folders
    Data,        // settings, caches, state and data found by name
};

// Whether an element certainly belongs to the application. Loose elements
// ("可能相关") only resemble one of its names: shown unticked, and removed
// only when the user names them.
enum class Certainty { Certain, Loose };

// A path the executor may remove, with the identity it had when it was found:
// a file swapped in under the same name later is not the one the user chose.
struct RemovablePath {
    QByteArray path; // absolute, the system's bytes
    dev_t device = 0;
    ino_t inode = 0;
    // An inode number is reused once the file is gone: its birth time and
    // generation, where the file system keeps them, tell a new file from it.
    std::optional<int64_t> birthNs;
    std::optional<uint32_t> generation;
};

struct AMAppItem {
    bool isSystemApp = false;
    AppKind kind = AppKind::Applications;
    OwnerKind owner = OwnerKind::Files;

    QString name;          // the name shown (the Chinese one where the item has it)
    QByteArray path;       // the item's own path: bundle, desktop entry, add-on folder or file
    QString iconName;      // an icon-theme name, or an absolute image path, or empty (use the file icon)
    QString bundleID;      // bundle identifier, desktop-file id or Flatpak application id; may be empty
    QString bundleVersion; // may be empty
    QDateTime date;        // creation date of path (its change date where the file system keeps none)

    // How the item goes away. Packages and Flatpaks name themselves here;
    // everything else lists its paths.
    QString packageName;                  // dpkg package or Flatpak application id
    QString flatpakInstallation;          // the installation folder of a Flatpak
    bool flatpakUserInstallation = false; // the user's own installation, not the system's
    QList<RemovablePath> removalPaths;

    // The names that are this application's own, any of which a related file
    // must carry exactly to belong to it: desktop-file id, reverse-DNS id,
    // package name, Flatpak id, the program's file name, the untranslated
    // Name. Empty: nothing outside the item itself is related (a shortcut to
    // a game of a game launcher, a browser's web app).
    QStringList identities;
    // Every name a search may find the item by: the shown, untranslated and
    // translated names, GenericName, Keywords, the desktop-file id, the program.
    QStringList searchNames;
    // What the removal of the application takes besides its own path, each
    // listed apart in the uninstall group.
    QList<QByteArray> programPaths; // what of its program it owns: an AppImage, a program folder, its links
    QByteArray programFolder;       // a home folder named like the application that holds it: offered unticked
    QList<QByteArray> iconPaths;    // the owned icon files (one per size of a theme icon)
    QList<QByteArray> entryCopies;  // the user's desktop entries that shadow a package's entry
    // The item is only the user's copy of a system entry: removing it leaves
    // the application installed, and the dialog says so.
    bool userCopyOnly = false;
    // The entry opens documents, addresses or another application
    // (xdg-open, gtk-launch, a web app): it is only a shortcut, and what it
    // opens (listed here) is nobody's to remove.
    bool shortcut = false;
    QStringList opens;
    // The program the entry starts that this removal leaves, with the other
    // entries that start it too; while it stays the application's data is
    // offered unticked.
    QList<QByteArray> stayingPrograms;
    QStringList programUsers;
    // Where the entry's program is looked for again after the removal: while
    // one of these still holds a file the application is still installed.
    QList<QByteArray> launchChecks;

    // As an element of an uninstall group: its role, how certainly it belongs
    // to the application, why (the text the dialog shows for a loose one),
    // and the path of the group's application (its own for the Application).
    ElementRole role = ElementRole::Application;
    Certainty certainty = Certainty::Certain;
    QString reason;
    QByteArray applicationPath;
    // Certain, but not ticked at first: the data of an application whose
    // program stays goes only when the user ticks it.
    bool untickedAtFirst = false;
    bool isLoose() const { return certainty == Certainty::Loose; }
    bool startsTicked() const { return !isLoose() && !untickedAtFirst; }

    std::optional<uint64_t> sizeBytes;  // empty until computed
    std::optional<uint64_t> purgeBytes; // a package's element: what a purge frees, its configuration included
    bool bIsGetSize = false;            // a size computation was started

    QString displayPath() const { return QString::fromLocal8Bit(path); }
    // "0KB" until the size is known, then the catalogue's size text.
    QString sizeText() const;
    QString isSystemAppStr() const { return isSystemApp ? QStringLiteral("YES") : QStringLiteral("NO"); }
};

// A plain item for a file or folder: its last path component as the name, its
// creation date, and the path itself to remove and to measure.
AMAppItem itemForFile(const QByteArray &path, AppKind kind);

// Fills device and inode from the path as it is now (links not followed);
// nothing when the path does not exist.
std::optional<RemovablePath> removablePathNow(const QByteArray &path);
// The same for the entry name of the folder dirFd; path is kept as given.
std::optional<RemovablePath> removablePathAt(int dirFd, const QByteArray &name, const QByteArray &path);
// Whether now is still the file that listed names: device and inode, and
// each stamp that both know.
bool isSameFile(const RemovablePath &listed, const RemovablePath &now);
// The creation date of a path, or its last change where there is none.
QDateTime creationDateOf(const QByteArray &path);
