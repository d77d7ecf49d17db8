/*
 * Finds what can be uninstalled on a Linux desktop and passes each item to a callback:
 * applications from their desktop entries, widgets and plugins from the contents of their folders.
 * For applications, the scan first reads every entry and works out what each starts, then counts
 * which icons, program names and files are shared, and only then describes the entries, because
 * what one entry may take with it depends on all the others. Entries of the user's are decided one
 * by one, while system entries are gathered per folder and settled with one package query.
 * Anything shared, reached through a link or run by a command line is recorded as staying rather
 * than claimed. A cancelled scan just ends early, and items already passed on stand.
 */
#include "core/uninstall/LinuxCatalogue.h"

#include "core/desktop/DesktopEntry.h"
#include "core/desktop/SmallFile.h"
#include "core/log/Log.h"
#include "core/uninstall/LaunchCommand.h"
#include "core/uninstall/PipRecords.h"
#include "core/uninstall/RelatedFilesScanner.h"
#include "core/uninstall/UninstallTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LinuxCatalogue {
namespace {

// Upper limit handed to the small-file reader for add-on JSON metadata and for the AppStream files
// of Flatpaks.
constexpr qint64 kMaxMetadataBytes = 1024 * 1024;
// The root counts as depth 0, so entries up to eight folders below it are found and deeper ones
// are ignored.
constexpr int kMaxFolderDepth = 8;

// File names go to the system calls as bytes, so a QString path has to pass through here before
// lstat, realpath or open sees it.
QByteArray enc(const QString &s)
{
    return QFile::encodeName(s);
}

// Desktop entries under a folder with their desktop-file ids: the path below
// the folder with "/" turned into "-".
void listDesktopFiles(const QString &root, const QString &sub, int depth, QList<QPair<QString, QString>> &out)
{
    QDir dir(sub.isEmpty() ? root : root + QLatin1Char('/') + sub);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                                    QDir::Name);
    for (const QFileInfo &fi : entries) {
        const QString rel = sub.isEmpty() ? fi.fileName() : sub + QLatin1Char('/') + fi.fileName();
        if (fi.isDir()) {
            // Linked folders are not entered, since a link back to a parent would list the same
            // entries again under longer ids. Linked files are still listed.
            if (depth < kMaxFolderDepth && !fi.isSymLink())
                listDesktopFiles(root, rel, depth + 1, out);
        } else if (fi.fileName().endsWith(QLatin1String(".desktop"))) {
            // For example, kde/tool.desktop below the root gets the id kde-tool.desktop. A file
            // really named kde-tool.desktop in the same root gets the same id, which is why run()
            // has to cope with two entries of one folder sharing an id.
            QString id = rel;
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            out << qMakePair(fi.absoluteFilePath(), id);
        }
    }
}

// "Obsidian-1.4.16.AppImage" -> "Obsidian"
QString appImageTerm(const QString &fileName)
{
    QString base = fileName;
    if (base.endsWith(QLatin1String(".appimage"), Qt::CaseInsensitive))
        base.chop(9);
    // Cuts at the first "-" or "_" that has a digit right after it. Starting at 1 keeps the result
    // from being empty when the name begins with a separator. "my-app-2.0" gives "my-app", as the
    // first dash is followed by a letter; "Tool-x86_64" gives "Tool-x86".
    for (qsizetype i = 1; i + 1 < base.size(); ++i)
        if ((base[i] == QLatin1Char('-') || base[i] == QLatin1Char('_')) && base[i + 1].isDigit())
            return base.left(i);
    return base;
}

// Strictly below: the folder itself does not count, and the added slash keeps /opt/toolbox from
// passing as part of /opt/tool. Compares text only, so links and ".." must be dealt with by the
// caller where they matter.
bool isUnder(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

// When removablePathNow gives nothing, the item simply gets no removal path for this file; no
// error is reported.
void addPath(AMAppItem &item, const QString &path)
{
    if (const std::optional<RemovablePath> rp = removablePathNow(enc(path)))
        item.removalPaths << *rp;
}

// A file that can't be read, broken JSON and JSON whose top level is not an object all give the
// same empty object, so callers need only test isEmpty().
QJsonObject readJson(const QString &path)
{
    const std::optional<QByteArray> bytes = SmallFile::read(path, kMaxMetadataBytes);
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

// A version may be written as a JSON number, for which toString() alone would return an empty
// string: 3 becomes "3" and "1.2" stays as it is.
QString jsonText(const QJsonValue &v)
{
    if (v.isDouble())
        return QString::number(v.toDouble());
    return v.toString();
}

// Tries the key with [zh_CN], then with [zh], then the plain key. An empty translation counts as
// absent, so it falls through to the next choice.
QString chineseJson(const QJsonObject &o, const QString &key)
{
    for (const char *suffix : {"[zh_CN]", "[zh]"}) {
        const QString v = o.value(key + QLatin1String(suffix)).toString();
        if (!v.isEmpty())
            return v;
    }
    return o.value(key).toString();
}

// Starts from the file's own name as both name and id, then overwrites each one only with a
// non-empty value from the metadata, so an add-on with poor metadata still has both. For a folder
// the formats are tried in turn: a KPlugin object, any other non-empty JSON object, then
// metadata.desktop, which is read only when metadata.json gave nothing.
AMAppItem addOnItem(const QString &path, AppKind kind)
{
    AMAppItem item = itemForFile(enc(path), kind);
    item.bundleID = item.name;
    const QFileInfo fi(path);
    if (fi.isDir()) {
        const QJsonObject meta = readJson(path + QStringLiteral("/metadata.json"));
        const QJsonObject plugin = meta.value(QStringLiteral("KPlugin")).toObject();
        if (!plugin.isEmpty()) { // a Plasma widget
            const QString name = chineseJson(plugin, QStringLiteral("Name"));
            if (!name.isEmpty())
                item.name = name;
            if (!plugin.value(QStringLiteral("Id")).toString().isEmpty())
                item.bundleID = plugin.value(QStringLiteral("Id")).toString();
            item.bundleVersion = jsonText(plugin.value(QStringLiteral("Version")));
        } else if (!meta.isEmpty()) { // GNOME Shell and Cinnamon: name, uuid, version
            const QString name = chineseJson(meta, QStringLiteral("name"));
            if (!name.isEmpty())
                item.name = name;
            if (!meta.value(QStringLiteral("uuid")).toString().isEmpty())
                item.bundleID = meta.value(QStringLiteral("uuid")).toString();
            item.bundleVersion = meta.contains(QStringLiteral("version-name"))
                                     ? jsonText(meta.value(QStringLiteral("version-name")))
                                     : jsonText(meta.value(QStringLiteral("version")));
        } else if (const std::optional<DesktopEntry> e = DesktopEntry::read(
                       enc(path + QStringLiteral("/metadata.desktop")))) {
            const QString name = e->chineseValue(QStringLiteral("Name"));
            if (!name.isEmpty())
                item.name = name;
            if (!e->value(QStringLiteral("X-KDE-PluginInfo-Name")).isEmpty())
                item.bundleID = e->value(QStringLiteral("X-KDE-PluginInfo-Name"));
            item.bundleVersion = e->value(QStringLiteral("X-KDE-PluginInfo-Version"));
        }
    } else if (path.endsWith(QLatin1String(".desktop"))) {
        if (const std::optional<DesktopEntry> e = DesktopEntry::read(enc(path))) {
            const QString name = e->chineseValue(QStringLiteral("Name"));
            if (!name.isEmpty())
                item.name = name;
            item.iconName = e->value(QStringLiteral("Icon"));
        }
    }
    return item;
}

// Each direct child of a folder is one add-on; nothing deeper is searched. QDir::System makes the
// listing include links that lead nowhere, so a broken add-on can still be shown. A folder that
// does not exist lists as empty.
void scanAddOns(const QStringList &folders, AppKind kind, const CancelToken &cancel,
                const std::function<void(AMAppItem &&)> &found)
{
    for (const QString &folder : folders) {
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
        for (const QFileInfo &fi : entries) {
            if (cancel.isCancelled())
                return;
            found(addOnItem(fi.absoluteFilePath(), kind));
        }
    }
}

QString withoutExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is part of the name, so ".tool" is kept whole, while "run.tar.gz" loses
    // only its last part and gives "run.tar".
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The real path with every link resolved, or empty when the path does not exist or can't be
// followed. Callers use the empty result as the test for a missing file.
QByteArray canonicalOf(const QByteArray &path)
{
    char buf[PATH_MAX];
    return ::realpath(path.constData(), buf) ? QByteArray(buf) : QByteArray();
}

// Unlike isUnder, the folder itself counts as inside. An empty folder must be refused first,
// because the prefix would then be a lone "/" and would match every absolute path.
bool isInsideBytes(const QByteArray &path, const QByteArray &folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + '/'));
}

// Whether a file runs as a program: a regular file (after links) that
// someone may execute.
bool isExecutable(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

// One desktop entry as read, with what its launch resolves to. run() fills it by position in an
// aggregate initialiser, so a field added or moved here must be matched there.
struct ScannedEntry {
    QString path;
    QString id;
    // Index into the folders in search order; a lower index wins when two entries share an id.
    int folder = 0;
    bool listed = true; // in a folder the catalogue lists, not only one whose entries start programs
    DesktopEntry entry;
    LaunchCommand launch;
    QByteArray main;            // the program or script it starts, as found; empty when none
    // When main resolves to a real file, its real path comes first here, and describe() relies on
    // that when it looks at started.first().
    QList<QByteArray> started;  // what it starts, each file as its real path
    QList<QByteArray> commands; // the programs its shell command line runs, as found
};

// Holds references to the profile, the cancel token and the callback, so all three must outlive
// it. Meant for a single run(): the lists and counts are filled there and never cleared.
class ApplicationScan
{
public:
    ApplicationScan(const platform::UninstallProfile &p, const CancelToken &c,
                    const std::function<void(AMAppItem &&)> &f)
        : profile(p)
        , cancel(c)
        , found(f)
        , pip(PipRecords::ofHome(p.home))
    {
    }

    void run()
    {
        const QString userFolder = profile.userDataHome + QStringLiteral("/applications");
        // Every entry of every folder first: which ids the system folders
        // also hold, which icons and programs more than one entry names,
        // decide what an entry of the user's takes with it.
        QStringList folders = profile.applicationFolders;
        // The listed folders come first in the combined list, so an index below this count is
        // valid in profile.applicationFolders too. Entries of the folders added after it are never
        // offered, yet they still count as users of icons and programs.
        const qsizetype listedFolders = folders.size();
        folders << profile.otherEntryFolders;

        for (int f = 0; f < folders.size(); ++f) {
            if (cancel.isCancelled())
                return;
            QList<QPair<QString, QString>> files;
            listDesktopFiles(folders[f], {}, 0, files);
            for (const auto &[path, id] : files) {
                QString why;
                std::optional<DesktopEntry> e = DesktopEntry::read(enc(path), &why);
                if (!e) {
                    if (f < listedFolders)
                        Log::write(QStringLiteral("Uninstall: desktop entry skipped, %1: %2").arg(why, path));
                    continue;
                }
                ScannedEntry s{path, id, f, f < listedFolders, std::move(*e), {}, {}, {}, {}};
                s.launch = LaunchCommand::read(s.entry.execArguments(), profile.home);
                resolveLaunch(s);
                entries << std::move(s);
            }
        }
        // Second pass: builds the shared counts from the finished list. Since entries are visited
        // in search order, the first index under an id is the one a launcher shows, and the copies
        // it shadows add nothing to iconUsers, programNames or starters. Entries with NoDisplay do
        // count, because they can still start a program.
        for (int i = 0; i < entries.size(); ++i) {
            byId[entries[i].id] << i;
            const ScannedEntry &s = entries[i];
            // Only the entry a launcher shows for an id starts anything; a
            // hidden one is one the user took away.
            if (byId[s.id].first() != i || s.entry.isTrue(QStringLiteral("Hidden")))
                continue;
            const QString icon = s.entry.value(QStringLiteral("Icon"));
            if (!icon.isEmpty())
                iconUsers[icon] += 1;
            if (s.launch.kind == LaunchCommand::Kind::Program)
                programNames[QFileInfo(s.launch.program).fileName()].insert(s.id);
            for (const QByteArray &file : s.started)
                starters << Starter{file, i};
        }

        // Third pass: entries must not grow from here on, because systemEntries keeps pointers
        // into it. systemItems and systemEntries are filled side by side, so that the same
        // position in both speaks of the same application.
        for (int f = 0; f < listedFolders; ++f) {
            const QString &folder = profile.applicationFolders[f];
            const bool inUserFolder = folder == userFolder;
            QList<AMAppItem> systemItems;
            QList<const ScannedEntry *> systemEntries;
            for (int i = 0; i < entries.size(); ++i) {
                if (cancel.isCancelled())
                    return;
                const ScannedEntry &s = entries[i];
                if (s.folder != f || byId.value(s.id).first() != i)
                    continue; // an entry earlier in the search order shadows it
                const DesktopEntry &e = s.entry;
                // Tested only after the shadowing check above, so a user's copy marked Hidden or
                // NoDisplay also keeps the system entry of the same id out of the catalogue: the
                // copy is dropped here and the system entry was already passed over as shadowed.
                if (e.value(QStringLiteral("Type")) != QLatin1String("Application")
                    || e.isTrue(QStringLiteral("NoDisplay")) || e.isTrue(QStringLiteral("Hidden")))
                    continue;
                AMAppItem item = describe(s, inUserFolder || isUnder(s.path, userFolder));
                // A menu editor's copy of a system entry: the application is
                // the system entry's, and the copy goes with it.
                const ScannedEntry *shadowed = nullptr;
                const ScannedEntry *flatpakExport = nullptr;
                // Only an item that belongs to the user can be a copy of something. A user's entry
                // that describe() already took for a Flatpak skips the search and is reported as
                // it is.
                if (item.owner == OwnerKind::UserLocal || item.owner == OwnerKind::AppImage)
                    for (int j : byId.value(s.id)) {
                        // Entries of the same folder are not originals of each other, even where
                        // kde/tool.desktop and kde-tool.desktop share an id. Entries of unlisted
                        // folders are no applications of the catalogue, so they can't be the
                        // original either.
                        if (j == i || entries[j].folder == f || !entries[j].listed)
                            continue;
                        if (isFlatpakExport(entries[j].path)) {
                            flatpakExport = flatpakExport ? flatpakExport : &entries[j];
                        } else if (!shadowed) {
                            shadowed = &entries[j];
                        }
                    }
                // A Flatpak export wins over an ordinary system entry when both are shadowed. The
                // name the user's copy shows is kept, since that is the name seen in the menu.
                if (flatpakExport) {
                    // A copy of a Flatpak's entry: the application is the
                    // Flatpak, and the copy goes with it.
                    AMAppItem flatpak = describe(*flatpakExport, false);
                    if (flatpak.owner == OwnerKind::Flatpak) {
                        flatpak.name = item.name;
                        flatpak.entryCopies = {item.path};
                        found(std::move(flatpak));
                    } else {
                        // userCopyOnly reads the first element of entryCopies, so the copy's path
                        // has to be stored before the call.
                        item.entryCopies = {item.path};
                        userCopyOnly(item);
                        found(std::move(item));
                    }
                } else if (shadowed) {
                    systemItems << copyOfSystemEntry(item, *shadowed);
                    systemEntries << shadowed;
                } else if (item.owner == OwnerKind::Files) {
                    systemItems << item; // the package database decides
                    systemEntries << &s;
                } else {
                    found(std::move(item));
                }
            }
            // Called once per folder, so the package query covers a whole folder rather than a
            // single entry. Cancelling during the loop above returns before this and leaves that
            // folder's system items unreported.
            resolvePackages(systemItems, systemEntries);
        }
    }

private:
    // Ties a file to the entry that starts it. The entry is kept as an index, which is also how
    // byId refers to entries.
    struct Starter {
        QByteArray file; // real path
        int entry;
    };

    bool isFlatpakExport(const QString &path) const
    {
        for (const QString &inst : profile.flatpakInstallations)
            if (isUnder(path, inst + QStringLiteral("/exports")))
                return true;
        return false;
    }

    // The file a program of Exec names: an absolute path as written, a
    // relative one from the entry's working folder, a bare name through the
    // search path (the first that runs). The path as found: a link stays.
    QByteArray resolve(const QString &written, const QString &workingDir, bool mustRun) const
    {
        // Some launchers (KDE's) expand a leading "~" as a shell would.
        const QString program = written == QLatin1String("~") || written.startsWith(QLatin1String("~/"))
                                    ? profile.home + written.mid(1)
                                    : written;
        if (program.isEmpty())
            return {};
        // For a program to run, the target must be a regular executable file; for a script, it is
        // enough that the target exists, because the interpreter only reads it. The path returned
        // is still the one found, not the target of a link.
        const auto usable = [&](const QByteArray &p) {
            struct stat st;
            return ::lstat(p.constData(), &st) == 0 && (mustRun ? isExecutable(p) : ::stat(p.constData(), &st) == 0);
        };
        if (program.startsWith(QLatin1Char('/'))) {
            const QByteArray p = enc(QDir::cleanPath(program));
            return usable(p) ? p : QByteArray();
        }
        if (program.contains(QLatin1Char('/'))) {
            // Without an absolute Path in the entry there is no folder to start from, and guessing
            // one could point at an unrelated file, so nothing is resolved.
            if (!workingDir.startsWith(QLatin1Char('/')))
                return {};
            const QByteArray p = enc(QDir::cleanPath(workingDir + QLatin1Char('/') + program));
            return usable(p) ? p : QByteArray();
        }
        // A bare script name such as main.py is looked up in the working folder, as an interpreter
        // would do. If it is not there the answer is empty; the search path is used for a script
        // only when the entry gives no absolute Path.
        if (!mustRun && workingDir.startsWith(QLatin1Char('/'))) {
            const QByteArray p = enc(QDir::cleanPath(workingDir + QLatin1Char('/') + program));
            return usable(p) ? p : QByteArray();
        }
        for (const QString &dir : profile.programSearchPath) {
            const QByteArray p = enc(dir + QLatin1Char('/') + program);
            if (usable(p))
                return p;
        }
        return {};
    }

    // What the entry starts: its program, or its interpreter's script or
    // module, or the programs of its command line.
    void resolveLaunch(ScannedEntry &s) const
    {
        const QString dir = s.entry.value(QStringLiteral("Path"));
        const LaunchCommand &l = s.launch;
        // Only programs and scripts or modules set main, and only shell lines set commands. For
        // openers, Flatpaks and Snaps both stay empty, so started stays empty as well and such an
        // entry never counts as a user of another's program.
        switch (l.kind) {
        case LaunchCommand::Kind::Program: s.main = resolve(l.program, dir, true); break;
        case LaunchCommand::Kind::Script:
            if (!l.script.isEmpty()) {
                s.main = resolve(l.script, dir, false);
            } else if (!l.module.isEmpty()) {
                const int d = pip.ownerOfModule(l.module);
                if (d >= 0) {
                    const PipRecords::Distribution &dist = pip.distribution(d);
                    // A module is represented by its top-level name: for tool.cli this is tool.py
                    // in the site folder if that exists, otherwise the folder tool.
                    const QByteArray top = dist.sitePackages + '/' + enc(l.module.section(QLatin1Char('.'), 0, 0));
                    s.main = QFileInfo::exists(QString::fromLocal8Bit(top + ".py")) ? top + ".py" : top;
                }
            }
            break;
        case LaunchCommand::Kind::Shell:
            for (const QString &p : l.shellPrograms)
                if (const QByteArray found = resolve(p, dir, true); !found.isEmpty())
                    s.commands << found;
            break;
        default: break;
        }
        // Files that can't be resolved are left out, so started may be empty although main is set.
        // Main goes first to keep it at the front of the list.
        for (const QByteArray &p : QList<QByteArray>{s.main} + s.commands)
            if (const QByteArray real = canonicalOf(p); !real.isEmpty())
                s.started << real;
    }

    // The names of the entries, other than those of the id, that start path
    // or a file inside it.
    QStringList othersStarting(const QByteArray &path, const QString &id) const
    {
        QStringList names;
        // Starters hold real paths, so the path asked about must be resolved too, or a link to a
        // shared program would look unshared. If it no longer exists, the path as given is
        // compared instead.
        const QByteArray real = canonicalOf(path);
        for (const Starter &st : starters) {
            const ScannedEntry &other = entries[st.entry];
            if (other.id == id || !isInsideBytes(st.file, real.isEmpty() ? path : real))
                continue;
            const QString name = other.entry.chineseValue(QStringLiteral("Name"));
            const QString shown = name.isEmpty() ? other.id : QStringLiteral("“%1”").arg(name);
            if (!names.contains(shown))
                names << shown;
        }
        return names;
    }

    // The user's copy becomes the Entry of the system entry's application;
    // resolvePackages decides whether a package owns that.
    AMAppItem copyOfSystemEntry(const AMAppItem &copy, const ScannedEntry &system)
    {
        // Keeps the names, icon and identities of the copy, which is what the user sees, but drops
        // every claim made for it: whatever describe() let the copy take was judged for an entry
        // of the user's. The path becomes the system entry's, so that resolvePackages asks about
        // that file.
        AMAppItem item = copy;
        item.owner = OwnerKind::Files;
        item.path = enc(system.path);
        item.date = creationDateOf(item.path);
        item.removalPaths.clear();
        item.programPaths.clear();
        item.programFolder.clear();
        item.stayingPrograms.clear();
        item.programUsers.clear();
        item.launchChecks.clear();
        item.iconPaths.clear();
        item.entryCopies = {copy.path};
        return item;
    }

    // The icon files in the user's own icon folders that this entry alone
    // names; a theme icon has one file per size.
    QList<QByteArray> ownedIcons(const QString &icon) const
    {
        QList<QByteArray> out;
        // An icon named by two or more ids stays for the others. The count is per id a launcher
        // shows, so a user's copy and the system entry it shadows count once.
        if (icon.isEmpty() || iconUsers.value(icon) > 1)
            return out;
        const QStringList roots = {profile.userDataHome + QStringLiteral("/icons"),
                                   profile.home + QStringLiteral("/.icons"),
                                   profile.userDataHome + QStringLiteral("/pixmaps")};
        // Takes only a real file that lies where its path says. Removing through a linked theme
        // folder would delete a file somewhere else.
        const auto keep = [&](const QString &path) {
            const QFileInfo fi(path);
            if (fi.isFile() && !fi.isSymLink() && reachedDirectly(fi.absoluteFilePath()))
                out << enc(fi.absoluteFilePath());
        };
        if (icon.startsWith(QLatin1Char('/'))) {
            // The path is cleaned before the test, so a ".." can't make a file outside the icon
            // folders look as if it were inside one.
            for (const QString &root : roots)
                if (isUnder(QDir::cleanPath(icon), root))
                    keep(QDir::cleanPath(icon));
            return out;
        }
        if (icon.contains(QLatin1Char('/')))
            return out;
        static const QStringList kExtensions = {QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".svgz"),
                                                QStringLiteral(".xpm")};
        // For the icon "tool" this tries, among others, icons/tool.png and
        // icons/hicolor/48x48/apps/tool.png. Only this fixed depth of theme, size and context is
        // searched.
        for (const QString &root : roots) {
            for (const QString &ext : kExtensions)
                keep(root + QLatin1Char('/') + icon + ext);
            // <theme>/<size>/<context>/<name>.<ext>
            for (const QFileInfo &theme : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
                for (const QFileInfo &size : QDir(theme.filePath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
                    for (const QFileInfo &context :
                         QDir(size.filePath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
                        for (const QString &ext : kExtensions)
                            keep(context.filePath() + QLatin1Char('/') + icon + ext);
        }
        return out;
    }

    // Whether the path leads to itself under root, through no link to a
    // folder: a link in the way (~/Apps/Tool -> /opt/tool) would put the file
    // outside the folder that the path suggests.
    static bool reachedDirectlyUnder(const QString &path, const QString &root)
    {
        const QString realRoot = QFileInfo(root).canonicalFilePath();
        const QString real = QFileInfo(path).canonicalFilePath();
        // Compares what follows the root on both sides. With /home/u itself a link to /data/u,
        // /home/u/bin/x resolves to /data/u/bin/x and both tails are /bin/x, so it passes. With
        // ~/a linked to ~/b, the tails are /b/x and /a/x, so it fails although the file is still
        // in the home. A link as the last part fails the same way.
        return !real.isEmpty() && !realRoot.isEmpty() && isUnder(real, realRoot)
               && real.mid(realRoot.size()) == QDir::cleanPath(path).mid(QDir::cleanPath(root).size());
    }
    bool reachedDirectly(const QString &path) const { return reachedDirectlyUnder(path, profile.home); }

    bool isIdentity(const QString &name, const QStringList &identities) const
    {
        for (const QString &id : identities)
            if (RelatedFilesScanner::sameName(name, id))
                return true;
        return false;
    }

    // The links in the program link folders that lead into folder.
    QList<QByteArray> linksInto(const QByteArray &folder) const
    {
        QList<QByteArray> out;
        for (const QString &dir : profile.programLinkFolders) {
            const QFileInfoList links = QDir(dir).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
            // The folder must be given as a real path, since it is compared with resolved targets.
            // A link that leads nowhere resolves to an empty path and is not taken.
            for (const QFileInfo &fi : links)
                if (fi.isSymLink() && isInsideBytes(canonicalOf(enc(fi.absoluteFilePath())), folder))
                    out << enc(fi.absoluteFilePath());
        }
        return out;
    }

    // Decides what of the program the application owns, or that it stays.
    // Only what the entry starts can be the application's, and only when
    // nothing else starts it: an AppImage of the home, the files a
    // distribution of the user's Python site installed, a program folder of
    // ~/.local/opt or /opt named like the application that no package owns,
    // a program in a folder of the home named like it (the folder offered
    // unticked). Never an interpreter, never through a link.
    void claimProgram(AMAppItem &item, const ScannedEntry &s, bool systemEntry)
    {
        if (item.shortcut)
            return;
        // Set before any early return below, so the launch checks are there even when the program
        // itself stays.
        item.launchChecks = s.commands;
        // A command line is read, not owned: what it runs stays.
        for (const QByteArray &p : s.commands)
            stays(item, p);
        const QByteArray main = s.main;
        if (main.isEmpty())
            return;
        item.launchChecks.prepend(main);
        const QString mainPath = QString::fromLocal8Bit(main);
        const QByteArray real = canonicalOf(main);
        // Tested by the name as found, before any ownership rule, so python3 inside a folder named
        // like the application is still left in place.
        if (isInterpreterName(QFileInfo(mainPath).fileName()) || real.isEmpty())
            return stays(item, main);
        const QStringList others = othersStarting(main, s.id);
        if (!others.isEmpty()) {
            item.programUsers = others;
            return stays(item, main);
        }

        // A program folder installed by hand: whole, with its links.
        for (const QString &root : profile.programFolderRoots) {
            const QString realRoot = QFileInfo(root).canonicalFilePath();
            // Uses the real path, so a program started through a link in a bin folder is matched
            // to the folder it lives in. Once a root matches, this loop decides for good: the
            // folder is claimed or the program stays, and the rules for the home further down are
            // not tried.
            if (realRoot.isEmpty() || !isUnder(QString::fromLocal8Bit(real), realRoot))
                continue;
            // With the root /opt and the real path /opt/tool/bin/tool, this gives "tool", and the
            // folder is /opt/tool. A program lying directly in the root gives its own file name,
            // and the directory test below then makes it stay.
            const QString folderName =
                QString::fromLocal8Bit(real).mid(realRoot.size() + 1).section(QLatin1Char('/'), 0, 0);
            const QByteArray folder = enc(realRoot + QLatin1Char('/') + folderName);
            const bool inHome = isUnder(realRoot, QFileInfo(profile.home).canonicalFilePath());
            struct stat st;
            // All conditions must hold for a claim: the name matches, it is a real directory and
            // not a link, and outside the home no package owns it. The package question comes
            // last, so it is asked only when the cheaper tests have passed.
            if (!isIdentity(folderName, item.identities) || ::lstat(folder.constData(), &st) != 0
                || !S_ISDIR(st.st_mode) || (!inHome && UninstallTools::anyPackageOwns(QString::fromLocal8Bit(folder))))
                return stays(item, main);
            // Wider than the earlier check on main: another entry may start a different program in
            // the same folder, and would lose it if the folder went.
            const QStringList users = othersStarting(folder, s.id);
            if (!users.isEmpty()) {
                item.programUsers = users;
                return stays(item, main);
            }
            item.programPaths << folder;
            // A link elsewhere that leads into it is left to the check
            // afterwards: it then leads nowhere.
            for (const QByteArray &link : linksInto(folder))
                if (inHome || !UninstallTools::anyPackageOwns(QString::fromLocal8Bit(link)))
                    item.programPaths << link;
            return;
        }
        // From here on only files of the home are considered, and only for an entry of the user's.
        // An unowned system entry can therefore claim nothing but a program folder under one of
        // the roots.
        if (systemEntry || !isUnder(mainPath, profile.home) || !reachedDirectly(mainPath))
            return stays(item, main);

        // A distribution of the user's Python site.
        const int dist = pip.owner(main) >= 0 ? pip.owner(main) : pip.owner(real);
        if (dist >= 0) {
            const QList<QByteArray> paths = pip.removalPaths(dist);
            // The distribution goes whole or not at all: one file that another entry starts is
            // enough to leave everything in place, and that entry is then named as the reason.
            for (const QByteArray &p : paths)
                if (const QStringList users = othersStarting(p, s.id); !users.isEmpty()) {
                    item.programUsers = users;
                    return stays(item, main);
                }
            item.programPaths << paths;
            item.identities << pip.distribution(dist).name;
            item.identities.removeDuplicates();
            return;
        }
        struct stat st;
        if (::lstat(main.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return stays(item, main);
        // An AppImage is one self-contained file, so it needs no folder or name that matches the
        // application. The change of owner also tells describe() to read the version from the
        // entry.
        if (isAppImage(main)) {
            item.owner = OwnerKind::AppImage;
            item.programPaths << main;
            return;
        }
        // Walks up from the program's folder and takes the nearest one whose name matches: for
        // ~/Apps/Tool/bin/tool and the identity Tool, bin is passed over and ~/Apps/Tool becomes
        // the program folder. As isUnder is strict, the walk stops before the home itself, which
        // can never be offered.
        for (QString dir = QFileInfo(mainPath).absolutePath(); isUnder(dir, profile.home);
             dir = QFileInfo(dir).absolutePath())
            if (isIdentity(QFileInfo(dir).fileName(), item.identities)) {
                item.programPaths << main;
                item.programFolder = enc(dir);
                return;
            }
        stays(item, main);
    }

    static void stays(AMAppItem &item, const QByteArray &program)
    {
        if (!item.stayingPrograms.contains(program))
            item.stayingPrograms << program;
    }

    // Builds the item in an order that matters: the Flatpak id comes before the shortcut decision
    // that compares it, and the identities before claimProgram, which matches folder names against
    // them. For a system entry the program is not looked at here; resolvePackages does that once
    // it knows no package owns the entry.
    AMAppItem describe(const ScannedEntry &s, bool inUserFolder)
    {
        const DesktopEntry &e = s.entry;
        const QString &path = s.path;
        const QString &id = s.id;
        const LaunchCommand &launch = s.launch;
        AMAppItem item;
        item.kind = AppKind::Applications;
        item.path = enc(path);
        item.name = e.chineseValue(QStringLiteral("Name"));
        if (item.name.isEmpty())
            item.name = id;
        item.iconName = e.value(QStringLiteral("Icon"));
        item.bundleID = id;
        item.date = creationDateOf(item.path);
        const QString programName = QFileInfo(launch.program).fileName();
        QString idTerm = id;
        // Safe to cut without a test, because listDesktopFiles lets through only names that end in
        // ".desktop": tool.desktop gives tool.
        idTerm.chop(8); // ".desktop"

        item.searchNames << item.name << e.allValues(QStringLiteral("Name"))
                         << e.allValues(QStringLiteral("GenericName"));
        for (const QString &k : e.allValues(QStringLiteral("Keywords")))
            item.searchNames << k.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // The id without ".desktop", or every search for one of its letters
        // would find every entry.
        item.searchNames << idTerm;
        if (!programName.isEmpty())
            item.searchNames << programName;

        QString flatpakId = e.value(QStringLiteral("X-Flatpak"));
        QString installation;
        for (const QString &inst : profile.flatpakInstallations)
            if (isUnder(path, inst + QStringLiteral("/exports")))
                installation = inst;
        // An exported entry without the X-Flatpak key is named after its application id, so the id
        // of the entry serves instead.
        if (flatpakId.isEmpty() && !installation.isEmpty())
            flatpakId = idTerm;
        // A shortcut: an opener's documents or addresses, another
        // application started by a launcher, an application a host runs, a
        // line of code. None of it is the entry's own.
        item.shortcut = hostsOtherApps(launch.arguments, flatpakId) || launch.kind == LaunchCommand::Kind::Opener
                        || (launch.kind == LaunchCommand::Kind::Script && launch.script.isEmpty()
                            && launch.module.isEmpty())
                        || (launch.kind == LaunchCommand::Kind::Snap && flatpakId.isEmpty())
                        || (launch.kind == LaunchCommand::Kind::Flatpak && launch.flatpakId != flatpakId);
        // Only an opener has a list of what it opens. Other shortcuts carry none, and since the
        // block below is skipped, no shortcut gets identities by which data could be matched to
        // it.
        if (item.shortcut)
            item.opens = launch.kind == LaunchCommand::Kind::Opener ? launch.opened : QStringList();

        if (!item.shortcut) {
            item.identities << idTerm << e.value(QStringLiteral("Name"));
            if (!flatpakId.isEmpty())
                item.identities << flatpakId;
            // The program's own name, when no other entry starts a program
            // of that name or that very file.
            const bool ownName = s.started.isEmpty() || othersStarting(s.started.first(), id).isEmpty();
            // Two entries that both start libreoffice make the set hold two ids, so neither takes
            // that name as an identity. The value can be 0 for an entry the counting pass left
            // out.
            if (launch.kind == LaunchCommand::Kind::Program && !programName.isEmpty() && !isInterpreterName(programName)
                && programNames.value(programName).size() <= 1 && ownName)
                item.identities << (programName.endsWith(QLatin1String(".appimage"), Qt::CaseInsensitive)
                                        ? appImageTerm(programName)
                                        : programName);
            // A script /home/u/tool/main.py gives the identity "main", and a module tool.cli gives
            // "tool". The interpreter's name is never used.
            if (launch.kind == LaunchCommand::Kind::Script && ownName) {
                if (!launch.script.isEmpty())
                    item.identities << withoutExtension(QFileInfo(launch.script).fileName());
                else
                    item.identities << launch.module.section(QLatin1Char('.'), 0, 0);
            }
            // An entry without a Name, or a script without a usable file name, would otherwise
            // leave an empty string among the names that folders are compared with.
            item.identities.removeAll(QString());
            item.identities.removeDuplicates();
        }

        // The id is checked for its form before it is built into paths and stored as the package
        // name. An id that fails goes on to be treated like an ordinary entry.
        if (!item.shortcut && !flatpakId.isEmpty() && UninstallTools::isValidFlatpakId(flatpakId)) {
            // An entry outside the export folders, such as a user's own, doesn't say which
            // installation it belongs to, so the one that has the application's folder is looked
            // up. If none has, the installation and the version stay empty.
            if (installation.isEmpty())
                for (const QString &inst : profile.flatpakInstallations)
                    if (QFileInfo::exists(inst + QStringLiteral("/app/") + flatpakId))
                        installation = inst;
            item.owner = OwnerKind::Flatpak;
            item.bundleID = flatpakId;
            item.packageName = flatpakId;
            item.flatpakInstallation = installation;
            // The profile lists the user's installation first.
            item.flatpakUserInstallation = !installation.isEmpty() && !profile.flatpakInstallations.isEmpty()
                                           && installation == profile.flatpakInstallations.first();
            item.searchNames << flatpakId;
            if (!installation.isEmpty())
                item.bundleVersion = flatpakVersion(installation, flatpakId);
            return item;
        }

        if (!inUserFolder) {
            // Provisional: resolvePackages turns it into a package's item when a package owns the
            // entry, and then clears the removal path added here.
            item.owner = OwnerKind::Files;
            addPath(item, path);
            return item;
        }

        // An entry of the user's: the entry, its icon, and the program only
        // when the application owns it.
        item.owner = OwnerKind::UserLocal;
        addPath(item, path);
        item.iconPaths = ownedIcons(item.iconName);
        claimProgram(item, s, false);
        if (item.owner == OwnerKind::AppImage)
            item.bundleVersion = e.value(QStringLiteral("X-AppImage-Version"));
        return item;
    }

    // One query for the folder: which package owns each entry, then the
    // facts of those packages.
    void resolvePackages(QList<AMAppItem> &items, const QList<const ScannedEntry *> &scannedOf)
    {
        if (items.isEmpty())
            return;
        QStringList paths;
        for (const AMAppItem &i : std::as_const(items))
            paths << i.displayPath();
        // Keyed by the display path, so the lookup in the loop must use the same form. An entry no
        // package owns gives an empty name there.
        const QHash<QString, QString> owners = UninstallTools::packageOwners(paths);
        QStringList packages = owners.values();
        packages.removeDuplicates();
        const QHash<QString, PackageFacts> facts = UninstallTools::packageFacts(packages);
        for (qsizetype n = 0; n < items.size(); ++n) {
            AMAppItem &item = items[n];
            if (cancel.isCancelled())
                return;
            const QString package = owners.value(item.displayPath());
            const bool copy = !item.entryCopies.isEmpty();
            if (!package.isEmpty()) {
                const PackageFacts f = facts.value(package);
                if (f.essential || f.protectedPackage || isDesktopShellPackage(package)) {
                    Log::write(QStringLiteral("Uninstall: %1 not offered, package %2 is %3")
                                   .arg(item.displayPath(), package,
                                        f.protectedPackage ? QStringLiteral("protected")
                                        : f.essential      ? QStringLiteral("essential or required")
                                                           : QStringLiteral("part of the desktop")));
                    // An application of such a package is not reported at all, and the log line is
                    // its only trace. A user's copy of its entry may still go, so that is offered
                    // alone.
                    if (!copy) {
                        item.isSystemApp = true;
                        continue;
                    }
                    userCopyOnly(item);
                } else {
                    item.owner = OwnerKind::DebPackage;
                    item.packageName = package;
                    item.bundleVersion = f.version;
                    // The package is now what gets removed, so its entry must not be deleted as a
                    // single file as well. Copies recorded in entryCopies are kept and go along
                    // with it.
                    item.removalPaths.clear();
                    item.identities << package;
                    item.identities.removeDuplicates();
                    item.searchNames << package;
                }
            } else if (copy) {
                userCopyOnly(item);
            } else {
                // An entry of the system's that no package owns: a program
                // installed by hand, whose folder may be offered with it.
                claimProgram(item, *scannedOf[n], true);
            }
            found(std::move(item));
        }
    }

    // A user's copy of a system entry that no package we may remove owns:
    // the item is only that copy, and says so; the system's entry stays.
    static void userCopyOnly(AMAppItem &item)
    {
        // Needs at least one path in entryCopies. It is taken by value because that list is
        // cleared a few lines below, while the path is still needed for the removal path.
        const QByteArray copy = item.entryCopies.first();
        item.owner = OwnerKind::UserLocal;
        item.path = copy;
        item.date = creationDateOf(copy);
        item.entryCopies.clear();
        item.removalPaths.clear();
        addPath(item, QString::fromLocal8Bit(copy));
        item.identities.clear(); // the application's data is the system application's
        item.userCopyOnly = true;
    }

    const platform::UninstallProfile &profile;
    const CancelToken &cancel;
    const std::function<void(AMAppItem &&)> &found;
    const PipRecords pip;
    QList<ScannedEntry> entries;
    // Indices into entries in ascending order, hence in search order: the first is the entry a
    // launcher shows, the rest are shadowed by it.
    QHash<QString, QList<int>> byId;
    QHash<QString, int> iconUsers;
    // Which entries start a program of each file name: one that several
    // entries start (libreoffice, a browser with web apps) is no one
    // entry's name.
    QHash<QString, QSet<QString>> programNames;
    QList<Starter> starters;
};
} // namespace

// Compares whole package names, so a related package with a longer name is not covered unless it
// is listed itself. A match keeps the package from being offered for removal.
bool isDesktopShellPackage(const QString &package)
{
    static const QSet<QString> shells = {
        QStringLiteral("gnome-shell"),
        QStringLiteral("gnome-session"),
        QStringLiteral("gnome-session-bin"),
        QStringLiteral("gnome-control-center"),
        QStringLiteral("gnome-shell-extension-prefs"),
        QStringLiteral("mutter"),
        QStringLiteral("gdm3"),
        QStringLiteral("plasma-workspace"),
        QStringLiteral("plasma-desktop"),
        QStringLiteral("systemsettings"),
        QStringLiteral("kwin-x11"),
        QStringLiteral("kwin-wayland"),
        QStringLiteral("sddm"),
        QStringLiteral("xfce4-session"),
        QStringLiteral("xfce4-panel"),
        QStringLiteral("xfdesktop4"),
        QStringLiteral("xfwm4"),
        QStringLiteral("xfce4-settings"),
        QStringLiteral("cinnamon"),
        QStringLiteral("cinnamon-session"),
        QStringLiteral("cinnamon-control-center"),
        QStringLiteral("muffin"),
        QStringLiteral("mate-session-manager"),
        QStringLiteral("mate-panel"),
        QStringLiteral("mate-control-center"),
        QStringLiteral("marco"),
        QStringLiteral("lxqt-session"),
        QStringLiteral("lxqt-panel"),
        QStringLiteral("lxqt-config"),
        QStringLiteral("lxsession"),
        QStringLiteral("lxpanel"),
        QStringLiteral("budgie-desktop"),
        QStringLiteral("lightdm"),
        QStringLiteral("openbox"),
        QStringLiteral("metacity"),
    };
    return shells.contains(package);
}

bool isAppImage(const QByteArray &path)
{
    // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a named pipe from blocking the
    // scan before the fstat below can reject it.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    unsigned char head[11] = {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, head, sizeof head) == sizeof head;
    ::close(fd);
    // An AppImage is an ELF file with "AI" at offsets 8 and 9, followed by its type, 1 or 2. A
    // file shorter than the 11 bytes read fails the length test above, and its name or extension
    // plays no part.
    return ok && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[8] == 'A'
           && head[9] == 'I' && (head[10] == 1 || head[10] == 2);
}

bool hostsOtherApps(const QStringList &launch, const QString &ownFlatpakId)
{
    if (launch.isEmpty())
        return false;
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:(//)?[^\\s]"));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    static const QRegularExpression hostedOption(
        QStringLiteral("^--?(app-id|app|profile-directory|application-mode|profile|site|rungameid|applaunch)(=|$)"));
    static const QRegularExpression foreignProgram(
        QStringLiteral("\\.(exe|msi|lnk|bat|iso|cue|chd|rom|nes|sfc|smc|gba|gbc|gb|nds|3ds|n64|z64|v64|wbfs|rvz|gcm|"
                       "pbp|cso|xci|nsp|sms|pce|a26|wsc|ngp|lnx|jag|psx)$"),
        QRegularExpression::CaseInsensitiveOption);
    // The id a host gives an application it runs: a browser's 32-letter
    // extension id, a ULID (firefoxpwa's sites).
    static const QRegularExpression hostedAppId(QStringLiteral("^([a-p]{32}|[0-9A-HJKMNP-TV-Z]{26})$"));
    const QString program = QFileInfo(launch.first()).fileName();
    // Starts after the program, so the program's own name is never held against it. One matching
    // argument is enough to make the entry a shortcut.
    for (qsizetype i = 1; i < launch.size(); ++i) {
        const QString &a = launch[i];
        // A file: address would match the scheme pattern, but it names a local file, which does
        // not show that another application is being run.
        if (a.startsWith(QLatin1String("file:")))
            continue;
        if (scheme.match(a).hasMatch() || drive.match(a).hasMatch() || hostedOption.match(a).hasMatch()
            || hostedAppId.match(a).hasMatch() || foreignProgram.match(a).hasMatch() || a == QLatin1String("-L"))
            return true;
    }
    if (program == QLatin1String("flatpak")) {
        const qsizetype run = launch.indexOf(QStringLiteral("run"));
        // The first argument after "run" that is not an option is the application: in flatpak run
        // --branch=stable org.example.App it is org.example.App. The comparison ends there, since
        // what follows are that application's own arguments.
        if (run > 0)
            for (qsizetype i = run + 1; i < launch.size(); ++i)
                if (!launch[i].startsWith(QLatin1Char('-')))
                    return launch[i] != ownFlatpakId;
    }
    return false;
}

QString flatpakVersion(const QString &installation, const QString &appId)
{
    const QString files = installation + QStringLiteral("/app/") + appId
                          + QStringLiteral("/current/active/files/share/");
    for (const QString &rel : {QStringLiteral("metainfo/%1.metainfo.xml"), QStringLiteral("metainfo/%1.appdata.xml"),
                               QStringLiteral("appdata/%1.appdata.xml")}) {
        const std::optional<QByteArray> bytes = SmallFile::read(files + rel.arg(appId), kMaxMetadataBytes);
        if (!bytes)
            continue;
        QXmlStreamReader xml(*bytes);
        // Returns the first release element, which in AppStream metadata is the newest. A file
        // without one, or with broken XML before it, lets the loop go on to the next location; a
        // release without a version attribute ends the search with an empty version.
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("release"))
                return xml.attributes().value(QStringLiteral("version")).toString();
        }
    }
    return {};
}

// Runs to the end in the caller's thread and calls found during the scan, so the callback must be
// ready to take items before this returns. Applications come in the order of their folders, with
// the system items of a folder after the ones decided directly.
void scan(const platform::UninstallProfile &profile, AppKind kind, const CancelToken &cancel,
          const std::function<void(AMAppItem &&)> &found)
{
    switch (kind) {
    case AppKind::Applications: ApplicationScan(profile, cancel, found).run(); break;
    case AppKind::Widgets: scanAddOns(profile.widgetFolders, kind, cancel, found); break;
    case AppKind::Plugins: scanAddOns(profile.pluginFolders, kind, cancel, found); break;
    }
}

} // namespace LinuxCatalogue
