/*
 * Builds the uninstaller's items on Linux from desktop entries and from widget and plug-in
 * folders. For applications a first pass reads every entry and counts who uses which icon and
 * program; a second pass drops shadowed and hidden entries, describes the rest and decides what
 * each one owns. Entries that a package may own wait in a list until one package query per folder
 * settles their owner. Flatpaks, AppImages and the user's own entries are reported as they are
 * met. Add-ons take a shorter way through addOnItem. Items reach the caller only through found.
 */
#include "core/uninstall/LinuxCatalogue.h"

#include "core/log/Log.h"
#include "core/desktop/DesktopEntry.h"
#include "core/uninstall/RelatedFilesScanner.h"
#include "core/desktop/SmallFile.h"
#include "core/uninstall/UninstallTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LinuxCatalogue {
namespace {

constexpr qint64 kMaxMetadataBytes = 1024 * 1024;
// The root is depth 0 and folders are entered while depth is below 8, so entries up to eight
// folders down are found.
constexpr int kMaxFolderDepth = 8;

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
            // Linked folders are left out, so a link to a parent cannot make the walk go round.
            if (depth < kMaxFolderDepth && !fi.isSymLink())
                listDesktopFiles(root, rel, depth + 1, out);
        } else if (fi.fileName().endsWith(QLatin1String(".desktop"))) {
            // kde/viewer.desktop gets the id kde-viewer.desktop, the same as a file of that name
            // directly in the root.
            QString id = rel;
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            out << qMakePair(fi.absoluteFilePath(), id);
        }
    }
}

QString lastIdComponent(const QString &id)
{
    // org.example.Maps gives Maps; an id without a dot comes back whole.
    return id.section(QLatin1Char('.'), -1);
}

// "Obsidian-1.4.16.AppImage" -> "Obsidian"
QString appImageTerm(const QString &fileName)
{
    QString base = fileName;
    if (base.endsWith(QLatin1String(".appimage"), Qt::CaseInsensitive))
        base.chop(9);
    // Cuts at the first dash or underscore before a digit: My-Tool-2.0 passes the dash before T
    // and gives My-Tool. Starting at 1 keeps a leading dash from leaving an empty result.
    for (qsizetype i = 1; i + 1 < base.size(); ++i)
        if ((base[i] == QLatin1Char('-') || base[i] == QLatin1Char('_')) && base[i + 1].isDigit())
            return base.left(i);
    return base;
}

bool isUnder(const QString &path, const QString &folder)
{
    // The slash keeps /opt/tools from counting as under /opt/tool; the folder itself is not under
    // itself either.
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

void addPath(AMAppItem &item, const QString &path)
{
    // A path that does not exist now adds nothing to the removal list.
    if (const std::optional<RemovablePath> rp = removablePathNow(enc(path)))
        item.removalPaths << *rp;
}

QJsonObject readJson(const QString &path)
{
    const std::optional<QByteArray> bytes = SmallFile::read(path, kMaxMetadataBytes);
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}

QString jsonText(const QJsonValue &v)
{
    if (v.isDouble())
        return QString::number(v.toDouble());
    return v.toString();
}

QString chineseJson(const QJsonObject &o, const QString &key)
{
    // Tried from the most specific key to the plain one: Name[zh_CN], Name[zh], then Name.
    for (const char *suffix : {"[zh_CN]", "[zh]"}) {
        const QString v = o.value(key + QLatin1String(suffix)).toString();
        if (!v.isEmpty())
            return v;
    }
    return o.value(key).toString();
}

AMAppItem addOnItem(const QString &path, AppKind kind)
{
    // The item starts out named after its file or folder, and metadata replaces name and id only
    // where it has a non-empty value.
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

// What an entry starts, read from its Exec: the program and its arguments,
// with "env VAR=value" put aside.
QStringList launchOf(const DesktopEntry &e)
{
    QStringList args = e.execArguments();
    if (!args.isEmpty() && QFileInfo(args.first()).fileName() == QLatin1String("env")) {
        args.removeFirst();
        // env TZ=UTC tool --new leaves tool --new: assignments and options of env go until the
        // first plain word.
        while (!args.isEmpty()
               && (args.first().contains(QLatin1Char('=')) || args.first().startsWith(QLatin1Char('-'))))
            args.removeFirst();
    }
    return args;
}

QString withoutExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The file an interpreter runs for this entry: "java -jar tool.jar",
// "python3 tool.py", "node server.js". Empty when none is named.
QString scriptOf(const QStringList &launch)
{
    // Starts after the program itself. Options are skipped, and the first plain argument is taken
    // as the script.
    for (qsizetype i = 1; i < launch.size(); ++i) {
        const QString &a = launch[i];
        // With java -Xmx1g -jar tool.jar the word after -jar is the file; a -jar at the end names
        // none.
        if (a == QLatin1String("-jar") && i + 1 < launch.size())
            return launch[i + 1];
        if (a == QLatin1String("-m") || a == QLatin1String("-c") || a == QLatin1String("-e"))
            return {}; // a module or a command line, not a file of the application
        if (a.startsWith(QLatin1Char('-')))
            continue;
        return a;
    }
    return {};
}

// One parsed desktop entry; folder is its index in profile.applicationFolders, where a lower index
// shadows a higher one.
struct ScannedEntry {
    QString path;
    QString id;
    int folder = 0;
    DesktopEntry entry;
};

// One scan of the application folders. It keeps references to the profile, the token and the
// callback, which must outlive it, and its two counting tables are filled by run() before
// describe() reads them; calling run() twice would count everything again.
class ApplicationScan
{
public:
    ApplicationScan(const platform::UninstallProfile &p, const CancelToken &c,
                    const std::function<void(AMAppItem &&)> &f)
        : profile(p)
        , cancel(c)
        , found(f)
    {
    }

    void run()
    {
        const QString userFolder = profile.userDataHome + QStringLiteral("/applications");
        // Every entry of every folder first: which ids the system folders
        // also hold, and which icons more than one entry names, decide what
        // an entry of the user's takes with it.
        QList<ScannedEntry> entries;
        for (int f = 0; f < profile.applicationFolders.size(); ++f) {
            if (cancel.isCancelled())
                return;
            QList<QPair<QString, QString>> files;
            listDesktopFiles(profile.applicationFolders[f], {}, 0, files);
            for (const auto &[path, id] : files) {
                QString why;
                std::optional<DesktopEntry> e = DesktopEntry::read(enc(path), &why);
                if (!e) {
                    // An entry that cannot be read is logged and left out of byId too, so it does
                    // not shadow one of the same id.
                    Log::write(QStringLiteral("Uninstall: desktop entry skipped, %1: %2").arg(why, path));
                    continue;
                }
                entries << ScannedEntry{path, id, f, std::move(*e)};
                const QString icon = entries.last().entry.value(QStringLiteral("Icon"));
                // Counted before the hidden and shadowed entries are dropped, so an icon that such
                // an entry names also counts as shared.
                if (!icon.isEmpty())
                    iconUsers[icon] += 1;
                const QStringList launch = launchOf(entries.last().entry);
                // A set of ids, so a system entry and the user's copy of it count as one user of
                // the program.
                if (!launch.isEmpty())
                    programUsers[QFileInfo(launch.first()).fileName()].insert(id);
            }
        }
        QHash<QString, QList<int>> byId;
        // Entries were gathered folder by folder, so the first index under an id is the one that
        // wins.
        for (int i = 0; i < entries.size(); ++i)
            byId[entries[i].id] << i;

        for (int f = 0; f < profile.applicationFolders.size(); ++f) {
            const QString &folder = profile.applicationFolders[f];
            const bool inUserFolder = folder == userFolder;
            // Items whose owner only the package database can tell; they are held back until the
            // folder is done.
            QList<AMAppItem> systemItems;
            for (int i = 0; i < entries.size(); ++i) {
                if (cancel.isCancelled())
                    return;
                const ScannedEntry &s = entries[i];
                if (s.folder != f || byId.value(s.id).first() != i)
                    continue; // an entry earlier in the search order shadows it
                const DesktopEntry &e = s.entry;
                // This test comes after the shadowing test: a user's copy marked Hidden or
                // NoDisplay thus also keeps the system entry off the list.
                if (e.value(QStringLiteral("Type")) != QLatin1String("Application")
                    || e.isTrue(QStringLiteral("NoDisplay")) || e.isTrue(QStringLiteral("Hidden")))
                    continue;
                AMAppItem item = describe(e, s.path, s.id, inUserFolder || isUnder(s.path, userFolder));
                // A menu editor's copy of a system entry: the application is
                // the system entry's, and the copy goes with it.
                const ScannedEntry *shadowed = nullptr;
                const ScannedEntry *flatpakExport = nullptr;
                // Only an entry of the user's can be a copy; entry i comes first under its id, so
                // copies in other folders lie in later ones.
                if (item.owner == OwnerKind::UserLocal)
                    for (int j : byId.value(s.id)) {
                        // a/b.desktop and a-b.desktop in one folder share an id but are no copies
                        // of each other.
                        if (j == i || entries[j].folder == f)
                            continue;
                        if (isFlatpakExport(entries[j].path)) {
                            flatpakExport = flatpakExport ? flatpakExport : &entries[j];
                        } else if (!shadowed) {
                            shadowed = &entries[j];
                        }
                    }
                if (flatpakExport) {
                    // A copy of a Flatpak's entry: the application is the
                    // Flatpak, and the copy goes with it.
                    AMAppItem flatpak = describe(flatpakExport->entry, flatpakExport->path, s.id, false);
                    // describe may still refuse the Flatpak, for instance for an id that is not
                    // valid; then only the user's copy is offered.
                    if (flatpak.owner == OwnerKind::Flatpak) {
                        flatpak.name = item.name;
                        flatpak.entryCopies = {item.path};
                        flatpak.sizePaths << item.path;
                        found(std::move(flatpak));
                    } else {
                        // userCopyOnly reads the path from entryCopies, so it has to be set first.
                        item.entryCopies = {item.path};
                        userCopyOnly(item);
                        found(std::move(item));
                    }
                } else if (shadowed) {
                    systemItems << copyOfSystemEntry(item, *shadowed);
                } else if (item.owner == OwnerKind::Files) {
                    systemItems << item; // the package database decides
                } else {
                    found(std::move(item));
                }
            }
            resolvePackages(systemItems);
        }
    }

private:
    bool isFlatpakExport(const QString &path) const
    {
        for (const QString &inst : profile.flatpakInstallations)
            if (isUnder(path, inst + QStringLiteral("/exports")))
                return true;
        return false;
    }

    // The user's copy becomes the Entry of the system entry's application;
    // resolvePackages decides whether a package owns that.
    AMAppItem copyOfSystemEntry(const AMAppItem &copy, const ScannedEntry &system)
    {
        // Names, identities and search terms stay those of the user's copy; the paths to remove
        // and to measure are set anew.
        AMAppItem item = copy;
        item.owner = OwnerKind::Files;
        // resolvePackages looks the owner up by this path, so it must be the system entry's and
        // not the copy's.
        item.path = enc(system.path);
        item.date = creationDateOf(item.path);
        item.removalPaths.clear();
        item.sizePaths.clear();
        item.programPath.clear();
        item.iconPaths.clear();
        item.entryCopies = {copy.path};
        item.sizePaths << copy.path;
        return item;
    }

    // The icon files in the user's own icon folders that this entry alone
    // names; a theme icon has one file per size.
    QList<QByteArray> ownedIcons(const QString &icon) const
    {
        QList<QByteArray> out;
        // An icon that two entries name stays, or the other entry would lose its picture.
        if (icon.isEmpty() || iconUsers.value(icon) > 1)
            return out;
        const QStringList roots = {profile.userDataHome + QStringLiteral("/icons"),
                                   profile.home + QStringLiteral("/.icons"),
                                   profile.userDataHome + QStringLiteral("/pixmaps")};
        const auto keep = [&](const QString &path) {
            const QFileInfo fi(path);
            if (fi.isFile() && !fi.isSymLink() && reachedDirectly(fi.absoluteFilePath()))
                out << enc(fi.absoluteFilePath());
        };
        // An absolute icon is cleaned first, so a path such as icons/../photo.png is judged by
        // where it leads and falls outside the roots.
        if (icon.startsWith(QLatin1Char('/'))) {
            for (const QString &root : roots)
                if (isUnder(QDir::cleanPath(icon), root))
                    keep(QDir::cleanPath(icon));
            return out;
        }
        if (icon.contains(QLatin1Char('/')))
            return out;
        static const QStringList kExtensions = {QStringLiteral(".png"), QStringLiteral(".svg"), QStringLiteral(".svgz"),
                                                QStringLiteral(".xpm")};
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

    // Whether the path leads to itself, through no link to a folder: a link
    // in the way (~/Apps/Tool -> /opt/tool) would put the file outside the
    // home that the path suggests.
    bool reachedDirectly(const QString &path) const
    {
        // Both sides are resolved, so a home that is itself a link still works: with /home/u
        // leading to /data/u, /home/u/Apps/t resolves to /data/u/Apps/t, and both tails are
        // /Apps/t.
        const QString home = QFileInfo(profile.home).canonicalFilePath();
        const QString real = QFileInfo(path).canonicalFilePath();
        return !real.isEmpty() && isUnder(real, home)
               && real.mid(home.size()) == QDir::cleanPath(path).mid(QDir::cleanPath(profile.home).size());
    }

    // A program file the application owns: an AppImage in the home, or a
    // program inside a folder of the home named like the application.
    QByteArray ownedProgram(const QString &candidate, const QStringList &identities, bool *appImage,
                            QByteArray *folder) const
    {
        *appImage = false;
        // A bare name such as viewer is looked up in PATH and says nothing about which file it is.
        if (candidate.isEmpty() || !QFileInfo(candidate).isAbsolute())
            return {};
        const QString path = QDir::cleanPath(candidate);
        if (!isUnder(path, profile.home))
            return {};
        struct stat st;
        // lstat refuses a link as the program: its target may belong to something else.
        if (::lstat(enc(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || !reachedDirectly(path))
            return {};
        // An interpreter placed in the home, as in a Python virtual environment, runs other
        // programs too and is not owned.
        if (isInterpreterName(QFileInfo(path).fileName()))
            return {};
        // An AppImage carries the whole application in one file, so no folder named after it is
        // required.
        if (isAppImage(enc(path))) {
            *appImage = true;
            return enc(path);
        }
        // Climbs from the program's folder and stops below the home itself. For
        // ~/Apps/Tool/bin/tool and the identity Tool, bin does not match, Tool does, and folder
        // becomes ~/Apps/Tool; a program directly in ~/bin with no matching folder is not owned.
        for (QString dir = QFileInfo(path).absolutePath(); isUnder(dir, profile.home);
             dir = QFileInfo(dir).absolutePath())
            for (const QString &id : identities)
                if (RelatedFilesScanner::sameName(QFileInfo(dir).fileName(), id)) {
                    *folder = enc(dir);
                    return enc(path);
                }
        return {};
    }

    // Turns one entry into an item: first the names, then the identities, then the owner. The
    // result is a Flatpak, which lists no removal paths, an entry outside the user's folder, left
    // as Files for resolvePackages, or the user's own entry with its icons and program.
    AMAppItem describe(const DesktopEntry &e, const QString &path, const QString &id, bool inUserFolder)
    {
        AMAppItem item;
        item.kind = AppKind::Applications;
        item.path = enc(path);
        item.name = e.chineseValue(QStringLiteral("Name"));
        if (item.name.isEmpty())
            item.name = id;
        item.iconName = e.value(QStringLiteral("Icon"));
        item.bundleID = id;
        item.date = creationDateOf(item.path);
        const QStringList launch = launchOf(e);
        const QString program = launch.isEmpty() ? QString() : launch.first();
        const QString programName = QFileInfo(program).fileName();
        QString idTerm = id;
        // listDesktopFiles takes only names that end in .desktop, so these eight characters are
        // always there.
        idTerm.chop(8); // ".desktop"
        const bool interpreter = isInterpreterName(programName);
        const QString script = interpreter ? scriptOf(launch) : QString();
        // For python3 tool.py the program name would find everything of Python's, so the last part
        // of the id is searched instead.
        item.nameTerm = interpreter || programName.isEmpty() ? lastIdComponent(idTerm) : programName;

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
        // An exported entry without X-Flatpak is named after its application id, so the file name
        // supplies it.
        if (flatpakId.isEmpty() && !installation.isEmpty())
            flatpakId = idTerm;
        // The entry's own Flatpak id is passed along, so that flatpak run with that id does not
        // count as hosting another application.
        const bool hosted = hostsOtherApps(launch, flatpakId);

        // A hosted shortcut keeps identities empty, so nothing of the host's data is taken for its
        // own.
        if (!hosted) {
            item.identities << idTerm << e.value(QStringLiteral("Name"));
            if (!flatpakId.isEmpty())
                item.identities << flatpakId;
            // A program that more than one id starts is no identity: if two entries run office,
            // neither may claim the data named office. An AppImage gives its name without the
            // version.
            if (!interpreter && !programName.isEmpty() && programUsers.value(programName).size() <= 1)
                item.identities << (programName.endsWith(QLatin1String(".appimage"), Qt::CaseInsensitive)
                                        ? appImageTerm(programName)
                                        : programName);
            // python3 /opt/x/tool.py adds tool as an identity, not python3.
            if (!script.isEmpty())
                item.identities << withoutExtension(QFileInfo(script).fileName());
            item.identities.removeAll(QString());
            item.identities.removeDuplicates();
        }

        // The id is checked before it is put into a path or handed on as packageName.
        if (!hosted && !flatpakId.isEmpty() && UninstallTools::isValidFlatpakId(flatpakId)) {
            // A copy in the user's folder does not tell the installation, so one that has the
            // application deployed is looked for.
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
            item.nameTerm = lastIdComponent(flatpakId);
            item.searchNames << flatpakId;
            if (!installation.isEmpty()) {
                item.bundleVersion = flatpakVersion(installation, flatpakId);
                item.sizePaths << enc(installation + QStringLiteral("/app/") + flatpakId);
            }
            // No removal paths are set: flatpak takes the application away by id.
            return item;
        }

        // The entry's own path is the only one listed; resolvePackages clears it again when a
        // removable package owns the entry.
        if (!inUserFolder) {
            item.owner = OwnerKind::Files;
            addPath(item, path);
            return item;
        }

        // An entry of the user's: the entry, its icon, and the program only
        // when the application owns it. A shortcut into a program that hosts
        // other applications is only the shortcut and its icon.
        item.owner = OwnerKind::UserLocal;
        addPath(item, path);
        item.sizePaths << item.path;
        item.iconPaths = ownedIcons(item.iconName);
        item.sizePaths << item.iconPaths;
        // Returning here leaves programPath empty, since the program belongs to the host.
        if (hosted)
            return item;
        bool appImage = false;
        item.programPath = ownedProgram(interpreter ? script : program, item.identities, &appImage,
                                        &item.programFolder);
        if (!item.programPath.isEmpty())
            item.sizePaths << item.programPath;
        if (appImage) {
            item.owner = OwnerKind::AppImage;
            item.bundleVersion = e.value(QStringLiteral("X-AppImage-Version"));
            item.nameTerm = appImageTerm(programName);
        }
        return item;
    }

    // One query for the folder: which package owns each entry, then the
    // facts of those packages.
    void resolvePackages(QList<AMAppItem> &items)
    {
        if (items.isEmpty())
            return;
        QStringList paths;
        for (const AMAppItem &i : std::as_const(items))
            paths << i.displayPath();
        const QHash<QString, QString> owners = UninstallTools::packageOwners(paths);
        QStringList packages = owners.values();
        packages.removeDuplicates();
        const QHash<QString, PackageFacts> facts = UninstallTools::packageFacts(packages);
        for (AMAppItem &item : items) {
            if (cancel.isCancelled())
                return;
            const QString package = owners.value(item.displayPath());
            const bool copy = !item.entryCopies.isEmpty();
            if (!package.isEmpty()) {
                const PackageFacts f = facts.value(package);
                // Packages the system or the desktop depends on are not offered. Without a user's
                // copy the item is dropped here and never reaches found; with one, only the copy
                // is offered.
                if (f.essential || f.protectedPackage || isDesktopShellPackage(package)) {
                    Log::write(QStringLiteral("Uninstall: %1 not offered, package %2 is %3")
                                   .arg(item.displayPath(), package,
                                        f.protectedPackage ? QStringLiteral("protected")
                                        : f.essential      ? QStringLiteral("essential or required")
                                                           : QStringLiteral("part of the desktop")));
                    if (!copy) {
                        item.isSystemApp = true;
                        continue;
                    }
                    userCopyOnly(item);
                } else {
                    // From here the package manager removes the item, so the file paths go and the
                    // package name becomes an identity for related files.
                    item.owner = OwnerKind::DebPackage;
                    item.packageName = package;
                    item.bundleVersion = f.version;
                    item.fixedSize = f.installedBytes;
                    item.removalPaths.clear();
                    item.identities << package;
                    item.identities.removeDuplicates();
                    item.searchNames << package;
                }
            } else if (copy) {
                userCopyOnly(item);
            } else {
                // describe lists the path of such an entry for removal but not for measuring, so
                // it is added here once no package claims it.
                item.sizePaths << item.path;
            }
            found(std::move(item));
        }
    }

    // A user's copy of a system entry that no package we may remove owns:
    // the item is only that copy, and says so; the system's entry stays.
    static void userCopyOnly(AMAppItem &item)
    {
        // Taken by value, because entryCopies is cleared below while the path is still needed.
        const QByteArray copy = item.entryCopies.first();
        item.owner = OwnerKind::UserLocal;
        item.path = copy;
        item.date = creationDateOf(copy);
        item.entryCopies.clear();
        item.removalPaths.clear();
        addPath(item, QString::fromLocal8Bit(copy));
        item.sizePaths = {copy};
        item.identities.clear(); // the application's data is the system application's
        item.userCopyOnly = true;
    }

    const platform::UninstallProfile &profile;
    const CancelToken &cancel;
    const std::function<void(AMAppItem &&)> &found;
    QHash<QString, int> iconUsers;
    // Which entries start each program (by file name): a program that
    // several entries start (libreoffice, a browser with web apps) is no
    // one entry's name.
    QHash<QString, QSet<QString>> programUsers;
};
} // namespace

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
    // O_NONBLOCK keeps the open from hanging on a pipe, and O_NOFOLLOW refuses a link.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    unsigned char head[11] = {};
    // A file shorter than 11 bytes gives a short read and counts as no AppImage.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, head, sizeof head) == sizeof head;
    ::close(fd);
    // An ELF file with the letters AI at bytes 8 and 9 and the format type, 1 or 2, at byte 10.
    return ok && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && head[8] == 'A'
           && head[9] == 'I' && (head[10] == 1 || head[10] == 2);
}

bool isInterpreterName(const QString &fileName)
{
    // The tail accepts version numbers: python3.11 and bash-5.2 match, while python3-config and
    // node-red do not. The anchors make it the whole name.
    static const QRegularExpression re(QStringLiteral(
        "^(python|pypy|java|javaw|node|nodejs|deno|bun|sh|bash|dash|zsh|fish|ksh|mksh|csh|tcsh|perl|ruby|php|lua|"
        "luajit|"
        "mono|dotnet|gjs|qmlscene|qml|tclsh|wish|Rscript|julia|electron|env|xdg-open|gtk-launch|gio|exo-open|"
        "kioclient|kioclient5|kde-open|pkexec|sudo|snap|flatpak|wine|wine64|proton|steam-run|java-wrapper)"
        "[0-9.]*(-[0-9.]+)?$"));
    return re.match(fileName).hasMatch();
}

// Whether the program is only a host that runs something else named in its arguments. One telling
// argument is enough; otherwise a flatpak launch is judged by the id it runs. True makes describe
// keep the shortcut apart from the program and its data.
bool hostsOtherApps(const QStringList &launch, const QString &ownFlatpakId)
{
    if (launch.isEmpty())
        return false;
    // Needs two characters before the colon, so C: is left to the drive pattern.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:(//)?[^\\s]"));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    // The option must end there or go on with =: --app=x and --app-id match, --application does
    // not.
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
    for (qsizetype i = 1; i < launch.size(); ++i) {
        const QString &a = launch[i];
        // A file URL has a scheme too, but names a document and not a hosted application.
        if (a.startsWith(QLatin1String("file:")))
            continue;
        if (scheme.match(a).hasMatch() || drive.match(a).hasMatch() || hostedOption.match(a).hasMatch()
            || hostedAppId.match(a).hasMatch() || foreignProgram.match(a).hasMatch() || a == QLatin1String("-L"))
            return true;
    }
    if (program == QLatin1String("flatpak")) {
        const qsizetype run = launch.indexOf(QStringLiteral("run"));
        // Options between run and the id are skipped: in flatpak run --branch=stable
        // org.example.Maps the id compared is org.example.Maps. An empty own id differs from it,
        // so the launch counts as hosted.
        if (run > 0)
            for (qsizetype i = run + 1; i < launch.size(); ++i)
                if (!launch[i].startsWith(QLatin1Char('-')))
                    return launch[i] != ownFlatpakId;
    }
    return false;
}

QString flatpakVersion(const QString &installation, const QString &appId)
{
    // current and active are links that Flatpak keeps on the deployed version, so the files read
    // are those in use.
    const QString files = installation + QStringLiteral("/app/") + appId
                          + QStringLiteral("/current/active/files/share/");
    // The newer metainfo folder and name come first, the older appdata ones after; the first file
    // with a release decides.
    for (const QString &rel : {QStringLiteral("metainfo/%1.metainfo.xml"), QStringLiteral("metainfo/%1.appdata.xml"),
                               QStringLiteral("appdata/%1.appdata.xml")}) {
        const std::optional<QByteArray> bytes = SmallFile::read(files + rel.arg(appId), kMaxMetadataBytes);
        if (!bytes)
            continue;
        QXmlStreamReader xml(*bytes);
        // atEnd is also true after a parse error, so broken XML leaves the loop and the next place
        // is tried.
        while (!xml.atEnd()) {
            // AppStream lists releases newest first, so the first release element holds the
            // current version.
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("release"))
                return xml.attributes().value(QStringLiteral("version")).toString();
        }
    }
    return {};
}

void scan(const platform::UninstallProfile &profile, AppKind kind, const CancelToken &cancel,
          const std::function<void(AMAppItem &&)> &found)
{
    switch (kind) {
    // The temporary lives until run() returns, which is as long as its references are used.
    case AppKind::Applications: ApplicationScan(profile, cancel, found).run(); break;
    case AppKind::Widgets: scanAddOns(profile.widgetFolders, kind, cancel, found); break;
    case AppKind::Plugins: scanAddOns(profile.pluginFolders, kind, cancel, found); break;
    }
}

} // namespace LinuxCatalogue
