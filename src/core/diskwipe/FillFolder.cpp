/*
 * Manages the locked folder that receives a pass's files, working relative to descriptors rather
 * than paths. create makes the directory and openExisting expects one; both go through openLocked,
 * which vets the folder, records its device and inode and takes the lock. createFile then opens
 * numbered files under that descriptor, and removeAll deletes them and drops the directory if the
 * recorded identity still matches. The parent descriptor is borrowed, so the FillPlace must stay
 * alive until removeAll is done.
 */
#include "core/diskwipe/FillFolder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diskwipe {

namespace {

// A listing of the folder from its start. The duplicate shares the
// descriptor's position, which an earlier listing left at the end.
DIR *openListing(int folderFd)
{
    // closedir closes the descriptor it was given, so it gets a duplicate and folderFd stays open.
    // The flock belongs to the open file description both share, so closing the duplicate does not
    // release it.
    const int fd = ::dup(folderFd);
    if (fd < 0)
        return nullptr;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return nullptr;
    }
    ::rewinddir(dir);
    return dir;
}

} // namespace

FillFolder::~FillFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FillFolder::FillFolder(FillFolder &&other) noexcept
    : m_fd(other.m_fd)
    , m_parentFd(other.m_parentFd)
    , m_dev(other.m_dev)
    , m_ino(other.m_ino)
    , m_parentPath(std::move(other.m_parentPath))
{
    // Only one object may own the descriptor: otherwise the moved-from destructor would close it
    // and release the lock under the new owner.
    other.m_fd = -1;
}

FillFolder &FillFolder::operator=(FillFolder &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_parentFd = other.m_parentFd;
        m_dev = other.m_dev;
        m_ino = other.m_ino;
        m_parentPath = std::move(other.m_parentPath);
        other.m_fd = -1;
    }
    return *this;
}

QByteArray FillFolder::path() const
{
    return m_parentPath + (m_parentPath.endsWith('/') ? "" : "/") + kName;
}

QByteArray FillFolder::fileName(qint64 number)
{
    return QByteArray(kName) + '_' + QByteArray::number(number);
}

bool FillFolder::isFillFileName(const char *name)
{
    // For ".QXFL_12" prefix is 6: five characters are compared, index 5 must be '_' and index 6
    // must hold something. The tests run left to right, so a shorter name fails at its terminator
    // before anything beyond it is read.
    const std::size_t prefix = std::strlen(kName) + 1;
    if (std::strncmp(name, kName, prefix - 1) != 0 || name[prefix - 1] != '_' || name[prefix] == '\0')
        return false;
    for (const char *p = name + prefix; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

FillFolder FillFolder::openLocked(const VolumeRoot &root, const FillPlace &place, int *error)
{
    auto fail = [&](int e) {
        if (error)
            *error = e;
        return FillFolder();
    };
    if (!root.isValid() || !place.isValid())
        return fail(EBADF);
    FillFolder f;
    f.m_fd = ::openat(place.fd(), kName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (f.m_fd < 0)
        return fail(errno);
    f.m_parentFd = place.fd();
    f.m_parentPath = place.path();
    dev_t dev = 0;
    quint64 mountId = 0;
    // Something mounted on the folder, or a folder of another file system
    // bind-mounted there, would take the fill away from the chosen volume.
    if (!VolumeRoot::identify(f.m_fd, &dev, &mountId) || dev != root.device() || mountId != root.mountId())
        return fail(EXDEV);
    struct stat st = {};
    if (::fstat(f.m_fd, &st) != 0)
        return fail(errno);
    if (st.st_uid != ::geteuid())
        return fail(kOwnedByOtherUser);
    // Kept so that removeAll can tell this folder from another one that has since taken its name.
    f.m_dev = st.st_dev;
    f.m_ino = st.st_ino;
    // Non-blocking, so a folder in use is reported as EBUSY at once instead of waiting for the
    // other run to end.
    if (::flock(f.m_fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    return f;
}

FillFolder FillFolder::create(const VolumeRoot &root, const FillPlace &place, int *error)
{
    if (!root.isValid() || !place.isValid()) {
        if (error)
            *error = place.isValid() ? EBADF : kNoPlace;
        return FillFolder();
    }
    // An existing name is no error yet: openLocked decides whether it is a folder this run may
    // use.
    if (::mkdirat(place.fd(), kName, 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = errno;
        return FillFolder();
    }
    FillFolder f = openLocked(root, place, error);
    // The clean-up below needs the lock; without it, files that another run is still writing could
    // be deleted.
    if (!f.isValid())
        return f;
    // A killed run's files would otherwise keep their space out of this pass.
    if (DIR *dir = openListing(f.m_fd)) {
        while (const dirent *e = ::readdir(dir)) {
            if (isFillFileName(e->d_name))
                ::unlinkat(f.m_fd, e->d_name, 0);
        }
        ::closedir(dir);
    }
    return f;
}

FillFolder FillFolder::openExisting(const VolumeRoot &root, const FillPlace &place, int *error)
{
    return openLocked(root, place, error);
}

int FillFolder::createFile(qint64 number) const
{
    const QByteArray name = fileName(number);
    // O_NONBLOCK: a pipe planted under our name must not hang the run.
    const int fd = ::openat(m_fd, name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                            0600);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool FillFolder::removeAll()
{
    if (m_fd < 0)
        return false;
    // Becomes true for whatever keeps the folder from being removed: a foreign name, a fill name
    // that is not a regular file, a failed unlink or an unreadable listing. The loop carries on
    // regardless, so the fill files go even when the folder stays.
    bool others = false;
    if (DIR *dir = openListing(m_fd)) {
        while (const dirent *e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            struct stat st = {};
            if (isFillFileName(e->d_name) && ::fstatat(m_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISREG(st.st_mode)) {
                if (::unlinkat(m_fd, e->d_name, 0) != 0 && errno != ENOENT)
                    others = true;
            } else {
                others = true;
            }
        }
        ::closedir(dir);
    } else {
        others = true;
    }
    if (others)
        return false;
    // Remove the name only while it still leads to the folder we emptied.
    struct stat st = {};
    if (::fstatat(m_parentFd, kName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (st.st_dev != m_dev || st.st_ino != m_ino)
        return false;
    if (::unlinkat(m_parentFd, kName, AT_REMOVEDIR) != 0)
        return errno == ENOENT;
    ::close(m_fd);
    // The close gave up the lock. With -1 the destructor does not close the same number again, and
    // a further removeAll returns false.
    m_fd = -1;
    return true;
}

} // namespace diskwipe
