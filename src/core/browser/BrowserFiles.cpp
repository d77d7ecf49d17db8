#include "core/browser/BrowserFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BrowserFiles {

namespace {

// Deeper than any browser's data; a tree deeper than this is not walked further.
constexpr int MaxDepth = 64;

struct Parent {
    int fd = -1;
    QByteArray name;
    ~Parent()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool openParent(const QString &path, Parent &p)
{
    QByteArray bytes = QFile::encodeName(path);
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    const int slash = bytes.lastIndexOf('/');
    if (slash < 0 || slash == bytes.size() - 1)
        return false;
    p.name = bytes.mid(slash + 1);
    if (p.name == "." || p.name == "..")
        return false;
    const QByteArray parent = slash == 0 ? QByteArray("/") : bytes.left(slash);
    p.fd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return p.fd >= 0;
}

QList<QByteArray> namesIn(int dirFd)
{
    QList<QByteArray> names;
    const int fd = ::dup(dirFd);
    if (fd < 0)
        return names;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names << QByteArray(e->d_name);
    }
    ::closedir(dir);
    return names;
}

qint64 bytesAt(int dirFd, const char *name, int depth)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return st.st_size;
    if (depth >= MaxDepth)
        return 0;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    qint64 total = 0;
    for (const QByteArray &n : namesIn(fd))
        total += bytesAt(fd, n.constData(), depth + 1);
    ::close(fd);
    return total;
}

void clearFlags(int fd)
{
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
        flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
}

bool sameFile(int fd, const struct stat &expected)
{
    struct stat now;
    return ::fstat(fd, &now) == 0 && now.st_dev == expected.st_dev && now.st_ino == expected.st_ino;
}

bool overwrite(int fd, qint64 size)
{
    static const QByteArray zeros(1 << 20, '\0');
    qint64 done = 0;
    while (done < size) {
        const size_t n = size_t(qMin<qint64>(zeros.size(), size - done));
        const ssize_t w = ::pwrite(fd, zeros.constData(), n, done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += w;
    }
    // Unlinking a file with unwritten pages would drop them unwritten.
    return ::fdatasync(fd) == 0;
}

void fail(Removal &r, int error)
{
    r.complete = false;
    if (r.error == 0)
        r.error = error;
}

void removeAt(int dirFd, const char *name, dev_t device, int depth, Removal &r)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            fail(r, errno);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (st.st_dev != device || depth >= MaxDepth) {
            fail(r, EXDEV);
            return;
        }
        const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || !sameFile(fd, st)) {
            fail(r, fd < 0 ? errno : ESTALE);
            if (fd >= 0)
                ::close(fd);
            return;
        }
        clearFlags(fd);
        for (const QByteArray &n : namesIn(fd))
            removeAt(fd, n.constData(), device, depth + 1, r);
        ::close(fd);
        if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0)
            fail(r, errno);
        return;
    }
    if (S_ISREG(st.st_mode)) {
        const int rfd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (rfd < 0 || !sameFile(rfd, st)) {
            fail(r, rfd < 0 ? errno : ESTALE);
            if (rfd >= 0)
                ::close(rfd);
            return;
        }
        clearFlags(rfd);
        ::close(rfd);
        // Content that another name still reaches is not ours to destroy.
        if (st.st_nlink == 1 && st.st_size > 0) {
            const int wfd = ::openat(dirFd, name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            if (wfd < 0 || !sameFile(wfd, st) || !overwrite(wfd, st.st_size)) {
                fail(r, wfd < 0 ? errno : EIO);
                if (wfd >= 0)
                    ::close(wfd);
                return;
            }
            ::close(wfd);
        }
    }
    // Links, sockets and pipes lose only their name.
    if (::unlinkat(dirFd, name, 0) != 0) {
        fail(r, errno);
        return;
    }
    if (S_ISREG(st.st_mode))
        ++r.files;
}

} // namespace

qint64 bytesOf(const QString &path)
{
    Parent p;
    if (!openParent(path, p))
        return 0;
    return bytesAt(p.fd, p.name.constData(), 0);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QStringList entries(const QString &folder)
{
    if (folder.trimmed().isEmpty())
        return {};
    QStringList names;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    for (const QByteArray &n : namesIn(fd))
        names << QFile::decodeName(n);
    ::close(fd);
    names.sort();
    return names;
}

Removal remove(const QString &path)
{
    Removal r;
    Parent p;
    if (!openParent(path, p)) {
        if (exists(path))
            fail(r, errno ? errno : EINVAL);
        return r;
    }
    struct stat st;
    if (::fstatat(p.fd, p.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return r; // nothing there
    removeAt(p.fd, p.name.constData(), st.st_dev, 0, r);
    return r;
}

} // namespace BrowserFiles
