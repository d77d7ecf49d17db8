#include "core/traces/DesktopTraces.h"

#include "core/erasure/EraseTexts.h"
#include "core/log/Log.h"
#include "core/tools/ToolRun.h"
#include "core/traces/FileUri.h"
#include "core/traces/InPlaceRewrite.h"
#include "core/traces/PngText.h"
#include "core/traces/RecentLists.h"
#include "core/traces/TraceTexts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <list>
#include <optional>

namespace traces {

namespace {

constexpr qint64 kRecentListBytes = 64 << 20;
constexpr qint64 kSmallEntryBytes = 64 << 10;
constexpr int kIndexTimeoutMs = 20000;
constexpr int kIndexBatch = 200;
// How long the file miner is given to notice a file went, when it can no
// longer be asked to forget it: its monitor batches what it saw, and under
// load that takes a few seconds.
constexpr int kMinerNoticeMs = 15000;
constexpr int kMinerAskEveryMs = 250;
// From this many names in one folder on, they are erased as one staged folder.
constexpr int kStageFrom = 16;
constexpr int kPerStagedFolder = 32;

const char *const kThumbnailSizes[] = {"normal", "large", "x-large", "xx-large"};

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder == "/" ? '/' + name : folder + '/' + name;
}

// The path with its folders resolved as the kernel resolves them; the last
// name is kept, so a link stays the link.
QByteArray resolvedSpelling(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {};
    const QByteArray parent = slash == 0 ? QByteArray("/") : path.left(slash);
    char *real = ::realpath(parent.constData(), nullptr);
    if (!real)
        return {};
    QByteArray out(real);
    std::free(real);
    return joined(out, path.mid(slash + 1));
}

// The identity (device and inode) of what a descriptor or name is.
std::optional<std::pair<quint64, quint64>> identityOf(int dirFd, const char *name, int flags)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, flags) != 0)
        return std::nullopt;
    return std::pair<quint64, quint64>(quint64(st.st_dev), quint64(st.st_ino));
}

// The balooctl that keeps an index for this user, else empty.
QString balooIndexing(const platform::DesktopPlaces &places)
{
    QString baloo = platform::installedProgram(QStringLiteral("balooctl6"));
    if (baloo.isEmpty())
        baloo = platform::installedProgram(QStringLiteral("balooctl"));
    return !baloo.isEmpty() && QFile::exists(QFile::decodeName(places.dataHome + "/baloo/index")) ? baloo : QString();
}

// A volume's shared trash folder counts only as a real folder with the
// sticky bit; anything else may be a trap another user set.
bool usableSharedTrash(const OpenFolder &f)
{
    struct stat st;
    return f.valid() && ::fstat(f.get(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
}

} // namespace

DesktopTraces::DesktopTraces(platform::DesktopPlaces places) : m_places(std::move(places)) {}

DesktopTraces::~DesktopTraces()
{
    if (m_alongside.joinable())
        m_alongside.join();
}

void DesktopTraces::prepare(const QList<QByteArray> &entries, const CancelToken &cancel, bool listInside)
{
    m_entries = entries;
    m_spellings.clear();
    m_isFolder.clear();
    m_filesInside.clear();
    m_chosen = ChosenPaths();
    m_thumbnailNames.clear();
    m_topdirs.clear();
    m_chosenFolders.clear();
    m_chosenFiles.clear();
    m_aroundChosen.clear();
    m_placesNoted.clear();
    m_placesKnown = true;
    // The names of the files inside are worked out only where a thumbnail
    // may be kept under them (a link there counts: what it shows is said),
    // and their paths kept only for an index that is asked about each.
    struct stat st;
    m_wantNames = ::lstat(joined(m_places.cacheHome, "thumbnails").constData(), &st) == 0
                  || ::lstat(joined(m_places.home, ".thumbnails").constData(), &st) == 0;
    m_wantFiles = !balooIndexing(m_places).isEmpty();
    for (int i = 0; i < entries.size(); ++i) {
        const QByteArray &path = entries.at(i);
        QList<QByteArray> spellings{ChosenPaths::cleaned(path)};
        const QByteArray resolved = ChosenPaths::cleaned(resolvedSpelling(path));
        if (!resolved.isEmpty() && resolved != spellings.first())
            spellings.append(resolved);
        spellings.removeAll(QByteArray());
        struct statx sx = {};
        const bool known =
            ::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_MNT_ID, &sx) == 0;
        const bool folder = known && S_ISDIR(sx.stx_mode);
        m_spellings.append(spellings);
        m_isFolder.append(folder);
        m_filesInside.append(QList<QByteArray>());
        for (const QByteArray &s : std::as_const(spellings))
            m_chosen.add(i, s, folder);
        addThumbnailNames(i, spellings);
        noteChosenPlace(path, folder);
        if (folder && listInside && !cancel.isCancelled()) {
            ScopedFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            const Mount mount{quint64(makedev(sx.stx_dev_major, sx.stx_dev_minor)), quint64(sx.stx_mnt_id),
                              (sx.stx_mask & STATX_MNT_ID) != 0};
            QList<QByteArray> uris;
            if (m_wantNames) {
                for (const QByteArray &s : std::as_const(spellings))
                    uris.append(fileUri(s));
            }
            if (fd.valid())
                walkFolder(i, fd.get(), mount, spellings, uris);
        }
    }
    for (const QByteArray &top : platform::topFoldersOf(entries)) {
        if (!top.isEmpty() && !m_topdirs.contains(top))
            m_topdirs.append(top);
    }
}

void DesktopTraces::addThumbnailNames(int entry, const QList<QByteArray> &spellings)
{
    for (const QByteArray &s : spellings)
        m_thumbnailNames.insert(thumbnailName(fileUri(s)), entry);
}

void DesktopTraces::noteChosenPlace(const QByteArray &path, bool folder)
{
    if (const auto self = identityOf(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW))
        (folder ? m_chosenFolders : m_chosenFiles).insert(*self);
    // Every folder on the way, as the engine reaches it: by the path of its
    // parent, each link resolved.
    const QByteArray resolved = resolvedSpelling(path);
    const qsizetype slash = resolved.lastIndexOf('/');
    if (slash < 0) {
        m_placesKnown = false;
        return;
    }
    const QByteArray parent = resolved.left(slash);
    for (qsizetype end = parent.size(); end >= 0; end = end > 0 ? parent.lastIndexOf('/', end - 1) : -1) {
        const QByteArray folderPath = end == 0 ? QByteArray("/") : parent.left(end);
        if (m_placesNoted.contains(folderPath))
            break; // and so is every folder above it
        m_placesNoted.insert(folderPath);
        const auto id = identityOf(AT_FDCWD, folderPath.constData(), 0);
        if (!id) {
            m_placesKnown = false;
            return;
        }
        m_aroundChosen.insert(*id);
        if (end == 0)
            break;
    }
}

bool DesktopTraces::apart(const OpenFolder &folder, const QByteArray &file) const
{
    if (!m_placesKnown || !folder.valid())
        return false;
    const auto self = identityOf(folder.get(), "", AT_EMPTY_PATH);
    if (!self || m_aroundChosen.contains(*self))
        return false;
    if (!file.isEmpty()) {
        const auto f = identityOf(folder.get(), file.constData(), AT_SYMLINK_NOFOLLOW);
        if (f && (m_chosenFiles.contains(*f) || m_chosenFolders.contains(*f)))
            return false;
    }
    // Up to the root, by ".." from the folder itself: no chosen folder may
    // hold it, whatever path led to either.
    ScopedFd at(::openat(folder.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::optional<Identity> here = self;
    for (int depth = 0; at.valid() && depth < 4096; ++depth) {
        if (m_chosenFolders.contains(*here))
            return false;
        ScopedFd up(::openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::optional<Identity> above = up.valid() ? identityOf(up.get(), "", AT_EMPTY_PATH) : std::nullopt;
        if (!above)
            return false;
        if (*above == *here)
            return true;
        here = above;
        at = std::move(up);
    }
    return false;
}

bool DesktopTraces::takes(Pass pass, char kind, const OpenFolder &folder, const QByteArray &file)
{
    const auto id = identityOf(folder.get(), "", AT_EMPTY_PATH);
    if (!id)
        return pass == Pass::After;
    const QByteArray key = kind + QByteArray::number(id->first) + ':' + QByteArray::number(id->second) + '/' + file;
    if (pass == Pass::After)
        return !m_takenAlongside.contains(key);
    if (!apart(folder, file))
        return false;
    m_takenAlongside.insert(key);
    return true;
}

void DesktopTraces::walkFolder(int entry, int dirFd, const Mount &mount, const QList<QByteArray> &spellings,
                               const QList<QByteArray> &uris)
{
    const int dup = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = dup >= 0 ? ::fdopendir(dup) : nullptr;
    if (!dir) {
        if (dup >= 0)
            ::close(dup);
        return;
    }
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        // Only a folder needs a closer look (the mount it is on); the
        // folder's listing says what each name is.
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) {
            struct statx sx = {};
            if (::statx(dirFd, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MNT_ID, &sx) == 0) {
                isFolder = S_ISDIR(sx.stx_mode);
                const Mount on{quint64(makedev(sx.stx_dev_major, sx.stx_dev_minor)), quint64(sx.stx_mnt_id),
                               (sx.stx_mask & STATX_MNT_ID) != 0};
                if (isFolder && !on.same(mount)) {
                    // The erase leaves another mount alone, and so do its traces.
                    for (const QByteArray &s : spellings)
                        m_chosen.exclude(joined(s, name));
                    continue;
                }
            }
        }
        QList<QByteArray> innerUris;
        if (!uris.isEmpty()) {
            const QByteArray escaped = '/' + uriEscaped(name);
            for (const QByteArray &uri : uris) {
                innerUris.append(uri + escaped);
                m_thumbnailNames.insert(thumbnailName(innerUris.last()), entry);
            }
        }
        if (!isFolder) {
            if (m_wantFiles)
                m_filesInside[entry].append(joined(spellings.first(), name));
            continue;
        }
        QList<QByteArray> inner;
        inner.reserve(spellings.size());
        for (const QByteArray &s : spellings)
            inner.append(joined(s, name));
        ScopedFd sub(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.valid())
            walkFolder(entry, sub.get(), mount, inner, innerUris);
    }
    ::closedir(dir);
}

QList<DesktopTraces::Trash> DesktopTraces::trashFolders() const
{
    QList<Trash> out;
    const unsigned uid = m_places.userId;
    const QByteArray uidText = QByteArray::number(uid);
    auto add = [&out](OpenFolder folder, const QByteArray &path, const QByteArray &topdir, FolderRefusal why) {
        Trash t;
        t.path = path;
        t.topdir = topdir;
        if (folder.valid()) {
            t.folder = std::move(folder);
        } else if (why == FolderRefusal::Link || why == FolderRefusal::NotOwned) {
            t.refused = true;
        } else {
            return;
        }
        out.append(t);
    };
    FolderRefusal why = FolderRefusal::None;
    const OpenFolder data = openOwnFolder(m_places.dataHome, uid);
    if (data.valid()) {
        OpenFolder home = openOwnFolderAt(data, "Trash", uid, &why);
        add(std::move(home), joined(m_places.dataHome, "Trash"), {}, why);
    }
    for (const QByteArray &top : m_topdirs) {
        // The top folder is usually root's; only what lies in it must be ours.
        const OpenFolder topFolder = openOwnFolder(top, uid, &why);
        OpenFolder anyTop = topFolder;
        if (!anyTop.valid()) {
            ScopedFd fd(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!fd.valid())
                continue;
            anyTop = {std::make_shared<ScopedFd>(fd.release()), top};
        }
        const OpenFolder shared = openOwnFolderAt(anyTop, ".Trash", uid, &why, true);
        if (usableSharedTrash(shared)) {
            OpenFolder mine = openOwnFolderAt(shared, uidText, uid, &why);
            add(std::move(mine), joined(joined(top, ".Trash"), uidText), top, why);
        } else if (why == FolderRefusal::Link) {
            add({}, joined(top, ".Trash"), top, why);
        }
        OpenFolder own = openOwnFolderAt(anyTop, ".Trash-" + uidText, uid, &why);
        add(std::move(own), joined(top, ".Trash-" + uidText), top, why);
    }
    return out;
}

QList<TrashCopy> DesktopTraces::trashCopiesIn(const Trash &trash, const OpenFolder &info) const
{
    QList<TrashCopy> out;
    for (const QByteArray &infoName : folderNames(info.get())) {
        if (!infoName.endsWith(".trashinfo") || infoName.size() <= 10)
            continue;
        const std::optional<QByteArray> content = readSmallFile(info.get(), infoName, kSmallEntryBytes);
        if (!content)
            continue;
        const std::optional<TrashInfo> parsed = parseTrashInfo(*content);
        if (!parsed)
            continue;
        QByteArray original = parsed->path;
        if (!original.startsWith('/')) {
            // Relative to the volume's top in its own trash; the home trash
            // has no top to be relative to.
            if (trash.topdir.isEmpty())
                continue;
            original = joined(trash.topdir, original);
        }
        const int entry = m_chosen.entryOf(original);
        if (entry < 0)
            continue;
        TrashCopy c;
        c.originalPath = ChosenPaths::cleaned(original);
        c.trashFolder = trash.path;
        c.name = infoName.left(infoName.size() - 10);
        c.deletedAt = parsed->deletedAt;
        c.entry = entry;
        out.append(c);
    }
    return out;
}

QList<TrashCopy> DesktopTraces::trashCopies() const
{
    QList<TrashCopy> out;
    for (const Trash &t : trashFolders()) {
        if (t.refused)
            continue;
        const OpenFolder info = openOwnFolderAt(t.folder, "info", m_places.userId);
        if (info.valid())
            out += trashCopiesIn(t, info);
    }
    return out;
}

void DesktopTraces::startAlongside(const QList<TrashCopy> &chosenTrash, const erasure::EraseOptions &options,
                                   const CancelToken &cancel)
{
    if (m_alongside.joinable() || m_entries.isEmpty())
        return;
    // Every entry counts until the engine says which were cancelled.
    m_active = QList<bool>(m_entries.size(), true);
    m_alongsideOut = QList<EntryTraces>(m_entries.size());
    m_takenAlongside.clear();
    m_alongsideCancelled = false;
    erasure::EraseOptions quiet = options;
    quiet.runnerLog = false;
    m_alongside = std::thread([this, chosenTrash, quiet, cancel] {
        eraseAll(Pass::Alongside, m_alongsideOut, chosenTrash, quiet, cancel, nullptr);
        m_alongsideCancelled = cancel.isCancelled();
    });
}

QList<EntryTraces> DesktopTraces::erase(const QList<erasure::EntryResult> &results, const QList<TrashCopy> &chosenTrash,
                                        const erasure::EraseOptions &options, const CancelToken &cancel)
{
    QList<EntryTraces> out(m_entries.size());
    if (m_alongside.joinable()) {
        m_alongside.join();
        // What went alongside is counted whatever became of its entry. A
        // cancel left that pass halfway: its places are all looked at again
        // below, and only what is still there is said.
        if (m_alongsideCancelled)
            m_takenAlongside.clear();
        for (int i = 0; i < out.size() && i < m_alongsideOut.size(); ++i) {
            const EntryTraces &a = m_alongsideOut.at(i);
            out[i].thumbnails += a.thumbnails;
            out[i].recentEntries += a.recentEntries;
            out[i].trashCopies += a.trashCopies;
            if (!m_alongsideCancelled) {
                out[i].trashLeft += a.trashLeft;
                out[i].failures += a.failures;
            }
        }
    }
    m_active.clear();
    for (int i = 0; i < m_entries.size(); ++i)
        m_active.append(i < results.size() && results.at(i).outcome != erasure::EntryOutcome::Cancelled);
    if (!std::any_of(m_active.cbegin(), m_active.cend(), [](bool a) { return a; }))
        return out;
    erasure::EraseOptions quiet = options;
    quiet.runnerLog = false;
    QList<QByteArray> refused;
    eraseAll(Pass::After, out, chosenTrash, quiet, cancel, &refused);
    // A thumbnail folder that is a link or someone else's is never written;
    // a thumbnail of a chosen file still seen through it is said. Looked at
    // after the erase: a link to a folder erased in its own right (an old
    // ~/.thumbnails leading to the cache's) shows nothing any more.
    for (const QByteArray &place : std::as_const(refused)) {
        for (auto it = m_thumbnailNames.cbegin(); it != m_thumbnailNames.cend(); ++it) {
            struct stat st;
            if (active(it.value()) && ::stat(joined(place, it.key()).constData(), &st) == 0)
                out[it.value()].failures.append({joined(place, it.key()), TraceTexts::linkedFolderReason()});
        }
    }
    askSearchIndexes(out);
    int erased = 0;
    int failed = 0;
    for (const EntryTraces &t : std::as_const(out)) {
        erased += t.erasedCount();
        failed += int(t.failures.size());
    }
    Log::write(QStringLiteral("Desktop traces: %1 erased, %2 not erased").arg(erased).arg(failed));
    return out;
}

void DesktopTraces::eraseAll(Pass pass, QList<EntryTraces> &out, const QList<TrashCopy> &chosenTrash,
                             const erasure::EraseOptions &options, const CancelToken &cancel,
                             QList<QByteArray> *refused)
{
    QList<Pending> pending;
    QList<QByteArray> refusedHere;
    findThumbnails(pass, pending, refusedHere);
    eraseRecentLists(pass, out, pending, options);
    // After the engine a cancel stops what is left of the entries, not the
    // small copies of those already erased: they take moments, and leaving
    // them would make an erased entry fail. Alongside it, a cancel stops
    // them too, and what is left is taken up after. A trash copy can be a
    // large folder, so it stops.
    eraseNames(pending, out, options, pass == Pass::Alongside ? cancel : CancelToken());
    if (refused)
        *refused = refusedHere;
    eraseTrash(pass, out, chosenTrash, options, cancel);
}

QList<bool> DesktopTraces::eraseNames(const QList<Pending> &items, QList<EntryTraces> &out,
                                      const erasure::EraseOptions &options, const CancelToken &cancel)
{
    QList<bool> gone(items.size(), false);
    if (items.isEmpty())
        return gone;
    auto fail = [&out](const Pending &p, const QString &reason) {
        out[p.entry].failures.append({joined(p.folder.path, p.name), reason});
    };
    auto erased = [&out, &gone](const Pending &p, int index, bool counted) {
        gone[index] = true;
        if (counted && p.counter)
            ++(out[p.entry].*(p.counter));
    };
    // Each name handed to the engine is an entry of its own, flushed and
    // read back on its own; hundreds of thumbnails go much faster as one
    // folder's content. The names on one file system are moved into a
    // folder made beside the first of them, in folders of a few dozen (the
    // engine's threads each take one folder at a time), and that folder is
    // erased in one run; what the engine leaves goes back to its name. Too
    // few names to gain anything, or a name that cannot be moved there (on
    // another mount of the same device), is erased where it is.
    struct Staging {
        const OpenFolder *home = nullptr; // the folder it is made in
        QByteArray name;
        ScopedFd fd;
        std::vector<ScopedFd> subs;
        QList<int> staged; // the items moved in, in order
        bool left = false; // something could not be moved back out
    };
    QHash<int, quint64> deviceOf; // folder descriptor -> its device
    QMap<quint64, QList<int>> byDevice;
    for (int index = 0; index < items.size(); ++index) {
        const int fd = items.at(index).folder.get();
        if (!deviceOf.contains(fd)) {
            struct stat st;
            deviceOf.insert(fd, ::fstat(fd, &st) == 0 ? quint64(st.st_dev) : 0);
        }
        byDevice[deviceOf.value(fd)].append(index);
    }
    std::list<Staging> stagings;
    QHash<quint64, Staging *> stagingOf;
    for (auto it = byDevice.cbegin(); it != byDevice.cend(); ++it) {
        if (it.value().size() < kStageFrom)
            continue;
        Staging st;
        st.home = &items.at(it.value().first()).folder;
        st.name = ".dravoni-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        if (::mkdirat(st.home->get(), st.name.constData(), 0700) != 0)
            continue;
        st.fd.reset(::openat(st.home->get(), st.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!st.fd.valid()) {
            ::unlinkat(st.home->get(), st.name.constData(), AT_REMOVEDIR);
            continue;
        }
        stagings.push_back(std::move(st));
        stagingOf.insert(it.key(), &stagings.back());
    }
    QList<int> inPlace;
    for (int index = 0; index < items.size(); ++index) {
        const Pending &p = items.at(index);
        // What was found as a file and is a folder now was put there since:
        // it is no copy of the erased file, and the engine would take all of it.
        struct stat now;
        if (p.fileOnly && ::fstatat(p.folder.get(), p.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR(now.st_mode)) {
            fail(p, EraseTexts::outcomeReason(erasure::EntryOutcome::Vanished));
            continue;
        }
        Staging *st = stagingOf.value(deviceOf.value(p.folder.get()), nullptr);
        if (!st) {
            inPlace.append(index);
            continue;
        }
        const int sub = int(st->staged.size()) / kPerStagedFolder;
        if (sub >= int(st->subs.size())) {
            const QByteArray subName = QByteArray::number(sub);
            ScopedFd made;
            if (::mkdirat(st->fd.get(), subName.constData(), 0700) == 0)
                made.reset(
                    ::openat(st->fd.get(), subName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!made.valid()) {
                inPlace.append(index);
                continue;
            }
            st->subs.push_back(std::move(made));
        }
        const QByteArray to = QByteArray::number(st->staged.size());
        if (::renameat2(p.folder.get(), p.name.constData(), st->subs[std::size_t(sub)].get(), to.constData(),
                        RENAME_NOREPLACE)
            == 0) {
            st->staged.append(index);
        } else if (errno == EXDEV) {
            inPlace.append(index);
        } else {
            // Gone before it could be moved is no trace; anything else is said.
            struct stat left;
            if (::fstatat(p.folder.get(), p.name.constData(), &left, AT_SYMLINK_NOFOLLOW) == 0)
                fail(p, TraceTexts::notMovedReason());
            else
                erased(p, index, false);
        }
    }

    // The names left where they are, one engine run per folder.
    QMap<int, QList<int>> byFolder;
    for (const int index : std::as_const(inPlace))
        byFolder[items.at(index).folder.get()].append(index);
    for (const QList<int> &group : std::as_const(byFolder)) {
        QList<QByteArray> names;
        for (const int index : group)
            names.append(items.at(index).name);
        const OpenFolder &folder = items.at(group.first()).folder;
        const QList<erasure::EntryResult> done = erasure::eraseEntriesAt(folder.get(), folder.path, names, options,
                                                                         cancel);
        for (int i = 0; i < group.size(); ++i) {
            const Pending &p = items.at(group.at(i));
            const erasure::EntryOutcome o = i < done.size() ? done.at(i).outcome : erasure::EntryOutcome::Cancelled;
            if (o == erasure::EntryOutcome::Erased || o == erasure::EntryOutcome::Vanished)
                erased(p, group.at(i), o == erasure::EntryOutcome::Erased);
            else
                fail(p, EraseTexts::outcomeReason(o));
        }
    }

    for (Staging &st : stagings) {
        if (!st.staged.isEmpty()) {
            const QList<erasure::EntryResult> done = erasure::eraseEntriesAt(st.home->get(), st.home->path, {st.name},
                                                                             options, cancel);
            // Why the engine left a name, from its problems under the staging folder.
            QHash<int, erasure::EntryOutcome> why;
            const QByteArray prefix = joined(st.home->path, st.name) + '/';
            for (const erasure::EraseProblem &p : done.value(0).problems) {
                bool ok = false;
                const int k = p.path.startsWith(prefix) ? p.path.mid(prefix.size()).split('/').value(1).toInt(&ok) : -1;
                if (ok)
                    why.insert(k, p.outcome);
            }
            // Past the problems the engine lists, a name gone is not known erased.
            const bool allListed = done.value(0).problemCount <= done.value(0).problems.size();
            for (int i = 0; i < st.staged.size(); ++i) {
                const Pending &p = items.at(st.staged.at(i));
                const QByteArray from = QByteArray::number(i);
                const int subFd = st.subs[std::size_t(i / kPerStagedFolder)].get();
                struct stat left;
                if (::fstatat(subFd, from.constData(), &left, AT_SYMLINK_NOFOLLOW) != 0) {
                    // Gone from the folder; its content too unless the engine said
                    // otherwise (another hard link keeps it).
                    if (why.contains(i))
                        fail(p, EraseTexts::outcomeReason(why.value(i)));
                    else if (!allListed && done.value(0).outcome != erasure::EntryOutcome::Erased)
                        fail(p, TraceTexts::notErasedReason());
                    else
                        erased(p, st.staged.at(i), true);
                    continue;
                }
                // Left by the engine: back to its name, and said.
                const bool back =
                    ::renameat2(subFd, from.constData(), p.folder.get(), p.name.constData(), RENAME_NOREPLACE) == 0;
                st.left = st.left || !back;
                fail(p, why.contains(i)        ? EraseTexts::outcomeReason(why.value(i))
                        : cancel.isCancelled() ? EraseTexts::outcomeReason(erasure::EntryOutcome::Cancelled)
                                               : TraceTexts::notErasedReason());
            }
        }
        // The staging folder goes once empty; what the engine left went back.
        if (!st.left) {
            for (std::size_t k = 0; k < st.subs.size(); ++k)
                ::unlinkat(st.fd.get(), QByteArray::number(qulonglong(k)).constData(), AT_REMOVEDIR);
            ::unlinkat(st.home->get(), st.name.constData(), AT_REMOVEDIR);
        }
    }
    return gone;
}

void DesktopTraces::findThumbnails(Pass pass, QList<Pending> &pending, QList<QByteArray> &refused)
{
    const unsigned uid = m_places.userId;
    // Where thumbnails are kept: the XDG cache's and the older ~/.thumbnails.
    QList<QPair<QByteArray, QByteArray>> roots{{m_places.cacheHome, "thumbnails"}, {m_places.home, ".thumbnails"}};
    for (const auto &[base, rootName] : roots) {
        const OpenFolder parent = openOwnFolder(base, uid);
        if (!parent.valid())
            continue;
        FolderRefusal why = FolderRefusal::None;
        const OpenFolder root = openOwnFolderAt(parent, rootName, uid, &why);
        QList<OpenFolder> folders;
        auto take = [&](const OpenFolder &in, const QByteArray &name) {
            FolderRefusal r = FolderRefusal::None;
            OpenFolder f = openOwnFolderAt(in, name, uid, &r);
            if (f.valid()) {
                if (takes(pass, 't', f))
                    folders.append(f);
            } else if (r == FolderRefusal::Link || r == FolderRefusal::NotOwned)
                refused.append(joined(in.path, name));
        };
        if (!root.valid()) {
            if (why == FolderRefusal::Link || why == FolderRefusal::NotOwned)
                refused.append(joined(base, rootName));
        } else {
            for (const char *size : kThumbnailSizes)
                take(root, size);
            FolderRefusal r = FolderRefusal::None;
            const OpenFolder fail = openOwnFolderAt(root, "fail", uid, &r);
            if (fail.valid()) {
                for (const QByteArray &app : folderNames(fail.get()))
                    take(fail, app);
            } else if (r == FolderRefusal::Link || r == FolderRefusal::NotOwned) {
                refused.append(joined(root.path, "fail"));
            }
        }
        for (const OpenFolder &folder : std::as_const(folders)) {
            for (const QByteArray &name : folderNames(folder.get())) {
                if (!name.endsWith(".png"))
                    continue;
                int entry = m_thumbnailNames.value(name, -1);
                if (entry < 0) {
                    // Named after a URI spelled otherwise: the URI it keeps says whose it is.
                    ScopedFd fd(::openat(folder.get(), name.constData(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
                    if (!fd.valid())
                        continue;
                    const std::optional<QByteArray> uri = pngText(fd.get(), "Thumb::URI");
                    if (!uri)
                        continue;
                    const std::optional<QByteArray> path = pathFromFileUri(*uri);
                    if (!path)
                        continue;
                    entry = m_chosen.entryOf(*path);
                }
                if (active(entry))
                    pending.append({folder, name, entry, &EntryTraces::thumbnails});
            }
        }
    }
}

void DesktopTraces::eraseRecentLists(Pass pass, QList<EntryTraces> &out, QList<Pending> &pending,
                                     const erasure::EraseOptions &options)
{
    const unsigned uid = m_places.userId;
    // GTK's list, and the one older GTK kept in the home.
    const QList<QPair<QByteArray, QByteArray>> lists{{m_places.dataHome, "recently-used.xbel"},
                                                     {m_places.home, ".recently-used.xbel"}};
    for (const auto &[base, name] : lists) {
        const OpenFolder folder = openOwnFolder(base, uid);
        if (!folder.valid() || !takes(pass, 'g', folder, name))
            continue;
        QHash<int, int> taken;
        bool unreadable = false;
        const auto edit = [&](const QByteArray &document) -> std::optional<QByteArray> {
            const std::optional<QList<XbelBookmark>> bookmarks = xbelBookmarks(document);
            if (!bookmarks) {
                unreadable = true;
                return std::nullopt;
            }
            QList<XbelBookmark> remove;
            for (const XbelBookmark &b : *bookmarks) {
                const std::optional<QByteArray> path = pathFromFileUri(b.href);
                const int entry = path ? m_chosen.entryOf(*path) : -1;
                if (active(entry)) {
                    remove.append(b);
                    ++taken[entry];
                }
            }
            if (remove.isEmpty())
                return std::nullopt;
            return withoutBookmarks(document, remove);
        };
        const RewriteResult r = rewriteInPlace(folder.get(), name, kRecentListBytes, edit, options.standard,
                                               options.verify);
        const QByteArray where = joined(base, name);
        if (unreadable || (!r.ok && taken.isEmpty())) {
            // A list we cannot read or write (damaged, a link) may still name
            // a chosen file; looked at through whatever it is, it is said for
            // each entry whose URI it holds.
            QFile look(QFile::decodeName(where));
            const std::optional<QByteArray> raw = look.open(QIODevice::ReadOnly)
                                                      ? std::optional<QByteArray>(look.read(kRecentListBytes))
                                                      : std::nullopt;
            const QString reason = unreadable ? TraceTexts::unreadableListReason() : r.reason;
            for (int i = 0; raw && i < m_entries.size(); ++i) {
                if (!active(i))
                    continue;
                for (const QByteArray &s : m_spellings.at(i)) {
                    if (raw->contains(fileUri(s))) {
                        out[i].failures.append({where, reason});
                        break;
                    }
                }
            }
            continue;
        }
        for (auto it = taken.cbegin(); it != taken.cend(); ++it) {
            if (r.ok)
                out[it.key()].recentEntries += it.value();
            else
                out[it.key()].failures.append({where, r.reason});
        }
    }

    // KDE: one small desktop entry per document.
    const OpenFolder data = openOwnFolder(m_places.dataHome, uid);
    if (!data.valid())
        return;
    const OpenFolder kde = openOwnFolderAt(data, "RecentDocuments", uid);
    if (!kde.valid() || !takes(pass, 'k', kde))
        return;
    for (const QByteArray &name : folderNames(kde.get())) {
        if (!name.endsWith(".desktop"))
            continue;
        const std::optional<QByteArray> content = readSmallFile(kde.get(), name, kSmallEntryBytes);
        if (!content)
            continue;
        const std::optional<QByteArray> path = kdeRecentDocumentPath(*content, m_places.home);
        const int entry = path ? m_chosen.entryOf(*path) : -1;
        if (active(entry))
            pending.append({kde, name, entry, &EntryTraces::recentEntries});
    }
}

void DesktopTraces::eraseTrash(Pass pass, QList<EntryTraces> &out, const QList<TrashCopy> &chosen,
                               const erasure::EraseOptions &options, const CancelToken &cancel)
{
    const unsigned uid = m_places.userId;
    for (const Trash &trash : trashFolders()) {
        if (trash.refused) {
            if (pass == Pass::Alongside)
                continue;
            // Never written; looked at only to say what stays in it.
            ScopedFd fd(::open((trash.path + "/info").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!fd.valid())
                continue;
            const OpenFolder info{std::make_shared<ScopedFd>(fd.release()), trash.path + "/info"};
            for (const TrashCopy &c : trashCopiesIn(trash, info)) {
                if (active(c.entry))
                    out[c.entry].failures.append(
                        {joined(info.path, c.name + ".trashinfo"), TraceTexts::linkedTrashReason()});
            }
            continue;
        }
        if (!takes(pass, 'T', trash.folder))
            continue;
        const OpenFolder info = openOwnFolderAt(trash.folder, "info", uid);
        if (!info.valid())
            continue;
        const OpenFolder files = openOwnFolderAt(trash.folder, "files", uid);
        // The chosen copies of this trash go in two engine runs, content
        // first: a trashinfo is erased only once its content is gone.
        QList<TrashCopy> taking;
        for (const TrashCopy &c : trashCopiesIn(trash, info)) {
            if (!active(c.entry))
                continue;
            if (chosen.contains(c))
                taking.append(c);
            else
                out[c.entry].trashLeft.append(c);
        }
        if (taking.isEmpty())
            continue;
        QList<Pending> content;
        for (const TrashCopy &c : std::as_const(taking))
            content.append({files, c.name, c.entry, nullptr, false});
        // No files folder at all: nothing of the content is left to erase.
        const QList<bool> contentGone = files.valid() ? eraseNames(content, out, options, cancel)
                                                      : QList<bool>(taking.size(), true);
        QList<Pending> infos;
        for (int i = 0; i < taking.size(); ++i) {
            if (contentGone.at(i))
                infos.append({info, taking.at(i).name + ".trashinfo", taking.at(i).entry, &EntryTraces::trashCopies});
        }
        const QList<bool> infoGone = eraseNames(infos, out, options, cancel);
        QSet<QByteArray> erasedNames;
        for (int i = 0; i < infos.size(); ++i) {
            if (infoGone.at(i))
                erasedNames.insert(infos.at(i).name.chopped(10));
        }
        if (erasedNames.isEmpty())
            continue;
        // The cache of trashed folders' sizes names them too: "SIZE MTIME NAME" lines.
        const auto edit = [&erasedNames](const QByteArray &content) -> std::optional<QByteArray> {
            QByteArray kept;
            bool dropped = false;
            for (const QByteArray &line : content.split('\n')) {
                const QList<QByteArray> fields = line.split(' ');
                const std::optional<QByteArray> name = fields.size() == 3 ? percentDecoded(fields.at(2)) : std::nullopt;
                if (name && erasedNames.contains(*name)) {
                    dropped = true;
                    continue;
                }
                kept.append(line).append('\n');
            }
            if (!dropped)
                return std::nullopt;
            kept.chop(1);
            return kept;
        };
        const RewriteResult r = rewriteInPlace(trash.folder.get(), "directorysizes", kRecentListBytes, edit,
                                               options.standard, options.verify);
        if (!r.ok)
            Log::write(QStringLiteral("A trash's size cache could not be rewritten: %1").arg(r.reason));
    }
}

namespace {

// Whether tracker3's file index still holds path or anything below it. The
// URI goes into the query as a string literal: GLib's spelling escapes every
// quote, backslash and line break, so nothing in a name can end it early.
bool trackerStillNames(const QString &tracker, const QByteArray &path)
{
    const QString uri = QString::fromLatin1(fileUri(path));
    const QString query =
        QStringLiteral("SELECT ?url WHERE { ?u nie:url ?url . FILTER (?url = \"%1\" || STRSTARTS(?url, \"%1/\")) }")
            .arg(uri);
    const ToolResult r = ToolRun::run(tracker,
                                      {QStringLiteral("sparql"), QStringLiteral("-b"),
                                       QStringLiteral("org.freedesktop.Tracker3.Miner.Files"), QStringLiteral("-q"),
                                       query},
                                      kIndexTimeoutMs);
    // An index that cannot be asked is taken to still hold it.
    return !r.succeeded() || r.standardOutput.contains(uri.toLatin1());
}

} // namespace

void DesktopTraces::askSearchIndexes(QList<EntryTraces> &out)
{
    // An index is asked only where it keeps a database for this user: a
    // program installed but never run has nothing to forget.
    const QString tracker = platform::installedProgram(QStringLiteral("tracker3"));
    const bool trackerIndexes = !tracker.isEmpty()
                                && QFile::exists(QFile::decodeName(m_places.cacheHome + "/tracker3/files/meta.db"));
    const QString baloo = balooIndexing(m_places);
    const bool balooIndexes = !baloo.isEmpty();
    if (!trackerIndexes && !balooIndexes)
        return;
    // Entries tracker3 could not be asked to forget and still names, with
    // what it said.
    QList<std::pair<int, QByteArray>> trackerPending;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (!active(i))
            continue;
        const QByteArray &path = m_entries.at(i);
        const QString shown = QString::fromUtf8(path);
        // The tools take names as text: a name that is not UTF-8 cannot be handed over.
        if (shown.toUtf8() != path)
            continue;
        if (trackerIndexes) {
            const ToolResult r = ToolRun::run(tracker, {QStringLiteral("reset"), QStringLiteral("--file"), shown},
                                              kIndexTimeoutMs);
            // The reset refuses a file that is no longer there, and the
            // miner drops it only once its monitor reported the file gone:
            // the index is asked whether it still names the file or
            // anything below it.
            if (r.succeeded() || !trackerStillNames(tracker, m_entries.at(i))) {
                ++out[i].indexRequests;
                out[i].indexes << QStringLiteral("tracker3");
            } else {
                trackerPending.append({i, r.standardError});
            }
        }
        if (balooIndexes) {
            QStringList names{shown};
            for (const QByteArray &inner : m_filesInside.at(i)) {
                if (QString::fromUtf8(inner).toUtf8() == inner)
                    names << QString::fromUtf8(inner);
            }
            bool ok = true;
            QByteArray why;
            for (qsizetype from = 0; from < names.size(); from += kIndexBatch) {
                const ToolResult r = ToolRun::run(
                    baloo, QStringList{QStringLiteral("clear")} + names.mid(from, kIndexBatch), kIndexTimeoutMs);
                if (!r.succeeded()) {
                    ok = false;
                    why = r.standardError;
                }
            }
            if (ok) {
                ++out[i].indexRequests;
                out[i].indexes << QStringLiteral("Baloo");
            } else {
                out[i].failures.append(
                    {m_places.dataHome + "/baloo/index", TraceTexts::indexRefusedReason(QStringLiteral("Baloo"), why)});
            }
        }
    }
    // One wait serves every entry: the miner works through what it saw in
    // one go. What it still names at the end is said as left.
    QDeadlineTimer deadline(kMinerNoticeMs);
    while (!trackerPending.isEmpty()) {
        for (qsizetype k = trackerPending.size() - 1; k >= 0; --k) {
            const int i = trackerPending.at(k).first;
            if (!trackerStillNames(tracker, m_entries.at(i))) {
                ++out[i].indexRequests;
                out[i].indexes << QStringLiteral("tracker3");
                trackerPending.removeAt(k);
            }
        }
        if (trackerPending.isEmpty() || deadline.hasExpired())
            break;
        QThread::msleep(kMinerAskEveryMs);
    }
    for (const auto &[i, said] : std::as_const(trackerPending)) {
        out[i].failures.append(
            {m_places.cacheHome + "/tracker3/files", TraceTexts::indexRefusedReason(QStringLiteral("tracker3"), said)});
    }
}

} // namespace traces
