#include "core/uninstall/RelatedFilesScanner.h"

#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/FolderSize.h"

#include <QFile>
#include <QSet>

#include <dirent.h>

namespace RelatedFilesScanner {
namespace {

// Entries of the shared data folders that hold many programs' data or the
// desktop's own: never offered as one program's leftovers, whatever its name.
const QSet<QString> kSharedEntries = {
    QStringLiteral("applications"), QStringLiteral("icons"),       QStringLiteral("flatpak"),
    QStringLiteral("mime"),         QStringLiteral("fonts"),       QStringLiteral("trash"),
    QStringLiteral("keyrings"),     QStringLiteral("themes"),      QStringLiteral("gnome-shell"),
    QStringLiteral("plasma"),       QStringLiteral("cinnamon"),    QStringLiteral("nautilus"),
    QStringLiteral("nautilus-python"), QStringLiteral("nemo"),     QStringLiteral("kio"),
    QStringLiteral("kservices5"),   QStringLiteral("thumbnailers"), QStringLiteral("fcitx5"),
    QStringLiteral("autostart"),    QStringLiteral("user-dirs.dirs"), QStringLiteral("user-dirs.locale"),
    QStringLiteral("mimeapps.list"), QStringLiteral("recently-used.xbel"), QStringLiteral("sounds"),
    QStringLiteral("backgrounds"),  QStringLiteral("dravoni"),     QStringLiteral("systemd"),
    QStringLiteral("dconf"),        QStringLiteral("environment.d"),
};

AMAppItem elementFor(const QByteArray &path, const AMAppItem &owner, const CancelToken &cancel)
{
    AMAppItem e = itemForFile(path, owner.kind);
    e.role = ElementRole::Data;
    e.applicationPath = owner.path;
    e.sizeBytes = FolderSize::sizeOfPath(path, cancel);
    e.bIsGetSize = true;
    return e;
}

void addMatches(QList<AMAppItem> &out, const QString &folder, const QString &term, bool linuxShared,
                const AMAppItem &owner, const CancelToken &cancel)
{
    const QByteArray dirPath = QFile::encodeName(folder);
    DIR *dir = ::opendir(dirPath.constData());
    if (!dir)
        return;
    QList<QByteArray> names;
    while (dirent *d = ::readdir(dir))
        if (qstrcmp(d->d_name, ".") != 0 && qstrcmp(d->d_name, "..") != 0)
            names << QByteArray(d->d_name);
    ::closedir(dir);
    for (const QByteArray &raw : std::as_const(names)) {
        if (cancel.isCancelled())
            return;
        const QString name = QString::fromLocal8Bit(raw);
        if (linuxShared && kSharedEntries.contains(name.toLower()))
            continue;
        if (entryMatchesTerm(name, term))
            out << elementFor(dirPath + '/' + raw, owner, cancel);
    }
}

} // namespace

bool entryMatchesTerm(const QString &entryName, const QString &term)
{
    const QString entry = entryName.toLower();
    QString t = term.toLower();
    if (t.isEmpty())
        return false;
    QString compact = t;
    compact.remove(QLatin1Char(' '));
    for (const QString &candidate : {t, compact}) {
        if (candidate.isEmpty() || !entry.startsWith(candidate))
            continue;
        if (entry.size() == candidate.size() || !entry.at(candidate.size()).isLetterOrNumber())
            return true;
    }
    return false;
}

QString identifierTerm(const AMAppItem &item)
{
    QString id = item.bundleID;
    if (item.owner != OwnerKind::Files || item.kind == AppKind::Applications)
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
    return id;
}

QList<AMAppItem> relatedFilesToItem(const platform::UninstallProfile &profile, const AMAppItem &item,
                                    const CancelToken &cancel)
{
    QList<AMAppItem> out;
    AMAppItem self = item;
    self.role = ElementRole::Application;
    self.certainty = Certainty::Certain;
    self.applicationPath = item.path;
    if (!self.sizeBytes) {
        self.sizeBytes = AppCatalogue::measure(self, cancel);
        self.bIsGetSize = true;
    }
    out << self;
    const QString name = item.nameTerm;
    const QString id = identifierTerm(item);
    if (name.isEmpty() || id.isEmpty() || id == QLatin1String(" "))
        return out;
    const bool onLinux = profile.flavour == platform::UninstallProfile::Flavour::Linux;
    for (const platform::RelatedSearch &search : profile.relatedSearches) {
        for (const QString &folder : search.folders) {
            if (search.nameOnly) {
                addMatches(out, folder, name + search.nameSuffix, onLinux, item, cancel);
                continue;
            }
            addMatches(out, folder, name, onLinux, item, cancel);
            addMatches(out, folder, id, onLinux, item, cancel);
        }
    }
    return out;
}

} // namespace RelatedFilesScanner
