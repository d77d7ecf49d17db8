#include "platform/PrivateDir.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A descriptor of path when it is a folder of ours that nobody else can enter
// or write; -1 otherwise. O_NOFOLLOW refuses a link in the last component.
int openOwnPrivateFolder(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// The folder under base, made 0700 when missing; -1 when what is there is not
// ours to use. The base must be this user's own too: in a folder that someone
// else owns, the folder we checked could be swapped for theirs before a path
// that leads to it (the instance socket's) is used.
int openOrMake(const QByteArray &base, const char *leaf, QByteArray *path)
{
    if (base.isEmpty() || !base.startsWith('/'))
        return -1;
    struct stat st;
    if (::stat(base.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return -1;
    *path = base + '/' + leaf;
    if (::mkdir(path->constData(), 0700) != 0 && errno != EEXIST)
        return -1;
    return openOwnPrivateFolder(*path);
}

// The user's home from the password database: under sudo, HOME may still be
// the calling user's.
QByteArray passwordHome()
{
    const passwd *pw = ::getpwuid(::geteuid());
    return pw && pw->pw_dir ? QByteArray(pw->pw_dir) : QByteArray();
}

// The folder and an open descriptor of it; the caller closes the descriptor.
int privateFolder(QByteArray *path)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const int fd = openOrMake(runtime, "dravoni", path);
        if (fd >= 0)
            return fd;
    }
    const QByteArray xdgCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray home = qgetenv("HOME");
    const QByteArray candidates[] = {xdgCache, home.isEmpty() ? QByteArray() : home + "/.cache",
                                     passwordHome().isEmpty() ? QByteArray() : passwordHome() + "/.cache"};
    for (const QByteArray &cache : candidates) {
        if (cache.isEmpty() || !cache.startsWith('/'))
            continue;
        QDir().mkpath(QFile::decodeName(cache));
        const int fd = openOrMake(cache, "dravoni-runtime", path);
        if (fd >= 0)
            return fd;
    }
    return -1;
}

} // namespace

QString privateRuntimeDir()
{
    QByteArray path;
    const int fd = privateFolder(&path);
    if (fd < 0)
        return QString();
    ::close(fd);
    return QFile::decodeName(path);
}

} // namespace platform
