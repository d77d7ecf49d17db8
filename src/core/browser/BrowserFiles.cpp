#include "core/browser/BrowserFiles.h"

#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraserStandards.h"
#include "core/jobs/CancelToken.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

BrowserProblem BrowserProblems::fromErrno(int err)
{
    switch (err) {
    case 0: return BrowserProblem::None;
    case EACCES:
    case EPERM:
    case EROFS: return BrowserProblem::PermissionDenied;
    case ELOOP: return BrowserProblem::Link;
    case EXDEV: return BrowserProblem::OtherFileSystem;
    case EBUSY:
    case ETXTBSY: return BrowserProblem::InUse;
    default: return BrowserProblem::Failed;
    }
}

namespace BrowserFiles {

namespace {

using erasure::EntryOutcome;

// A cancel token no one cancels: cleaning a category runs to its end.
const CancelToken &neverCancelled()
{
    static const CancelToken token;
    return token;
}

// A staging folder's name; one left by a cleaning that was stopped halfway
// holds only what that cleaning meant to erase of the profile it lies in.
const QByteArray kStagingPrefix = QByteArrayLiteral(".dravoni-cleaning-");

QByteArray bytesOfPath(const QString &path)
{
    QByteArray b = QFile::encodeName(path);
    while (b.size() > 1 && b.endsWith('/'))
        b.chop(1);
    return b;
}

// The folder part and the last name of an absolute path; false for "/" or a
// path that names no entry.
bool split(const QByteArray &path, QByteArray *folder, QByteArray *name)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return false;
    *folder = slash == 0 ? QByteArray("/") : path.left(slash);
    *name = path.mid(slash + 1);
    return !name->isEmpty() && *name != "." && *name != "..";
}

// Where a name (or, with an empty name, the folder itself) is mounted: two
// names are on one mount when both agree. Without a mount id from the kernel
// the device alone decides, which sees another file system but not a bind
// mount of the same one.
struct MountOf {
    bool ok = false;
    dev_t dev = 0;
    bool hasId = false;
    quint64 id = 0;
    bool operator==(const MountOf &o) const
    {
        return ok && o.ok && dev == o.dev && (!(hasId && o.hasId) || id == o.id);
    }
};

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

MountOf mountOf(int dirFd, const char *name)
{
    MountOf m;
    struct statx sx;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
    if (::statx(dirFd, name, flags, STATX_MNT_ID, &sx) != 0)
        return m;
    m.ok = true;
    m.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    m.hasId = (sx.stx_mask & STATX_MNT_ID) != 0;
    m.id = sx.stx_mnt_id;
    return m;
}

ScopedFd openFolderBytes(const QByteArray &path, BrowserProblem *problem, int *error)
{
    auto fail = [&](int err) {
        if (error)
            *error = err;
        if (problem)
            *problem = err == ENOENT ? BrowserProblem::None : BrowserProblems::fromErrno(err);
        return ScopedFd();
    };
    if (problem)
        *problem = BrowserProblem::None;
    if (error)
        *error = 0;
    if (!path.startsWith('/'))
        return fail(EINVAL);
    ScopedFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid())
        return fail(errno);
    const QList<QByteArray> parts = path.split('/');
    QList<QByteArray> names;
    for (const QByteArray &p : parts) {
        if (p.isEmpty() || p == ".")
            continue;
        if (p == "..")
            return fail(EINVAL); // a place is named plainly or not at all
        names << p;
    }
    // Below the outermost of a profile's folders (the browser's profiles
    // folder that holds the profile) every step stays on that folder's
    // mount; on the way to it the user's own layout (a home on its own disk,
    // a cache folder on tmpfs) counts.
    const Scope *scope = Scope::current();
    const Scope::Root *root = scope ? scope->outermostOf(path) : nullptr;
    const qsizetype rootDepth = root ? qsizetype(root->path.count('/')) : -1;
    MountOf rootMount;
    for (qsizetype i = 0; i < names.size(); ++i) {
        struct stat st;
        if (::fstatat(fd.get(), names[i].constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno);
        if (S_ISLNK(st.st_mode))
            return fail(ELOOP);
        if (!S_ISDIR(st.st_mode))
            return fail(ENOTDIR);
        const bool last = i == names.size() - 1;
        const int flags = (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        ScopedFd next(::openat(fd.get(), names[i].constData(), flags));
        if (!next.valid())
            return fail(errno);
        if (root && i + 1 == rootDepth)
            rootMount = mountOf(next.get(), "");
        else if (root && i + 1 > rootDepth && !(mountOf(next.get(), "") == rootMount))
            return fail(EXDEV);
        fd = std::move(next);
    }
    if (names.isEmpty()) {
        ScopedFd rootFd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!rootFd.valid())
            return fail(errno);
        return rootFd;
    }
    return fd;
}

// Whether the path is the outermost of the open Scope's folders that hold
// it, which may be a mount point of the user's own making.
bool isScopeFolder(const QByteArray &path)
{
    const Scope *scope = Scope::current();
    const Scope::Root *root = scope ? scope->outermostOf(path) : nullptr;
    return root && root->path == path;
}

// The name at a path, unless it is a mount point of its own below a
// profile's folder.
bool mountedHere(int dirFd, const QByteArray &name, const QByteArray &path)
{
    return !isScopeFolder(path) && isMountPoint(dirFd, name);
}

QList<QByteArray> namesIn(int dirFd, int *error)
{
    QList<QByteArray> names;
    *error = 0;
    const int fd = ::dup(dirFd);
    if (fd < 0) {
        *error = errno;
        return names;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        *error = errno;
        ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    for (;;) {
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e) {
            *error = errno;
            break;
        }
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QByteArray(e->d_name);
    }
    ::closedir(dir);
    return names;
}

BrowserProblem problemOfOutcome(EntryOutcome o, int err)
{
    switch (o) {
    case EntryOutcome::Erased: return BrowserProblem::None;
    case EntryOutcome::PermissionDenied:
    case EntryOutcome::ReadOnlyFileSystem: return BrowserProblem::PermissionDenied;
    case EntryOutcome::MountPointLeft:
    case EntryOutcome::MountPointEmptied: return BrowserProblem::OtherFileSystem;
    case EntryOutcome::OpenForWriting:
    case EntryOutcome::WriterUnknown: return BrowserProblem::InUse;
    case EntryOutcome::FolderLeft: return BrowserProblem::PermissionDenied;
    case EntryOutcome::Incomplete:
    case EntryOutcome::Vanished:
    case EntryOutcome::WriteFailed:
    case EntryOutcome::OtherNamesKept:
    case EntryOutcome::NotRegularFile:
    case EntryOutcome::NameTooLong:
    case EntryOutcome::VerifyFailed:
    case EntryOutcome::LowerLayerKept:
    case EntryOutcome::OverwrittenReplaced:
    case EntryOutcome::Cancelled: break;
    }
    return err != 0 && BrowserProblems::fromErrno(err) != BrowserProblem::Failed ? BrowserProblems::fromErrno(err)
                                                                                 : BrowserProblem::Failed;
}

BrowserProblem problemOf(const erasure::EntryResult &r)
{
    if (r.outcome == EntryOutcome::Incomplete && !r.problems.isEmpty())
        return problemOfOutcome(r.problems.first().outcome, r.problems.first().error);
    return problemOfOutcome(r.outcome, r.error);
}

void failed(Removal &r, BrowserProblem p, int err)
{
    r.complete = false;
    BrowserProblems::note(r.problem, p);
    if (r.error == 0)
        r.error = err;
}

erasure::EraseOptions eraseOptions()
{
    erasure::EraseOptions options;
    // A browser's traces get the house standard's one random pass, read back
    // before the names go, whatever the File Eraser's stored choice is.
    options.standard = EraserStandards::Standard::houseRandom();
    options.runnerLog = false;
    // A mount point that appeared at a gathered name since it was looked at
    // is left as it is, never emptied.
    options.emptyChosenMountPoints = false;
    return options;
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The names of an open folder that are still there; a name gone meanwhile is
// gone. A name that is a mount point of its own is left and said.
QList<QByteArray> presentIn(int dirFd, const QByteArray &folder, const QList<QByteArray> &names, Removal *r)
{
    QList<QByteArray> present;
    for (const QByteArray &n : names) {
        struct stat st;
        if (::fstatat(dirFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (mountedHere(dirFd, n, joined(folder, n))) {
                if (r)
                    failed(*r, BrowserProblem::OtherFileSystem, EXDEV);
            } else if (!present.contains(n)) {
                present << n;
            }
        } else if (errno != ENOENT && r) {
            failed(*r, BrowserProblems::fromErrno(errno), errno);
        }
    }
    return present;
}

// A failed call's errno as a problem, never None.
BrowserProblem failureOf(int err)
{
    const BrowserProblem p = BrowserProblems::fromErrno(err);
    return p == BrowserProblem::None ? BrowserProblem::Failed : p;
}

BrowserProblem problemOrFailed(const erasure::EntryResult &e)
{
    const BrowserProblem p = problemOf(e);
    return p == BrowserProblem::None ? BrowserProblem::Failed : p;
}

// Erases names of an open folder that are still there, at once or, while a
// batch is open, when it finishes.
Removal eraseIn(int dirFd, const QByteArray &folder, const QList<QByteArray> &names)
{
    Removal r;
    const QList<QByteArray> present = presentIn(dirFd, folder, names, &r);
    if (present.isEmpty())
        return r;
    if (Batch *batch = Batch::current()) {
        batch->addErase(dirFd, folder, present);
        return r;
    }
    for (const erasure::EntryResult &e :
         erasure::eraseEntriesAt(dirFd, folder, present, eraseOptions(), neverCancelled())) {
        r.files += e.filesErased;
        if (e.outcome != EntryOutcome::Erased)
            failed(r, problemOf(e), e.error != 0 ? e.error : (e.problems.isEmpty() ? EIO : e.problems.first().error));
    }
    return r;
}

thread_local Batch *t_batch = nullptr;
thread_local const Scope *t_scope = nullptr;

} // namespace

Scope::Scope(const QStringList &ownFolders, const QStringList &sharedFolders)
    : Scope([&] {
        QList<Root> roots;
        for (const QStringList *list : {&ownFolders, &sharedFolders}) {
            for (const QString &f : *list) {
                if (f.startsWith(QLatin1Char('/')))
                    roots << Root{QFile::encodeName(QDir::cleanPath(f)), list == &ownFolders};
            }
        }
        return roots;
    }())
{
}

Scope::Scope(QList<Root> roots) : m_roots(std::move(roots)), m_outer(t_scope)
{
    t_scope = this;
}

Scope::~Scope()
{
    t_scope = m_outer;
}

const Scope *Scope::current()
{
    return t_scope;
}

namespace {

bool holds(const QByteArray &folder, const QByteArray &path)
{
    return path == folder
           || (path.startsWith(folder) && path.size() > folder.size()
               && (folder.endsWith('/') || path.at(folder.size()) == '/'));
}

} // namespace

const Scope::Root *Scope::rootOf(const QByteArray &path) const
{
    const Root *best = nullptr;
    for (const Root &r : m_roots) {
        if (holds(r.path, path) && (!best || r.path.size() > best->path.size()))
            best = &r;
    }
    return best;
}

const Scope::Root *Scope::outermostOf(const QByteArray &path) const
{
    const Root *best = nullptr;
    for (const Root &r : m_roots) {
        if (holds(r.path, path) && (!best || r.path.size() < best->path.size()))
            best = &r;
    }
    return best;
}

bool isMountPoint(int dirFd, const QByteArray &name)
{
    const MountOf folder = mountOf(dirFd, "");
    const MountOf entry = mountOf(dirFd, name.constData());
    return folder.ok && entry.ok && !(folder == entry);
}

void Removal::add(const Removal &other)
{
    files += other.files;
    if (!other.complete) {
        complete = false;
        BrowserProblems::note(problem, other.problem);
        if (error == 0)
            error = other.error;
    }
}

ScopedFd openFolder(const QString &path, BrowserProblem *problem, int *error)
{
    return openFolderBytes(bytesOfPath(path), problem, error);
}

namespace {

// Adds what one name in an open folder holds. A link there is a trace of its
// own when it is only removed as a link; a place the rules name that is a
// link is a problem instead (linkIsPlace).
void measureName(int dirFd, const QByteArray &name, const QByteArray &path, bool linkIsPlace, Size &s)
{
    const erasure::TreeMeasure m = erasure::measureAt(dirFd, name, path, neverCancelled());
    if (!m.exists)
        return;
    if (m.isLink) {
        if (linkIsPlace)
            BrowserProblems::note(s.problem, BrowserProblem::Link);
        else
            ++s.files;
        return;
    }
    if (mountedHere(dirFd, name, path)) {
        BrowserProblems::note(s.problem, BrowserProblem::OtherFileSystem);
        return;
    }
    s.bytes += m.bytes;
    s.files += m.files;
    BrowserProblems::note(s.problem, BrowserProblems::fromErrno(m.error));
}

} // namespace

Size bytesOf(const QString &path)
{
    Size s;
    QByteArray folder, name;
    if (!split(bytesOfPath(path), &folder, &name))
        return s;
    BrowserProblem problem;
    ScopedFd fd = openFolderBytes(folder, &problem, nullptr);
    if (!fd.valid()) {
        s.problem = problem;
        return s;
    }
    measureName(fd.get(), name, bytesOfPath(path), true, s);
    return s;
}

Size bytesIn(const QString &folder, const QStringList &names)
{
    Size s;
    if (names.isEmpty())
        return s;
    const QByteArray folderBytes = bytesOfPath(folder);
    BrowserProblem problem;
    ScopedFd fd = openFolderBytes(folderBytes, &problem, nullptr);
    if (!fd.valid()) {
        s.problem = problem;
        return s;
    }
    for (const QString &n : names) {
        const QByteArray name = QFile::encodeName(n);
        measureName(fd.get(), name, joined(folderBytes, name), false, s);
    }
    return s;
}

Contents read(const QString &path, qint64 maxBytes)
{
    Contents c;
    QByteArray folder, name;
    if (!split(bytesOfPath(path), &folder, &name))
        return c;
    int err = 0;
    ScopedFd dir = openFolderBytes(folder, &c.problem, &err);
    if (!dir.valid())
        return c;
    struct stat there;
    if (::fstatat(dir.get(), name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
        && mountedHere(dir.get(), name, bytesOfPath(path))) {
        c.exists = true;
        c.problem = BrowserProblem::OtherFileSystem;
        return c;
    }
    ScopedFd fd(::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno != ENOENT) {
            c.exists = true;
            c.problem = BrowserProblems::fromErrno(errno);
        }
        return c;
    }
    c.exists = true;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        c.problem = BrowserProblem::Damaged;
        return c;
    }
    c.bytes.resize(qsizetype(st.st_size));
    qint64 done = 0;
    while (done < st.st_size) {
        const ssize_t n = ::read(fd.get(), c.bytes.data() + done, size_t(st.st_size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                c.problem = BrowserProblems::fromErrno(errno);
            break;
        }
        done += n;
    }
    c.bytes.truncate(qsizetype(done));
    return c;
}

bool exists(const QString &path)
{
    QByteArray folder, name;
    if (!split(bytesOfPath(path), &folder, &name))
        return false;
    ScopedFd fd = openFolderBytes(folder, nullptr, nullptr);
    struct stat st;
    return fd.valid() && ::fstatat(fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

// The names in a folder that keep says to keep, sorted.
Listing listing(const QString &folder, const std::function<bool(int dirFd, const QByteArray &name)> &keep)
{
    Listing l;
    if (folder.trimmed().isEmpty())
        return l;
    ScopedFd fd = openFolder(folder, &l.problem);
    if (!fd.valid())
        return l;
    int err = 0;
    for (const QByteArray &n : namesIn(fd.get(), &err)) {
        if (!keep || keep(fd.get(), n))
            l.names << QFile::decodeName(n);
    }
    BrowserProblems::note(l.problem, BrowserProblems::fromErrno(err));
    l.names.sort();
    return l;
}

} // namespace

Listing entries(const QString &folder)
{
    return listing(folder, {});
}

Listing unfinished(const QString &folder)
{
    return listing(folder, [](int dirFd, const QByteArray &n) {
        struct stat st;
        // Only this user's cleanings make them, and only as folders.
        return n.startsWith(kStagingPrefix) && ::fstatat(dirFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
               && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    });
}

Removal remove(const QString &path)
{
    Removal r;
    QByteArray folder, name;
    if (!split(bytesOfPath(path), &folder, &name)) {
        failed(r, BrowserProblem::Failed, EINVAL);
        return r;
    }
    BrowserProblem problem;
    int err = 0;
    ScopedFd fd = openFolderBytes(folder, &problem, &err);
    if (!fd.valid()) {
        if (err != ENOENT)
            failed(r, problem, err);
        return r;
    }
    struct stat st;
    if (::fstatat(fd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            failed(r, BrowserProblems::fromErrno(errno), errno);
        return r;
    }
    if (S_ISLNK(st.st_mode)) {
        failed(r, BrowserProblem::Link, ELOOP);
        return r;
    }
    return eraseIn(fd.get(), folder, {name});
}

Removal removeIn(const QString &folder, const QStringList &names)
{
    Removal r;
    if (names.isEmpty())
        return r;
    const QByteArray folderBytes = bytesOfPath(folder);
    BrowserProblem problem;
    int err = 0;
    ScopedFd fd = openFolderBytes(folderBytes, &problem, &err);
    if (!fd.valid()) {
        if (err != ENOENT)
            failed(r, problem, err);
        return r;
    }
    QList<QByteArray> list;
    for (const QString &n : names) {
        const QByteArray b = QFile::encodeName(n);
        if (b.isEmpty() || b.contains('/') || b == "." || b == "..") {
            failed(r, BrowserProblem::Failed, EINVAL);
            continue;
        }
        list << b;
    }
    r.add(eraseIn(fd.get(), folderBytes, list));
    return r;
}

namespace {

// Names moved into a folder of the cleaning's own for one run of the engine,
// with where each came from.
struct Staged {
    int fromFd; // the folder it was in (the group's descriptor)
    QByteArray fromName;
    QSet<int> owners;
};
// One profile folder's gathering place, made on first use.
struct Staging {
    QByteArray rootPath;
    ScopedFd rootFd; // the profile's folder, where the staging folder is made
    MountOf mount;   // the profile folder's own mount: only names on it are moved
    QByteArray name; // the staging folder's name there
    ScopedFd fd;
    std::vector<Staged> staged;
    bool failed = false; // it could not be made: the names meant for it are erased in place
};
// Names erased where they are, in one run of the engine.
struct InPlace {
    int dirFd;
    QByteArray path;
    QList<QByteArray> names;
    QList<QSet<int>> owners;
};

// The engine writes one file after the other and waits for each write to
// reach the device; a few runs side by side keep the device busy.
constexpr int kRunsAtOnce = 4;

} // namespace

struct Batch::Data {
    // The names to erase in one folder, with who added each.
    struct Group {
        ScopedFd fd;
        dev_t dev = 0;
        ino_t ino = 0;
        QByteArray path;
        QByteArray stagingRoot; // the profile folder it lies in; empty: erased where it is
        QList<QByteArray> names;
        QList<QSet<int>> owners;
        QSet<int> allOwners() const
        {
            QSet<int> all;
            for (const QSet<int> &o : owners)
                all.unite(o);
            return all;
        }
    };
    // One descriptor per file system written in place.
    struct Written {
        ScopedFd fd;
        dev_t dev = 0;
        QSet<int> owners;
    };
    struct Later {
        int owner;
        QList<Scope::Root> scope;
        std::function<BrowserProblem()> step;
    };
    int owner = 0;
    std::vector<Later> laters;
    std::vector<Group> groups;
    std::vector<Written> written;
    // The profile folders names were gathered under, opened when the first
    // name was added (inside its Scope, so reached as every place is).
    std::vector<Staging> stagings;
    QMap<int, BrowserProblem> problems;
    Batch *outer = nullptr;
    bool finished = false;

    Staging *stagingFor(const QByteArray &rootPath);
    bool stage(const Group &g, const QByteArray &name, const QSet<int> &who);
    void eraseStaged(Staging &st);
    void eraseInPlace(const InPlace &run);

    std::mutex noting; // the runs report side by side

    void note(const QSet<int> &who, BrowserProblem p)
    {
        const std::lock_guard<std::mutex> lock(noting);
        for (int o : who) {
            auto it = problems.find(o);
            if (it == problems.end())
                problems.insert(o, p);
            else
                BrowserProblems::note(*it, p);
        }
    }
};

Staging *Batch::Data::stagingFor(const QByteArray &rootPath)
{
    for (Staging &st : stagings) {
        if (st.rootPath == rootPath)
            return &st;
    }
    Staging st;
    st.rootPath = rootPath;
    st.rootFd = openFolderBytes(rootPath, nullptr, nullptr);
    st.mount = mountOf(st.rootFd.get(), "");
    st.failed = !st.rootFd.valid() || !st.mount.ok;
    stagings.push_back(std::move(st));
    return &stagings.back();
}

bool Batch::Data::stage(const Group &g, const QByteArray &name, const QSet<int> &who)
{
    Staging *st = nullptr;
    for (Staging &s : stagings) {
        if (s.rootPath == g.stagingRoot)
            st = &s;
    }
    if (!st || st->failed || !(mountOf(g.fd.get(), "") == st->mount))
        return false;
    // A tree with a mount point inside is not moved: the mount would go
    // with it. Whatever could not be measured is left to the engine, which
    // reports it where it is.
    const erasure::TreeMeasure m = erasure::measureAt(g.fd.get(), name, joined(g.path, name), neverCancelled());
    if (!m.exists || m.error != 0)
        return false;
    if (!st->fd.valid()) {
        st->name = kStagingPrefix + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        if (::mkdirat(st->rootFd.get(), st->name.constData(), 0700) != 0) {
            st->failed = true;
            return false;
        }
        st->fd.reset(::openat(st->rootFd.get(), st->name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!st->fd.valid()) {
            ::unlinkat(st->rootFd.get(), st->name.constData(), AT_REMOVEDIR);
            st->failed = true;
            return false;
        }
    }
    const QByteArray to = QByteArray::number(qulonglong(st->staged.size()));
    if (::renameat2(g.fd.get(), name.constData(), st->fd.get(), to.constData(), RENAME_NOREPLACE) != 0)
        return false;
    st->staged.push_back({g.fd.get(), name, who});
    return true;
}

void Batch::Data::eraseStaged(Staging &st)
{
    const QByteArray folder = joined(st.rootPath, st.name);
    const QList<erasure::EntryResult> results = erasure::eraseEntriesAt(st.rootFd.get(), st.rootPath, {st.name},
                                                                        eraseOptions(), neverCancelled());
    if (!results.isEmpty() && results.first().outcome == EntryOutcome::Erased)
        return;
    // Each problem belongs to the owners of the name it lies under; when not
    // every problem is listed, to all of them.
    QSet<int> all;
    for (const Staged &x : st.staged)
        all.unite(x.owners);
    const erasure::EntryResult r = results.value(0);
    const QByteArray prefix = folder + '/';
    bool told = !r.problems.isEmpty() && r.problemCount <= r.problems.size();
    for (const erasure::EraseProblem &p : r.problems) {
        bool ok = false;
        const qulonglong k = p.path.startsWith(prefix) ? p.path.mid(prefix.size()).split('/').value(0).toULongLong(&ok)
                                                       : 0;
        const BrowserProblem problem = problemOfOutcome(p.outcome, p.error);
        if (ok && k < st.staged.size())
            note(st.staged[k].owners, problem == BrowserProblem::None ? BrowserProblem::Failed : problem);
        else
            told = false;
    }
    if (!told)
        note(all, results.isEmpty() ? BrowserProblem::Failed : problemOrFailed(r));
    // What is left goes back to its place, where measuring again finds it.
    for (qsizetype k = 0; k < qsizetype(st.staged.size()); ++k) {
        const QByteArray from = QByteArray::number(qulonglong(k));
        if (::renameat2(st.fd.get(), from.constData(), st.staged[k].fromFd, st.staged[k].fromName.constData(),
                        RENAME_NOREPLACE)
                != 0
            && errno != ENOENT)
            note(st.staged[k].owners, failureOf(errno));
    }
    ::unlinkat(st.rootFd.get(), st.name.constData(), AT_REMOVEDIR);
}

void Batch::Data::eraseInPlace(const InPlace &run)
{
    const QList<erasure::EntryResult> results = erasure::eraseEntriesAt(run.dirFd, run.path, run.names, eraseOptions(),
                                                                        neverCancelled());
    for (qsizetype i = 0; i < results.size() && i < run.owners.size(); ++i) {
        if (results[i].outcome != EntryOutcome::Erased)
            note(run.owners[i], problemOrFailed(results[i]));
    }
}

Batch::Batch() : d(std::make_unique<Data>())
{
    d->outer = t_batch;
    t_batch = this;
}

Batch::~Batch()
{
    finish();
}

Batch *Batch::current()
{
    return t_batch;
}

void Batch::setOwner(int owner)
{
    d->owner = owner;
}

void Batch::addErase(int dirFd, const QByteArray &folderPath, const QList<QByteArray> &names)
{
    struct stat st;
    if (names.isEmpty() || ::fstat(dirFd, &st) != 0)
        return;
    auto it = std::find_if(d->groups.begin(), d->groups.end(), [&](const Data::Group &g) {
        return g.dev == st.st_dev && g.ino == st.st_ino && g.path == folderPath;
    });
    if (it == d->groups.end()) {
        Data::Group g;
        g.fd.reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
        g.dev = st.st_dev;
        g.ino = st.st_ino;
        g.path = folderPath;
        // Gathered only in the profile's own folder that holds it: a folder
        // the browser's profiles share, or one outside every profile, is
        // erased where it is.
        const Scope *scope = Scope::current();
        const Scope::Root *root = scope ? scope->rootOf(folderPath) : nullptr;
        if (root && root->own) {
            g.stagingRoot = root->path;
            d->stagingFor(root->path);
        }
        d->groups.push_back(std::move(g));
        it = d->groups.end() - 1;
    }
    for (const QByteArray &n : names) {
        const qsizetype i = it->names.indexOf(n);
        if (i >= 0) {
            it->owners[i].insert(d->owner);
        } else {
            it->names << n;
            it->owners << QSet<int>{d->owner};
        }
    }
}

void Batch::later(std::function<BrowserProblem()> step)
{
    const Scope *scope = Scope::current();
    d->laters.push_back({d->owner, scope ? scope->roots() : QList<Scope::Root>{}, std::move(step)});
}

void Batch::addWritten(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        d->note({d->owner}, BrowserProblems::fromErrno(errno));
        return;
    }
    for (Data::Written &w : d->written) {
        if (w.dev == st.st_dev) {
            w.owners.insert(d->owner);
            return;
        }
    }
    Data::Written w;
    w.fd.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    w.dev = st.st_dev;
    w.owners.insert(d->owner);
    d->written.push_back(std::move(w));
}

QMap<int, BrowserProblem> Batch::finish()
{
    if (d->finished)
        return d->problems;
    d->finished = true;
    auto flushWritten = [this] {
        for (const Data::Written &w : d->written) {
            if (!w.fd.valid())
                d->note(w.owners, BrowserProblem::Failed);
            else if (::syncfs(w.fd.get()) != 0)
                d->note(w.owners, failureOf(errno));
        }
    };
    // What was written in place first: a database's vacuum and journal wait
    // for the pages it zeroed.
    flushWritten();
    if (!d->laters.empty()) {
        // Last added first: a connection that attached another database
        // closes before that database's own.
        for (auto it = d->laters.rbegin(); it != d->laters.rend(); ++it) {
            d->owner = it->owner;
            const Scope scope(it->scope);
            const BrowserProblem p = it->step();
            if (p != BrowserProblem::None)
                d->note({it->owner}, p);
        }
        d->laters.clear();
        flushWritten();
    }
    // Later removals run at once again (or go to the batch around this one).
    if (t_batch == this)
        t_batch = d->outer;
    // The names under each profile folder are moved into one new folder
    // there and erased with it in one run of the engine, whose small files
    // then share a flush per pass; a run per folder would flush at every
    // folder. A name that cannot be moved (a mount point inside it, no right,
    // a folder the profiles share) is erased where it is; a name that is a
    // mount point itself is not erased at all.
    std::vector<InPlace> inPlace;
    for (const Data::Group &g : d->groups) {
        if (!g.fd.valid()) {
            d->note(g.allOwners(), BrowserProblem::Failed);
            continue;
        }
        // A name an earlier step of the batch took with its folder is gone
        // with it; one that became a mount point since is left.
        QList<QSet<int>> presentOwners;
        for (qsizetype i = 0; i < g.names.size(); ++i) {
            Removal unseen;
            const QList<QByteArray> present = presentIn(g.fd.get(), g.path, {g.names[i]}, &unseen);
            if (!unseen.complete)
                d->note(g.owners[i], unseen.problem);
            if (present.isEmpty() || (!g.stagingRoot.isEmpty() && d->stage(g, g.names[i], g.owners[i])))
                continue;
            if (inPlace.empty() || inPlace.back().dirFd != g.fd.get())
                inPlace.push_back({g.fd.get(), g.path, {}, {}});
            inPlace.back().names << g.names[i];
            inPlace.back().owners << g.owners[i];
        }
    }
    std::vector<std::function<void()>> runs;
    for (Staging &st : d->stagings) {
        if (st.fd.valid() && st.staged.empty())
            ::unlinkat(st.rootFd.get(), st.name.constData(), AT_REMOVEDIR);
        else if (st.fd.valid())
            runs.emplace_back([this, &st] { d->eraseStaged(st); });
    }
    for (const InPlace &run : inPlace)
        runs.emplace_back([this, &run] { d->eraseInPlace(run); });
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t w = 0; w < std::min(runs.size(), size_t(kRunsAtOnce)); ++w) {
        workers.emplace_back([&runs, &next] {
            for (size_t i = next++; i < runs.size(); i = next++)
                runs[i]();
        });
    }
    for (std::thread &t : workers)
        t.join();
    return d->problems;
}

} // namespace BrowserFiles
