#include "core/browser/BrowserFiles.h"

#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraserStandards.h"
#include "core/jobs/CancelToken.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

BrowserProblem problemOf(const erasure::EntryResult &r)
{
    auto of = [](EntryOutcome o, int err) {
        switch (o) {
        case EntryOutcome::Erased: return BrowserProblem::None;
        case EntryOutcome::PermissionDenied:
        case EntryOutcome::ReadOnlyFileSystem: return BrowserProblem::PermissionDenied;
        case EntryOutcome::MountPointLeft:
        case EntryOutcome::MountPointEmptied: return BrowserProblem::OtherFileSystem;
        case EntryOutcome::OpenForWriting: return BrowserProblem::InUse;
        case EntryOutcome::Incomplete:
        case EntryOutcome::Vanished:
        case EntryOutcome::WriteFailed:
        case EntryOutcome::OtherNamesKept:
        case EntryOutcome::NotRegularFile:
        case EntryOutcome::NameTooLong:
        case EntryOutcome::VerifyFailed:
        case EntryOutcome::LowerLayerKept:
        case EntryOutcome::Cancelled: break;
        }
        return err != 0 && BrowserProblems::fromErrno(err) != BrowserProblem::Failed ? BrowserProblems::fromErrno(err)
                                                                                      : BrowserProblem::Failed;
    };
    if (r.outcome == EntryOutcome::Incomplete && !r.problems.isEmpty())
        return of(r.problems.first().outcome, r.problems.first().error);
    return of(r.outcome, r.error);
}

void failed(Removal &r, BrowserProblem p, int err)
{
    r.complete = false;
    BrowserProblems::note(r.problem, p);
    if (r.error == 0)
        r.error = err;
}

// Erases names of an open folder that are still there; a name gone meanwhile is gone.
Removal eraseIn(int dirFd, const QByteArray &folder, const QList<QByteArray> &names)
{
    Removal r;
    QList<QByteArray> present;
    for (const QByteArray &n : names) {
        struct stat st;
        if (::fstatat(dirFd, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            present << n;
        else if (errno != ENOENT)
            failed(r, BrowserProblems::fromErrno(errno), errno);
    }
    if (present.isEmpty())
        return r;
    erasure::EraseOptions options;
    // A browser's traces get the house standard's one random pass, read back
    // before the names go, whatever the File Eraser's stored choice is.
    options.standard = EraserStandards::standard(2);
    options.runnerLog = false;
    for (const erasure::EntryResult &e : erasure::eraseEntriesAt(dirFd, folder, present, options, neverCancelled())) {
        r.files += e.filesErased;
        if (e.outcome != EntryOutcome::Erased)
            failed(r, problemOf(e), e.error != 0 ? e.error : (e.problems.isEmpty() ? EIO : e.problems.first().error));
    }
    return r;
}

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

} // namespace BrowserFiles
