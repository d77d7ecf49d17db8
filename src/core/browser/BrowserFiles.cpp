#include "core/browser/BrowserFiles.h"

#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraserStandards.h"
#include "core/jobs/CancelToken.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
        fd = std::move(next);
    }
    if (names.isEmpty()) {
        ScopedFd root(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root.valid())
            return fail(errno);
        return root;
    }
    return fd;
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
    options.standard = EraserStandards::standard(2);
    options.runnerLog = false;
    return options;
}

// The names of an open folder that are still there; a name gone meanwhile is gone.
QList<QByteArray> presentIn(int dirFd, const QList<QByteArray> &names, Removal *r)
{
    QList<QByteArray> present;
    for (const QByteArray &n : names) {
        struct stat st;
        if (::fstatat(dirFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!present.contains(n))
                present << n;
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
    const QList<QByteArray> present = presentIn(dirFd, names, &r);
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

} // namespace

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
    const erasure::TreeMeasure m = erasure::measureAt(fd.get(), name, bytesOfPath(path), neverCancelled());
    if (!m.exists)
        return s;
    if (m.isLink) {
        s.problem = BrowserProblem::Link;
        return s;
    }
    s.bytes = m.bytes;
    s.problem = BrowserProblems::fromErrno(m.error);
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
        const erasure::TreeMeasure m = erasure::measureAt(fd.get(), name, folderBytes + '/' + name, neverCancelled());
        s.bytes += m.bytes;
        if (m.exists && !m.isLink)
            BrowserProblems::note(s.problem, BrowserProblems::fromErrno(m.error));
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

Listing entries(const QString &folder)
{
    Listing l;
    if (folder.trimmed().isEmpty())
        return l;
    ScopedFd fd = openFolder(folder, &l.problem);
    if (!fd.valid())
        return l;
    int err = 0;
    for (const QByteArray &n : namesIn(fd.get(), &err))
        l.names << QFile::decodeName(n);
    BrowserProblems::note(l.problem, BrowserProblems::fromErrno(err));
    l.names.sort();
    return l;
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

// Names of one file system moved into a folder of their own for one run of
// the engine, with where each came from.
struct Staged {
    int fromFd; // the folder it was in (the group's descriptor)
    QByteArray fromName;
    QSet<int> owners;
};
struct Staging {
    dev_t dev = 0;
    int parentFd = -1; // the folder the staging folder was made in
    QByteArray parentPath;
    QByteArray name; // the staging folder's name there
    ScopedFd fd;
    std::vector<Staged> staged;
    bool failed = false; // it could not be made: the names meant for it are erased in place
    qint64 files = 0;    // files and names moved into it
};

// The engine writes one file after the other and waits for each write to
// reach the device; a few runs side by side keep the device busy.
constexpr int kStagingRuns = 4;
// A staging folder's name; one left by a cleaning that was stopped halfway
// (the machine went down) holds only what that cleaning meant to erase.
const QByteArray kStagingPrefix = QByteArrayLiteral(".dravoni-cleaning-");

} // namespace

struct Batch::Data {
    // The names to erase in one folder, with who added each.
    struct Group {
        ScopedFd fd;
        dev_t dev = 0;
        ino_t ino = 0;
        QByteArray path;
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
    int owner = 0;
    std::vector<std::pair<int, std::function<BrowserProblem()>>> laters;
    std::vector<Group> groups;
    std::vector<Written> written;
    QMap<int, BrowserProblem> problems;
    Batch *outer = nullptr;
    bool finished = false;

    bool stage(std::vector<Staging> &stagings, const Group &g, const QByteArray &name, const QSet<int> &who);
    void eraseStaged(Staging &st);

    std::mutex noting; // the staged runs report side by side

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

bool Batch::Data::stage(std::vector<Staging> &stagings, const Group &g, const QByteArray &name, const QSet<int> &who)
{
    // A tree with a mount point inside is not moved: the mount would go
    // with it. Whatever could not be measured is left to the engine, which
    // reports it where it is.
    const erasure::TreeMeasure m = erasure::measureAt(g.fd.get(), name, g.path + '/' + name, neverCancelled());
    if (!m.exists || m.error != 0)
        return false;
    // The least filled of the file system's staging folders, or a new one
    // while there are fewer than kStagingRuns.
    auto it = stagings.end();
    int ofDevice = 0;
    for (auto s = stagings.begin(); s != stagings.end(); ++s) {
        if (s->dev != g.dev || s->failed)
            continue;
        ++ofDevice;
        if (it == stagings.end() || s->files < it->files)
            it = s;
    }
    if (it == stagings.end() || (it->files > 0 && ofDevice < kStagingRuns)) {
        Staging st;
        st.dev = g.dev;
        st.parentFd = g.fd.get();
        st.parentPath = g.path;
        st.name = kStagingPrefix + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        if (::mkdirat(g.fd.get(), st.name.constData(), 0700) == 0) {
            st.fd.reset(::openat(g.fd.get(), st.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!st.fd.valid()) {
                ::unlinkat(g.fd.get(), st.name.constData(), AT_REMOVEDIR);
                st.failed = true;
            }
        } else {
            st.failed = true;
        }
        stagings.push_back(std::move(st));
        it = stagings.end() - 1;
    }
    if (it->failed)
        return false;
    const QByteArray to = QByteArray::number(qulonglong(it->staged.size()));
    if (::renameat2(g.fd.get(), name.constData(), it->fd.get(), to.constData(), RENAME_NOREPLACE) != 0)
        return false;
    it->files += m.files + 1;
    it->staged.push_back({g.fd.get(), name, who});
    return true;
}

void Batch::Data::eraseStaged(Staging &st)
{
    if (st.failed)
        return;
    if (st.staged.empty()) {
        ::unlinkat(st.parentFd, st.name.constData(), AT_REMOVEDIR);
        return;
    }
    const QList<erasure::EntryResult> results = erasure::eraseEntriesAt(st.parentFd, st.parentPath, {st.name},
                                                                        eraseOptions(), neverCancelled());
    if (!results.isEmpty() && results.first().outcome == EntryOutcome::Erased)
        return;
    // Each problem belongs to the owners of the name it lies under; when not
    // every problem is listed, to all of them.
    QSet<int> all;
    for (const Staged &x : st.staged)
        all.unite(x.owners);
    const erasure::EntryResult r = results.value(0);
    const QByteArray prefix = st.parentPath + '/' + st.name + '/';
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
    ::unlinkat(st.parentFd, st.name.constData(), AT_REMOVEDIR);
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
    QList<QByteArray> all = names;
    if (it == d->groups.end()) {
        Data::Group g;
        g.fd.reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
        g.dev = st.st_dev;
        g.ino = st.st_ino;
        g.path = folderPath;
        d->groups.push_back(std::move(g));
        it = d->groups.end() - 1;
        // What a cleaning stopped halfway left here goes with this one.
        int err = 0;
        for (const QByteArray &n : namesIn(dirFd, &err)) {
            struct stat left;
            if (n.startsWith(kStagingPrefix) && ::fstatat(dirFd, n.constData(), &left, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISDIR(left.st_mode) && left.st_uid == ::geteuid())
                all << n;
        }
    }
    for (const QByteArray &n : all) {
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
    d->laters.emplace_back(d->owner, std::move(step));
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
            d->owner = it->first;
            const BrowserProblem p = it->second();
            if (p != BrowserProblem::None)
                d->note({it->first}, p);
        }
        d->laters.clear();
        flushWritten();
    }
    // Later removals run at once again (or go to the batch around this one).
    if (t_batch == this)
        t_batch = d->outer;
    // Each file system's names are moved into one new folder beside them and
    // erased with it in one run of the engine, whose small files then share
    // a flush per pass; a run per folder would flush at every folder. A name
    // that cannot be moved (another mount, a mount point inside it, no
    // right) is erased where it is.
    std::vector<Staging> stagings;
    for (const Data::Group &g : d->groups) {
        if (!g.fd.valid()) {
            d->note(g.allOwners(), BrowserProblem::Failed);
            continue;
        }
        // A name an earlier step of the batch took with its folder is gone with it.
        Removal unseen;
        const QList<QByteArray> present = presentIn(g.fd.get(), g.names, &unseen);
        if (!unseen.complete)
            d->note(g.allOwners(), unseen.problem);
        QList<QByteArray> inPlace;
        QList<QSet<int>> inPlaceOwners;
        for (const QByteArray &n : present) {
            const QSet<int> &who = g.owners[g.names.indexOf(n)];
            if (!d->stage(stagings, g, n, who)) {
                inPlace << n;
                inPlaceOwners << who;
            }
        }
        if (inPlace.isEmpty())
            continue;
        const QList<erasure::EntryResult> results = erasure::eraseEntriesAt(g.fd.get(), g.path, inPlace, eraseOptions(),
                                                                            neverCancelled());
        for (qsizetype i = 0; i < results.size() && i < inPlaceOwners.size(); ++i) {
            if (results[i].outcome != EntryOutcome::Erased)
                d->note(inPlaceOwners[i], problemOrFailed(results[i]));
        }
    }
    std::vector<std::thread> runs;
    for (Staging &st : stagings)
        runs.emplace_back([this, &st] { d->eraseStaged(st); });
    for (std::thread &t : runs)
        t.join();
    return d->problems;
}

} // namespace BrowserFiles
