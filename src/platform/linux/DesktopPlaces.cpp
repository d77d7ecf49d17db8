/*
 * Finds the current user's folders and the mount points that given paths lie on. The home is
 * resolved first, because the XDG fallbacks are built from it; lookups that fail leave a path
 * unresolved or an entry empty.
 */
#include "platform/DesktopPlaces.h"

#include "platform/MountTable.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#ifndef STATX_MNT_ID
// For system headers that lack the flag. A kernel that does not know it leaves the bit out of
// stx_mask, which topFoldersOf() tests before using the mount id.
#define STATX_MNT_ID 0x00001000U
#endif

namespace platform {

namespace {

QByteArray resolved(const QByteArray &path)
{
    char *real = ::realpath(path.constData(), nullptr);
    if (!real)
        return path;
    // realpath() allocated the buffer, so it is copied and then freed with free().
    QByteArray out(real);
    std::free(real);
    return out;
}

QByteArray xdgFolder(const char *variable, const QByteArray &fallback)
{
    // The XDG rules ignore a relative value.
    const QByteArray value = qgetenv(variable);
    if (value.startsWith('/'))
        return resolved(QFile::encodeName(QDir::cleanPath(QFile::decodeName(value))));
    return resolved(fallback);
}

} // namespace

DesktopPlaces desktopPlacesForThisUser()
{
    DesktopPlaces p;
    p.home = resolved(homeFolder());
    p.dataHome = xdgFolder("XDG_DATA_HOME", p.home + "/.local/share");
    p.cacheHome = xdgFolder("XDG_CACHE_HOME", p.home + "/.cache");
    p.userId = unsigned(::geteuid());
    return p;
}

QList<QByteArray> topFoldersOf(const QList<QByteArray> &paths)
{
    QList<QByteArray> out;
    QList<MountEntry> table;
    bool tableRead = false;
    for (const QByteArray &path : paths) {
        struct statx sx = {};
        QByteArray top;
        if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0
            && (sx.stx_mask & STATX_MNT_ID)) {
            // The mount table is read at most once per call, and not at all when no path yields a
            // mount id.
            if (!tableRead) {
                table = mountTable();
                tableRead = true;
            }
            for (const MountEntry &m : std::as_const(table)) {
                if (quint64(m.mountId) == sx.stx_mnt_id) {
                    top = QFile::encodeName(m.mountPoint);
                    break;
                }
            }
        }
        // Appended even when empty, so that entry i of the result belongs to path i.
        out.append(top);
    }
    return out;
}

QString installedProgram(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

} // namespace platform
