/*
 * Gathers what goes with an item and puts a size on each part. relatedFilesToItem() starts with
 * the item, adds its own copies, program files and icons, then searches the profile's folders,
 * where matchEntry() grades each entry's name against the item's identities. One set of listed
 * paths runs through these steps, so the step that reaches a path first decides its role and
 * reason. Sizes come last, because files shared between elements can only be counted once when the
 * whole list is known.
 */
#include "core/uninstall/RelatedFilesScanner.h"

#include "core/uninstall/FolderSize.h"
#include "core/uninstall/Footprint.h"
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

// A name's letters without its separators (spaces, dashes, dots,
// underscores), lower-cased, and where separators stood between them.
struct Spelling {
    QString letters;
    // Each number is how many letters stand before a separator, not a position in the original
    // text.
    QList<qsizetype> breaks;
};

// "Code - Insiders" gives the letters "codeinsiders" and one break at 4: the space, dash and space
// all fall after the fourth letter and are recorded once.
Spelling spellingOf(const QString &s)
{
    Spelling out;
    for (const QChar c : s.toLower()) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('_')) {
            // Separators before the first letter are ignored, so a hidden ".code" is spelled like
            // "code".
            if (!out.letters.isEmpty() && (out.breaks.isEmpty() || out.breaks.last() != out.letters.size()))
                out.breaks << out.letters.size();
        } else {
            out.letters += c;
        }
    }
    // A separator at the end stands between no two letters, so its break is taken back.
    if (!out.breaks.isEmpty() && out.breaks.last() == out.letters.size())
        out.breaks.removeLast();
    return out;
}

// Splits at whatever is neither a letter nor a digit in Unicode, not at capitals: "LibreOffice
// Writer" gives "libreoffice" and "writer".
QStringList words(const QString &s)
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return s.toLower().split(separators, Qt::SkipEmptyParts);
}

struct Found {
    QByteArray path;
    Certainty certainty;
    // Empty for a certain match, which needs no explanation.
    QString reason;
};

// Identities shorter than this take nothing loosely: "go" would offer half a
// home folder.
constexpr qsizetype kShortestLooseIdentity = 3;
// A word two names share makes them alike only when it says something.
constexpr qsizetype kShortestSharedWord = 4;

// Adds to out and marks in listed the entries of one folder that match an identity. A folder that
// cannot be opened, such as one that does not exist, adds nothing.
void addMatches(QList<Found> &out, QSet<QByteArray> &listed, const QString &folder, const QStringList &identities,
                const CancelToken &cancel)
{
    const QByteArray dirPath = QFile::encodeName(folder);
    DIR *dir = ::opendir(dirPath.constData());
    if (!dir)
        return;
    // Names are kept as raw bytes and the path is built from them. The decoded text serves only
    // for comparing, so a name that does not decode cleanly still leads to its own file.
    QList<QByteArray> names;
    while (dirent *d = ::readdir(dir))
        if (qstrcmp(d->d_name, ".") != 0 && qstrcmp(d->d_name, "..") != 0)
            names << QByteArray(d->d_name);
    ::closedir(dir);
    for (const QByteArray &raw : std::as_const(names)) {
        if (cancel.isCancelled())
            return;
        const QString name = QString::fromLocal8Bit(raw);
        // The set is written in lower case, so the name has to be lowered for "Trash" to be found.
        // This comes before matching: even an exact identity does not bring such an entry in.
        if (kSharedEntries.contains(name.toLower()))
            continue;
        const QByteArray path = dirPath + '/' + raw;
        if (listed.contains(path))
            continue;
        Match best = Match::None;
        QString like;
        for (const QString &id : identities) {
            const Match m = matchEntry(name, id);
            // The first loose match is kept until an exact one replaces it. For the entry
            // "gnome-notes" and the identities "Notes" and "gnome-notes", the first is loose
            // through the shared word and the second makes it exact. like remembers the identity
            // that the loose reason names.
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

// The owner's path is what ties the element to its application.
AMAppItem elementFor(const QByteArray &path, const AMAppItem &owner, ElementRole role)
{
    AMAppItem e = itemForFile(path, owner.kind);
    e.role = role;
    e.applicationPath = owner.path;
    return e;
}

} // namespace

bool sameName(const QString &name, const QString &identity)
{
    const Spelling n = spellingOf(name);
    const Spelling id = spellingOf(identity);
    // A name made only of separators has no letters; without this test it would equal any other
    // such name.
    if (n.letters.isEmpty() || n.letters != id.letters)
        return false;
    // Words of the identity may run together in the name ("SampleApp" for
    // "Sample App"), but the name breaks only where the identity does.
    for (const qsizetype b : n.breaks)
        if (!id.breaks.contains(b))
            return false;
    return true;
}

Match matchEntry(const QString &entryName, const QString &identity)
{
    if (spellingOf(identity).letters.isEmpty())
        return Match::None;
    if (sameName(entryName, identity))
        return Match::Exact;
    const qsizetype dot = entryName.lastIndexOf(QLatin1Char('.'));
    // Only the last extension is dropped: "sample.conf" is Exact for "sample", while
    // "sample.conf.bak" is only Loose. A dot at the start is not an extension, hence dot > 0.
    if (dot > 0 && kOwnExtensions.contains(entryName.mid(dot + 1).toLower()) && sameName(entryName.left(dot), identity))
        return Match::Exact;
    // Stands after the exact tests, so "go" still takes "go" and "go.conf". Separators do not
    // count towards the length: "g-o" has two letters.
    if (spellingOf(identity).letters.size() < kShortestLooseIdentity)
        return Match::None;
    if (entryMatchesTerm(entryName, identity))
        return Match::Loose;
    // A word they share: "gnome-notes" for Notes, "libreoffice" for
    // LibreOffice Writer.
    const QStringList entryWords = words(entryName);
    // Short words are passed over: "web-app" and "Photo App" share only "app", three letters, and
    // stay unmatched.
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
    // Lets "Sample App" take "sampleapp-cache" as well as "sample app-cache". Only blanks are
    // removed; other separators stay.
    QString compact = t;
    compact.remove(QLatin1Char(' '));
    for (const QString &candidate : {t, compact}) {
        if (candidate.isEmpty() || !entry.startsWith(candidate))
            continue;
        // The length is compared first because at() must not read past the end. With the term
        // "go", "go-build" passes at the dash and "google" fails at its second "o".
        if (entry.size() == candidate.size() || !entry.at(candidate.size()).isLetterOrNumber())
            return true;
    }
    return false;
}

QList<AMAppItem> relatedFilesToItem(const platform::UninstallProfile &profile, const AMAppItem &item,
                                    const CancelToken &cancel)
{
    QList<AMAppItem> out;
    AMAppItem self = item;
    self.role = ElementRole::Application;
    self.certainty = Certainty::Certain;
    self.applicationPath = item.path;
    self.reason = item.userCopyOnly ? UninstallTexts::userCopyOnlyReason() : UninstallTexts::ownerRemovalReason(item);
    out << self;
    // Starts with the item's own path and removal paths, so that the searches below do not offer
    // them a second time.
    QSet<QByteArray> listed{item.path};
    for (const RemovablePath &p : std::as_const(item.removalPaths))
        listed.insert(p.path);
    // Skips what is already listed or no longer exists. The order of the three loops matters: a
    // path that is both an entry copy and a program path becomes an Entry.
    const auto addOwn = [&](const QByteArray &path, ElementRole role) {
        if (listed.contains(path) || !removablePathNow(path))
            return;
        listed.insert(path);
        out << elementFor(path, item, role);
    };
    for (const QByteArray &p : item.entryCopies)
        addOwn(p, ElementRole::Entry);
    for (const QByteArray &p : item.programPaths)
        addOwn(p, ElementRole::Program);
    for (const QByteArray &p : item.iconPaths)
        addOwn(p, ElementRole::Icon);

    // Without identities there is nothing to match by, so the search folders are not read.
    if (!item.identities.isEmpty()) {
        QList<Found> found;
        for (const platform::RelatedSearch &search : profile.relatedSearches)
            for (const QString &folder : search.folders)
                addMatches(found, listed, folder, item.identities, cancel);
        // While the program stays, its data is what it still reads: it goes
        // only when the user ticks it.
        const QString heldBack = item.stayingPrograms.isEmpty()
                                     ? QString()
                                     : UninstallTexts::dataOfStayingProgramReason(item.stayingPrograms.first());
        for (const Found &f : std::as_const(found)) {
            AMAppItem e = elementFor(f.path, item, ElementRole::Data);
            e.certainty = f.certainty;
            e.reason = f.reason;
            // Only certain matches are held back here; a loose one keeps the reason that says
            // which identity it resembles.
            if (!heldBack.isEmpty() && f.certainty == Certainty::Certain) {
                e.untickedAtFirst = true;
                e.reason = heldBack;
            }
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
    // counts once. What a package manager removes is measured from what it
    // would take away.
    QList<QByteArray> paths;
    // Both run parallel to out and mark each element's stretch of paths. Elements with 2, 0 and 1
    // paths give firstOf 0, 2, 2 and countOf 2, 0, 1.
    QList<qsizetype> firstOf, countOf;
    for (const AMAppItem &e : std::as_const(out)) {
        firstOf << paths.size();
        const qsizetype before = paths.size();
        // Must stay the exact opposite of the condition in the size loop below: an element
        // measured by its package manager adds no paths here, and one that adds none would
        // otherwise sum to 0 there.
        if (e.role != ElementRole::Application || (e.owner != OwnerKind::DebPackage && e.owner != OwnerKind::Flatpak))
            for (const RemovablePath &p : e.removalPaths)
                paths << p.path;
        countOf << paths.size() - before;
    }
    // One call for all paths, since separate calls could not see an inode shared between elements.
    // The results are read back by index, so paths must keep its order.
    const QList<uint64_t> sizes = FolderSize::sizesOfPaths(paths, cancel);
    for (qsizetype i = 0; i < out.size(); ++i) {
        AMAppItem &e = out[i];
        if (e.role == ElementRole::Application && (e.owner == OwnerKind::DebPackage || e.owner == OwnerKind::Flatpak)) {
            e.sizeBytes = ownerRemovalBytes(e, false, cancel);
            // Only a Debian package gets a second figure, as purging its configuration files is a
            // separate choice.
            if (e.owner == OwnerKind::DebPackage)
                e.purgeBytes = ownerRemovalBytes(e, true, cancel);
        } else {
            uint64_t sum = 0;
            for (qsizetype k = 0; k < countOf[i]; ++k)
                sum += sizes.value(firstOf[i] + k);
            e.sizeBytes = sum;
        }
        e.bIsGetSize = true;
    }
    return out;
}

uint64_t ownerRemovalBytes(const AMAppItem &item, bool purge, const CancelToken &cancel)
{
    if (item.owner == OwnerKind::DebPackage)
        return Footprint::ofPackage(item.packageName, purge).bytes();
    // Flatpak deploys files as hard links to the objects in its repository, so the footprint is
    // given both folders. purge plays no part here, and a Flatpak without a known installation
    // counts 0.
    if (item.owner == OwnerKind::Flatpak && !item.flatpakInstallation.isEmpty())
        return Footprint::ofFlatpak(
                   QFile::encodeName(item.flatpakInstallation + QStringLiteral("/app/") + item.packageName),
                   QFile::encodeName(item.flatpakInstallation + QStringLiteral("/repo/objects")), cancel)
            .bytes();
    return 0;
}

uint64_t tickedBytes(const QList<AMAppItem> &group)
{
    uint64_t sum = 0;
    for (const AMAppItem &e : group)
        if (e.startsTicked())
            sum += e.sizeBytes.value_or(0);
    return sum;
}

} // namespace RelatedFilesScanner
