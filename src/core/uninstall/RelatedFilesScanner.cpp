/*
 * Turns one application into the list of elements that can be removed with it. It starts from the
 * item itself, adds the copies of its entry, its program and its icons, then reads the profile's
 * folders and grades each entry's name against the item's identities. The set of listed paths runs
 * through all these stages, so a path taken early is not offered again later under a weaker grade.
 * Sizes come last, in a single call over all elements, because shared inodes can only be counted
 * once when the whole group is known.
 */
#include "core/uninstall/RelatedFilesScanner.h"

#include "core/uninstall/FolderSize.h"
#include "core/uninstall/UninstallTexts.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <dirent.h>
#include <sys/stat.h>

namespace RelatedFilesScanner {
namespace {

// Entries of the shared data folders that hold many programs' data or the
// desktop's own: never offered as one program's leftovers, whatever its name.
const QSet<QString> kSharedEntries = {
    QStringLiteral("applications"),
    QStringLiteral("icons"),
    QStringLiteral("flatpak"),
    QStringLiteral("mime"),
    QStringLiteral("fonts"),
    QStringLiteral("trash"),
    QStringLiteral("keyrings"),
    QStringLiteral("themes"),
    QStringLiteral("gnome-shell"),
    QStringLiteral("plasma"),
    QStringLiteral("cinnamon"),
    QStringLiteral("nautilus"),
    QStringLiteral("nautilus-python"),
    QStringLiteral("nemo"),
    QStringLiteral("kio"),
    QStringLiteral("kservices5"),
    QStringLiteral("thumbnailers"),
    QStringLiteral("fcitx5"),
    QStringLiteral("autostart"),
    QStringLiteral("user-dirs.dirs"),
    QStringLiteral("user-dirs.locale"),
    QStringLiteral("mimeapps.list"),
    QStringLiteral("recently-used.xbel"),
    QStringLiteral("sounds"),
    QStringLiteral("backgrounds"),
    QStringLiteral("dravoni"),
    QStringLiteral("systemd"),
    QStringLiteral("dconf"),
    QStringLiteral("environment.d"),
    QStringLiteral("pixmaps"),
    QStringLiteral("desktop-directories"),
    QStringLiteral("menus"),
    QStringLiteral("gtk-3.0"),
    QStringLiteral("gtk-4.0"),
    QStringLiteral("pulse"),
    QStringLiteral("fontconfig"),
};

// The extensions a program's own file may carry after its name.
const QSet<QString> kOwnExtensions = {
    QStringLiteral("conf"),     QStringLiteral("cfg"),     QStringLiteral("ini"),        QStringLiteral("json"),
    QStringLiteral("toml"),     QStringLiteral("yaml"),    QStringLiteral("yml"),        QStringLiteral("xml"),
    QStringLiteral("rc"),       QStringLiteral("log"),     QStringLiteral("db"),         QStringLiteral("sqlite"),
    QStringLiteral("state"),    QStringLiteral("lock"),    QStringLiteral("desktop"),    QStringLiteral("plist"),
    QStringLiteral("settings"), QStringLiteral("history"), QStringLiteral("savedstate"), QStringLiteral("growlticket"),
};

// Underscores are kept, so "foo_bar" and "foo-bar" stay different names. A name made only of
// separators comes out empty, and the callers treat that as no name.
QString normalized(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s.toLower())
        if (c != QLatin1Char(' ') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            out += c;
    return out;
}

// Splits at whatever is neither a letter nor a digit in any script: "org.gnome.Notes" gives "org",
// "gnome" and "notes".
QStringList words(const QString &s)
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return s.toLower().split(separators, Qt::SkipEmptyParts);
}

struct Found {
    QByteArray path;
    Certainty certainty;
    QString reason;
};

// Identities shorter than this take nothing loosely: "go" would offer half a
// home folder.
constexpr qsizetype kShortestLooseIdentity = 3;
// A word two names share makes them alike only when it says something.
constexpr qsizetype kShortestSharedWord = 4;

// Grades the direct entries of one folder and does not descend. A folder that cannot be opened
// adds nothing. Overlapping searches share `listed`, so the first one to reach a path decides its
// grade.
void addMatches(QList<Found> &out, QSet<QByteArray> &listed, const QString &folder, const QStringList &identities,
                bool linuxShared, const CancelToken &cancel)
{
    const QByteArray dirPath = QFile::encodeName(folder);
    DIR *dir = ::opendir(dirPath.constData());
    if (!dir)
        return;
    // All names are read and the folder closed before any matching, so the return on cancel below
    // leaves no handle open.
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
        // Built from the raw bytes, not from the decoded name: a name that does not decode cleanly
        // still leads to its own file.
        const QByteArray path = dirPath + '/' + raw;
        if (listed.contains(path))
            continue;
        Match best = Match::None;
        QString like;
        for (const QString &id : identities) {
            const Match m = matchEntry(name, id);
            // Exact replaces Loose, but Loose replaces only None, so the reason names the first
            // identity that matched loosely. With "Notes" and "org.gnome.Notes", the entry
            // "org.gnome.Notes" is first Loose by the word "notes", then Exact.
            if (m == Match::Exact || (m == Match::Loose && best == Match::None)) {
                best = m;
                like = id;
            }
            if (best == Match::Exact)
                break;
        }
        if (best == Match::None)
            continue;
        listed.insert(path);
        out << Found{path, best == Match::Exact ? Certainty::Certain : Certainty::Loose,
                     best == Match::Exact ? QString() : UninstallTexts::looseReason(like)};
    }
}

// The element takes its kind from the owner, and its applicationPath ties it back to the
// application it goes with.
AMAppItem elementFor(const QByteArray &path, const AMAppItem &owner, ElementRole role)
{
    AMAppItem e = itemForFile(path, owner.kind);
    e.role = role;
    e.applicationPath = owner.path;
    return e;
}

} // namespace

// Two names that normalize to nothing are not the same name; otherwise "-" would equal "..".
bool sameName(const QString &a, const QString &b)
{
    const QString x = normalized(a);
    return !x.isEmpty() && x == normalized(b);
}

// Tests run from strict to loose and the first hit decides. For Notes, "notes.conf" is Exact
// through its extension, while "notes.backup" is only Loose because "backup" is not a known
// extension.
Match matchEntry(const QString &entryName, const QString &identity)
{
    if (normalized(identity).isEmpty())
        return Match::None;
    if (sameName(entryName, identity))
        return Match::Exact;
    const qsizetype dot = entryName.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 marks a hidden file, not an extension. Only the last extension is taken
    // off: "app.conf.lock" is compared as "app.conf", so it is not an exact match for "app".
    if (dot > 0 && kOwnExtensions.contains(entryName.mid(dot + 1).toLower()) && sameName(entryName.left(dot), identity))
        return Match::Exact;
    // Exact matches were settled above, so "go" still takes "go.conf" but not "go-build".
    if (normalized(identity).size() < kShortestLooseIdentity)
        return Match::None;
    if (entryMatchesTerm(entryName, identity))
        return Match::Loose;
    // A word they share: "gnome-notes" for Notes, "libreoffice" for
    // LibreOffice Writer.
    const QStringList entryWords = words(entryName);
    // The word may come from any part of the identity: "org.gnome.Notes" also takes
    // "gnome-software" through "gnome", while "org" is too short. This is why such a match is
    // never more than Loose.
    for (const QString &w : words(identity))
        if (w.size() >= kShortestSharedWord && entryWords.contains(w))
            return Match::Loose;
    return Match::None;
}

bool entryMatchesTerm(const QString &entryName, const QString &term)
{
    const QString entry = entryName.toLower();
    QString t = term.toLower();
    if (t.isEmpty())
        return false;
    // A term with blanks is tried both ways: "Visual Studio" matches entries beginning with
    // "visual studio" or "visualstudio".
    QString compact = t;
    compact.remove(QLatin1Char(' '));
    for (const QString &candidate : {t, compact}) {
        // A term of blanks alone leaves an empty compact form, which would be a prefix of every
        // name.
        if (candidate.isEmpty() || !entry.startsWith(candidate))
            continue;
        // The length is compared first, because at() must not be asked for the character just past
        // the end.
        if (entry.size() == candidate.size() || !entry.at(candidate.size()).isLetterOrNumber())
            return true;
    }
    return false;
}

// The suffix stays only on items owned as plain files whose kind is not Applications; there it is
// part of the name. The 8 is the length of ".desktop".
QString identifierTerm(const AMAppItem &item)
{
    QString id = item.bundleID;
    if (item.owner != OwnerKind::Files || item.kind == AppKind::Applications)
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
    return id;
}

// The order of the stages decides how a path is presented, since each one skips what is already
// listed: the item's own paths first, then its entry, program and icons, then matches by name, and
// last the program folder.
QList<AMAppItem> relatedFilesToItem(const platform::UninstallProfile &profile, const AMAppItem &item,
                                    const CancelToken &cancel)
{
    QList<AMAppItem> out;
    AMAppItem self = item;
    self.role = ElementRole::Application;
    self.certainty = Certainty::Certain;
    self.applicationPath = item.path;
    self.reason = item.userCopyOnly ? UninstallTexts::userCopyOnlyReason() : UninstallTexts::ownerRemovalReason(item);
    // The item's own element is what its owner removes: the package, the
    // Flatpak, or its entry; the rest of what goes with it follows apart.
    if (item.owner == OwnerKind::UserLocal || item.owner == OwnerKind::AppImage) {
        // For these owners the size is measured over exactly the paths that the removal takes.
        self.sizePaths.clear();
        for (const RemovablePath &p : std::as_const(self.removalPaths))
            self.sizePaths << p.path;
    }
    out << self;
    // Starts with everything the first element already removes, so the later stages do not offer
    // the same path a second time.
    QSet<QByteArray> listed{item.path};
    for (const RemovablePath &p : std::as_const(item.removalPaths))
        listed.insert(p.path);
    // A path for which removablePathNow yields nothing is left out silently.
    const auto addOwn = [&](const QByteArray &path, ElementRole role) {
        if (listed.contains(path) || !removablePathNow(path))
            return;
        listed.insert(path);
        out << elementFor(path, item, role);
    };
    for (const QByteArray &p : item.entryCopies)
        addOwn(p, ElementRole::Entry);
    if (!item.programPath.isEmpty())
        addOwn(item.programPath, ElementRole::Program);
    for (const QByteArray &p : item.iconPaths)
        addOwn(p, ElementRole::Icon);

    const bool onLinux = profile.flavour == platform::UninstallProfile::Flavour::Linux;
    QStringList identities = item.identities;
    if (!onLinux) {
        // A bundle names itself by its name and identifier; without both it
        // has no identity to search by.
        const QString id = identifierTerm(item);
        if (!item.nameTerm.isEmpty() && !id.isEmpty() && id != QLatin1String(" "))
            identities = {item.nameTerm, id};
    }
    if (!identities.isEmpty()) {
        QList<Found> found;
        // A name-only search replaces the identities with a single one, the name term plus that
        // search's suffix.
        for (const platform::RelatedSearch &search : profile.relatedSearches)
            for (const QString &folder : search.folders)
                addMatches(found, listed, folder,
                           search.nameOnly ? QStringList{item.nameTerm + search.nameSuffix} : identities, onLinux,
                           cancel);
        for (const Found &f : std::as_const(found)) {
            AMAppItem e = elementFor(f.path, item, ElementRole::Data);
            e.certainty = f.certainty;
            e.reason = f.reason;
            out << e;
        }
    }
    // The folder the program lives in may hold the user's own files too: it
    // is offered, never ticked.
    if (!item.programFolder.isEmpty() && !listed.contains(item.programFolder) && removablePathNow(item.programFolder)) {
        listed.insert(item.programFolder);
        AMAppItem e = elementFor(item.programFolder, item, ElementRole::Program);
        e.certainty = Certainty::Loose;
        e.reason = UninstallTexts::programFolderReason();
        out << e;
    }

    // Sizes as the group frees them together: an inode two elements reach
    // counts once.
    QList<QByteArray> paths;
    // Index of each element's first path in the flat list. Elements with 2, 0 and 3 paths start at
    // 0, 2 and 2, and the sizes are added up from there.
    QList<qsizetype> firstOf;
    for (const AMAppItem &e : std::as_const(out)) {
        firstOf << paths.size();
        paths << e.sizePaths;
    }
    const QList<uint64_t> sizes = FolderSize::sizesOfPaths(paths, cancel);
    for (qsizetype i = 0; i < out.size(); ++i) {
        AMAppItem &e = out[i];
        // A fixed size takes precedence over the measured one.
        if (e.fixedSize) {
            e.sizeBytes = *e.fixedSize;
        } else {
            uint64_t sum = 0;
            for (qsizetype k = 0; k < e.sizePaths.size(); ++k)
                sum += sizes.value(firstOf[i] + k);
            e.sizeBytes = sum;
        }
        e.bIsGetSize = true;
    }
    return out;
}

} // namespace RelatedFilesScanner
