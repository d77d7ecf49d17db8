#include "core/uninstall/AMAppItem.h"

#include "core/settings/SizeText.h"

#include <fcntl.h>
#include <sys/stat.h>

QString AMAppItem::sizeText() const
{
    return sizeBytes ? SizeText::convertVolSpace(*sizeBytes) : QStringLiteral("0KB");
}

std::optional<RemovablePath> removablePathNow(const QByteArray &path)
{
    struct stat st;
    if (::fstatat(AT_FDCWD, path.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return RemovablePath{path, st.st_dev, st.st_ino};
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
    item.sizePaths << path;
    return item;
}
