#include "core/uninstall/LinuxCatalogue.h"

#include "core/uninstall/DesktopEntry.h"
#include "core/uninstall/SmallFile.h"
#include "core/uninstall/UninstallTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QXmlStreamReader>

#include <dirent.h>
#include <sys/stat.h>

namespace LinuxCatalogue {
namespace {

constexpr qint64 kMaxMetadataBytes = 1024 * 1024;
constexpr int kMaxFolderDepth = 8;

// Programs that only start another one: the name term comes from the entry then.
const QSet<QString> kLaunchers = {
    QStringLiteral("sh"),      QStringLiteral("bash"),    QStringLiteral("dash"),   QStringLiteral("zsh"),
    QStringLiteral("env"),     QStringLiteral("python"),  QStringLiteral("python3"), QStringLiteral("perl"),
    QStringLiteral("java"),    QStringLiteral("mono"),    QStringLiteral("wine"),   QStringLiteral("flatpak"),
    QStringLiteral("xdg-open"), QStringLiteral("gtk-launch"), QStringLiteral("kioclient5"), QStringLiteral("pkexec"),
    QStringLiteral("sudo"),    QStringLiteral("snap"),
};

QByteArray enc(const QString &s) { return QFile::encodeName(s); }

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
            if (depth < kMaxFolderDepth && !fi.isSymLink())
                listDesktopFiles(root, rel, depth + 1, out);
        } else if (fi.fileName().endsWith(QLatin1String(".desktop"))) {
            QString id = rel;
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            out << qMakePair(fi.absoluteFilePath(), id);
        }
    }
}

QString programOf(const DesktopEntry &e)
{
    QStringList args = e.execArguments();
    // env VAR=value program ...
    if (!args.isEmpty() && QFileInfo(args.first()).fileName() == QLatin1String("env")) {
        args.removeFirst();
        while (!args.isEmpty() && (args.first().contains(QLatin1Char('=')) || args.first().startsWith(QLatin1Char('-'))))
            args.removeFirst();
    }
    return args.isEmpty() ? QString() : args.first();
}

QString lastIdComponent(const QString &id)
{
    return id.section(QLatin1Char('.'), -1);
}

// "Obsidian-1.4.16.AppImage" -> "Obsidian"
QString appImageTerm(const QString &fileName)
{
    QString base = fileName;
    if (base.endsWith(QLatin1String(".appimage"), Qt::CaseInsensitive))
        base.chop(9);
    for (qsizetype i = 1; i + 1 < base.size(); ++i)
        if ((base[i] == QLatin1Char('-') || base[i] == QLatin1Char('_')) && base[i + 1].isDigit())
            return base.left(i);
    return base;
}

bool isUnder(const QString &path, const QString &folder)
{
    return !folder.isEmpty() && path.startsWith(folder + QLatin1Char('/'));
}

void addPath(AMAppItem &item, const QString &path)
{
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
    for (const char *suffix : {"[zh_CN]", "[zh]"}) {
        const QString v = o.value(key + QLatin1String(suffix)).toString();
        if (!v.isEmpty())
            return v;
    }
    return o.value(key).toString();
}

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
        } else if (const std::optional<DesktopEntry> e = DesktopEntry::read(enc(path + QStringLiteral("/metadata.desktop")))) {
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

struct Pending {
    AMAppItem item;
    QString program;
};

class ApplicationScan
{
public:
    ApplicationScan(const platform::UninstallProfile &p, const CancelToken &c,
                    const std::function<void(AMAppItem &&)> &f)
        : profile(p), cancel(c), found(f)
    {
    }

    void run()
    {
        QSet<QString> seenIds;
        const QString userFolder = profile.userDataHome + QStringLiteral("/applications");
        for (const QString &folder : profile.applicationFolders) {
            if (cancel.isCancelled())
                return;
            QList<QPair<QString, QString>> files;
            listDesktopFiles(folder, {}, 0, files);
            QList<AMAppItem> systemItems;
            for (const auto &[path, id] : files) {
                if (seenIds.contains(id))
                    continue; // an entry earlier in the search order shadows it
                seenIds.insert(id);
                const std::optional<DesktopEntry> e = DesktopEntry::read(enc(path));
                if (!e || e->value(QStringLiteral("Type")) != QLatin1String("Application")
                    || e->isTrue(QStringLiteral("NoDisplay")) || e->isTrue(QStringLiteral("Hidden")))
                    continue;
                AMAppItem item = describe(*e, path, id, isUnder(path, userFolder) || folder == userFolder);
                if (item.owner == OwnerKind::Files)
                    systemItems << item; // the package database decides
                else
                    found(std::move(item));
            }
            resolvePackages(systemItems);
        }
    }

private:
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
        const QString program = programOf(e);
        const QString programName = QFileInfo(program).fileName();
        QString idTerm = id;
        idTerm.chop(8); // ".desktop"
        item.nameTerm = kLaunchers.contains(programName) || programName.isEmpty() ? lastIdComponent(idTerm)
                                                                                  : programName;

        QString flatpakId = e.value(QStringLiteral("X-Flatpak"));
        QString installation;
        for (const QString &inst : profile.flatpakInstallations)
            if (isUnder(path, inst + QStringLiteral("/exports")))
                installation = inst;
        if (flatpakId.isEmpty() && !installation.isEmpty())
            flatpakId = idTerm;
        if (!flatpakId.isEmpty() && UninstallTools::isValidFlatpakId(flatpakId)) {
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
            if (!installation.isEmpty()) {
                item.bundleVersion = flatpakVersion(installation, flatpakId);
                item.sizePaths << enc(installation + QStringLiteral("/app/") + flatpakId);
            }
            return item;
        }

        if (programName.endsWith(QLatin1String(".appimage"), Qt::CaseInsensitive)
            || e.contains(QStringLiteral("X-AppImage-Version"))) {
            item.owner = OwnerKind::AppImage;
            item.bundleVersion = e.value(QStringLiteral("X-AppImage-Version"));
            item.nameTerm = appImageTerm(programName);
            if (QFileInfo(program).isAbsolute() && QFileInfo(program).isFile() && !QFileInfo(program).isSymLink()) {
                addPath(item, program);
                item.sizePaths << enc(program);
            }
            if (inUserFolder)
                addPath(item, path);
            return item;
        }

        if (inUserFolder) {
            item.owner = OwnerKind::UserLocal;
            addPath(item, path);
            item.sizePaths << item.path;
            // The program goes too when it is the user's own file in the home.
            const QFileInfo pi(program);
            if (pi.isAbsolute() && isUnder(pi.absoluteFilePath(), profile.home) && pi.isFile() && !pi.isSymLink()) {
                addPath(item, pi.absoluteFilePath());
                item.sizePaths << enc(pi.absoluteFilePath());
            }
            return item;
        }
        item.owner = OwnerKind::Files;
        addPath(item, path);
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
            if (!package.isEmpty()) {
                const PackageFacts f = facts.value(package);
                if (f.essential || isDesktopShellPackage(package)) {
                    item.isSystemApp = true;
                    continue;
                }
                item.owner = OwnerKind::DebPackage;
                item.packageName = package;
                item.bundleVersion = f.version;
                item.fixedSize = f.installedBytes;
                item.removalPaths.clear();
            } else {
                item.sizePaths << item.path;
            }
            found(std::move(item));
        }
    }

    const platform::UninstallProfile &profile;
    const CancelToken &cancel;
    const std::function<void(AMAppItem &&)> &found;
};

} // namespace

bool isDesktopShellPackage(const QString &package)
{
    static const QSet<QString> shells = {
        QStringLiteral("gnome-shell"),        QStringLiteral("gnome-session"),     QStringLiteral("gnome-session-bin"),
        QStringLiteral("gnome-control-center"), QStringLiteral("gnome-shell-extension-prefs"),
        QStringLiteral("mutter"),             QStringLiteral("gdm3"),              QStringLiteral("plasma-workspace"),
        QStringLiteral("plasma-desktop"),     QStringLiteral("systemsettings"),    QStringLiteral("kwin-x11"),
        QStringLiteral("kwin-wayland"),       QStringLiteral("sddm"),              QStringLiteral("xfce4-session"),
        QStringLiteral("xfce4-panel"),        QStringLiteral("xfdesktop4"),        QStringLiteral("xfwm4"),
        QStringLiteral("xfce4-settings"),     QStringLiteral("cinnamon"),          QStringLiteral("cinnamon-session"),
        QStringLiteral("cinnamon-control-center"), QStringLiteral("muffin"),       QStringLiteral("mate-session-manager"),
        QStringLiteral("mate-panel"),         QStringLiteral("mate-control-center"), QStringLiteral("marco"),
        QStringLiteral("lxqt-session"),       QStringLiteral("lxqt-panel"),        QStringLiteral("lxqt-config"),
        QStringLiteral("lxsession"),          QStringLiteral("lxpanel"),           QStringLiteral("budgie-desktop"),
        QStringLiteral("lightdm"),            QStringLiteral("openbox"),           QStringLiteral("metacity"),
    };
    return shells.contains(package);
}

QString flatpakVersion(const QString &installation, const QString &appId)
{
    const QString files = installation + QStringLiteral("/app/") + appId + QStringLiteral("/current/active/files/share/");
    for (const QString &rel : {QStringLiteral("metainfo/%1.metainfo.xml"), QStringLiteral("metainfo/%1.appdata.xml"),
                               QStringLiteral("appdata/%1.appdata.xml")}) {
        const std::optional<QByteArray> bytes = SmallFile::read(files + rel.arg(appId), kMaxMetadataBytes);
        if (!bytes)
            continue;
        QXmlStreamReader xml(*bytes);
        while (!xml.atEnd()) {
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
    case AppKind::Applications:
        ApplicationScan(profile, cancel, found).run();
        break;
    case AppKind::Widgets:
        scanAddOns(profile.widgetFolders, kind, cancel, found);
        break;
    case AppKind::Plugins:
        scanAddOns(profile.pluginFolders, kind, cancel, found);
        break;
    }
}

} // namespace LinuxCatalogue
