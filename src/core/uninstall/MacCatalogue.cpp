/*
 * Finds macOS items by walking folders and matching names by extension, then describes each match
 * from its property list. The scan picks the folder list for the kind and starts one recursive
 * walk per folder. The walk hands each match to itemForPath and passes the result straight to the
 * callback, so nothing is collected here. Cancelling stops the walk from entering further folders,
 * but items already reported stay reported.
 */
#include "core/uninstall/MacCatalogue.h"

#include "core/settings/Plist.h"
#include "core/desktop/SmallFile.h"

#include <QFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace MacCatalogue {
namespace {

QByteArray extensionOf(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    // A leading dot does not start an extension: "Foo.app" gives "app", while ".app" and "Foo"
    // both give an empty result.
    return dot <= 0 ? QByteArray() : name.mid(dot + 1);
}

bool isItemName(AppKind kind, const QByteArray &name, bool isFolder)
{
    const QByteArray ext = extensionOf(name);
    switch (kind) {
    // Only applications must be folders; the other kinds also match plain files. The comparison is
    // case-sensitive, so "Foo.APP" is no match.
    case AppKind::Applications: return isFolder && ext == "app";
    case AppKind::Widgets: return ext == "wdgt";
    case AppKind::Plugins:
        for (const char *e :
             {"app", "plugin", "webplugin", "component", "mdimporter", "qlgenerator", "dictionary", "safariextz"})
            if (ext == e)
                return true;
        return false;
    }
    return false;
}

struct Walker {
    AppKind kind;
    const CancelToken &cancel;
    const std::function<void(AMAppItem &&)> &found;
    // Folders entered in this walk, by identity: a link back to an outer
    // folder (or any folder twice) is not entered again.
    QSet<QPair<dev_t, ino_t>> entered;

    void walk(const QByteArray &folder)
    {
        if (cancel.isCancelled())
            return;
        struct stat st;
        if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return;
        if (entered.contains({st.st_dev, st.st_ino}))
            return;
        // Recorded before descending, so a link further down that leads back here is stopped by
        // the check above.
        entered.insert({st.st_dev, st.st_ino});
        DIR *dir = ::opendir(folder.constData());
        if (!dir)
            return;
        // The names are read in full and the handle closed before any recursion, so a deep tree
        // does not hold one open descriptor per level.
        QList<QByteArray> names;
        while (dirent *d = ::readdir(dir)) {
            if (qstrcmp(d->d_name, ".") != 0 && qstrcmp(d->d_name, "..") != 0)
                names << QByteArray(d->d_name);
        }
        ::closedir(dir);
        for (const QByteArray &name : std::as_const(names)) {
            const QByteArray path = folder + '/' + name;
            struct stat est;
            // Links to folders are followed, as macOS's own listing of these folders does.
            const bool isFolder = ::stat(path.constData(), &est) == 0 && S_ISDIR(est.st_mode);
            // A match is not entered, so an application nested inside another bundle is not listed
            // separately. Folders that don't match are searched.
            if (isItemName(kind, name, isFolder)) {
                AMAppItem item = itemForPath(path, kind);
                if (!(kind == AppKind::Applications && item.isSystemApp))
                    found(std::move(item));
            } else if (isFolder) {
                walk(path);
            }
        }
    }
};

} // namespace

std::optional<QVariantMap> bundleInfo(const QByteArray &path)
{
    const std::optional<QByteArray> bytes = SmallFile::read(path + "/Contents/Info.plist");
    if (!bytes)
        return std::nullopt;
    const std::optional<QVariant> root = Plist::parse(*bytes);
    // A list whose root is not a dictionary counts as having no info.
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return root->toMap();
}

AMAppItem itemForPath(const QByteArray &path, AppKind kind)
{
    AMAppItem item = itemForFile(path, kind);
    if (const std::optional<QVariantMap> info = bundleInfo(path)) {
        item.bundleID = info->value(QStringLiteral("CFBundleIdentifier")).toString();
        item.bundleVersion = info->value(QStringLiteral("CFBundleShortVersionString")).toString();
        QString term = info->value(QStringLiteral("CFBundleName")).toString();
        if (term.isEmpty())
            term = info->value(QStringLiteral("CFBundleExecutable")).toString();
        item.nameTerm = term;
        const QString display = info->value(QStringLiteral("CFBundleDisplayName")).toString();
        // Without a display name the extension is cut, so "Foo.app" becomes "Foo"; the name stays
        // untouched when no info could be read.
        if (!display.isEmpty())
            item.name = display;
        else if (const qsizetype dot = item.name.lastIndexOf(QLatin1Char('.')); dot > 0)
            item.name.truncate(dot);
    }
    // The final dot keeps an identifier such as "com.applefoo.bar" from matching.
    item.isSystemApp = item.bundleID.startsWith(QLatin1String("com.apple."));
    return item;
}

void scan(const platform::UninstallProfile &profile, AppKind kind, const CancelToken &cancel,
          const std::function<void(AMAppItem &&)> &found)
{
    const QStringList &folders = kind == AppKind::Applications ? profile.applicationFolders
                                 : kind == AppKind::Widgets    ? profile.widgetFolders
                                                               : profile.pluginFolders;
    for (const QString &folder : folders) {
        // Each listed folder gets a new walker, so the record of entered folders is not shared
        // between them.
        Walker w{kind, cancel, found, {}};
        w.walk(QFile::encodeName(folder));
    }
}

} // namespace MacCatalogue
