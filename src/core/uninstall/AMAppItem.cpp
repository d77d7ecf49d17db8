#include "core/uninstall/AMAppItem.h"

#include "core/settings/SizeText.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

QString AMAppItem::sizeText() const
{
    return sizeBytes ? SizeText::convertVolSpace(*sizeBytes) : QStringLiteral("0KB");
}

std::optional<RemovablePath> removablePathNow(const QByteArray &path)
{
    return removablePathAt(AT_FDCWD, path, path);
}

std::optional<RemovablePath> removablePathAt(int dirFd, const QByteArray &name, const QByteArray &path)
{
    struct statx sx;
    if (::statx(dirFd, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    RemovablePath p{path, makedev(sx.stx_dev_major, sx.stx_dev_minor), ino_t(sx.stx_ino), {}, {}};
    // The kernel sets this bit only where the file system supplied a birth time; otherwise birthNs
    // stays empty, not zero.
    if (sx.stx_mask & STATX_BTIME)
        p.birthNs = int64_t(sx.stx_btime.tv_sec) * 1000000000 + sx.stx_btime.tv_nsec;
    // The generation needs an open file; only files and folders are opened,
    // never a device or a pipe, and only when it is still the same inode.
    if (S_ISREG(sx.stx_mode) || S_ISDIR(sx.stx_mode)) {
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st;
            int generation = 0;
            if (::fstat(fd, &st) == 0 && st.st_dev == p.device && st.st_ino == p.inode
                && ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0)
                p.generation = uint32_t(generation);
            ::close(fd);
        }
    }
    return p;
}

bool isSameFile(const RemovablePath &listed, const RemovablePath &now)
{
    if (listed.device != now.device || listed.inode != now.inode)
        return false;
    // A listed birth time has to be found again, so one that is absent now counts as another file.
    // The generation is compared only when both sides have it, since opening the file may fail.
    if (listed.birthNs && listed.birthNs != now.birthNs)
        return false;
    return !(listed.generation && now.generation && listed.generation != now.generation);
}

QDateTime creationDateOf(const QByteArray &path)
{
    struct statx sx;
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &sx) != 0)
        return {};
    const statx_timestamp t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

AMAppItem itemForFile(const QByteArray &path, AppKind kind)
{
    AMAppItem item;
    item.kind = kind;
    item.owner = OwnerKind::Files;
    item.path = path;
    item.name = QString::fromLocal8Bit(path.mid(path.lastIndexOf('/') + 1));
    item.date = creationDateOf(path);
    if (const std::optional<RemovablePath> rp = removablePathNow(path))
        item.removalPaths << *rp;
    return item;
}
