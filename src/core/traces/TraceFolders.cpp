#include "core/traces/TraceFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace traces {

namespace {

// fd: what opening the folder gave; dirFd and name: where it was opened,
// to tell a link from anything else that is not a folder.
OpenFolder checked(int fd, int dirFd, const QByteArray &name, const QByteArray &path, unsigned uid, FolderRefusal *why,
                   bool anyOwner)
{
    auto set = [why](FolderRefusal r) {
        if (why)
            *why = r;
    };
    if (fd < 0) {
        const int err = errno;
        struct stat lst;
        const bool link = ::fstatat(dirFd, name.constData(), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);
        set(link ? FolderRefusal::Link : err == ENOENT ? FolderRefusal::Missing : FolderRefusal::Other);
        return {};
    }
    auto owned = std::make_shared<ScopedFd>(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        set(FolderRefusal::Other);
        return {};
    }
    if (!anyOwner && st.st_uid != uid) {
        set(FolderRefusal::NotOwned);
        return {};
    }
    set(FolderRefusal::None);
    return {owned, path};
}

} // namespace

OpenFolder openOwnFolder(const QByteArray &path, unsigned uid, FolderRefusal *why)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return checked(fd, AT_FDCWD, path, path, uid, why, false);
}

OpenFolder openOwnFolderAt(const OpenFolder &parent, const QByteArray &name, unsigned uid, FolderRefusal *why,
                           bool anyOwner)
{
    if (!parent.valid() || name.isEmpty() || name.contains('/') || name == "." || name == "..") {
        if (why)
            *why = FolderRefusal::Other;
        return {};
    }
    const int fd = ::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const QByteArray path = parent.path == "/" ? '/' + name : parent.path + '/' + name;
    return checked(fd, parent.get(), name, path, uid, why, anyOwner);
}

QList<QByteArray> folderNames(int dirFd)
{
    QList<QByteArray> names;
    const int dup = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dup < 0)
        return names;
    DIR *dir = ::fdopendir(dup);
    if (!dir) {
        ::close(dup);
        return names;
    }
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

std::optional<QByteArray> readSmallFile(int dirFd, const QByteArray &name, qint64 maxBytes)
{
    ScopedFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return std::nullopt;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes)
        return std::nullopt;
    QByteArray data(qsizetype(st.st_size), '\0');
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t got = ::read(fd.get(), data.data() + done, std::size_t(data.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        done += got;
    }
    data.truncate(done);
    return data;
}

} // namespace traces
