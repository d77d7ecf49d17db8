#include "core/diskwipe/VolumeRoot.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace diskwipe {

VolumeRoot::~VolumeRoot()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

VolumeRoot::VolumeRoot(VolumeRoot &&other) noexcept
    : m_fd(other.m_fd)
    , m_dev(other.m_dev)
    , m_mountId(other.m_mountId)
    , m_path(std::move(other.m_path))
{
    other.m_fd = -1;
}

VolumeRoot &VolumeRoot::operator=(VolumeRoot &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_dev = other.m_dev;
        m_mountId = other.m_mountId;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

bool VolumeRoot::identify(int fd, dev_t *dev, quint64 *mountId, bool *isMountRoot)
{
    struct statx sx = {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0)
        return false;
    if (!(sx.stx_mask & STATX_MNT_ID))
        return false;
    *dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    *mountId = sx.stx_mnt_id;
    // Kernels before 5.8 cannot tell; the match with the mount table's entry
    // for the path is the proof there.
    if (isMountRoot)
        *isMountRoot = !(sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) || (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
}

VolumeRoot VolumeRoot::open(const QByteArray &mountPoint, int *error)
{
    VolumeRoot root;
    auto fail = [&](int e) {
        if (error)
            *error = e;
        return VolumeRoot();
    };
    // The table lists clean absolute paths; anything else cannot match it.
    if (!mountPoint.startsWith('/') || QDir::cleanPath(QFile::decodeName(mountPoint)) != QFile::decodeName(mountPoint))
        return fail(EINVAL);
    const int fd = ::open(mountPoint.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    root.m_fd = fd;
    root.m_path = mountPoint;
    bool isMountRoot = false;
    if (!identify(fd, &root.m_dev, &root.m_mountId, &isMountRoot) || !isMountRoot)
        return fail(EINVAL);
    // A link in a parent folder could have led the open to another mount: the
    // mount reached must be the one the table lists under this very path.
    const QString wanted = QFile::decodeName(mountPoint);
    for (const platform::MountEntry &e : platform::mountTable()) {
        if (quint64(e.mountId) == root.m_mountId && e.mountPoint == wanted)
            return root;
    }
    return fail(EINVAL);
}

} // namespace diskwipe
