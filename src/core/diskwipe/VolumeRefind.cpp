/*
 * Looks for a volume by name in repeated rounds, and supplies the lookups that do so on the
 * running system. A look first lists the volume names and reads the top folder only when the name
 * is among them; both must succeed for the volume to count as found. The system lookups take names
 * from the mount table and read entries through a VolumeRoot, so a plain folder under the root is
 * no match.
 */
#include "core/diskwipe/VolumeRefind.h"

#include "core/diskwipe/CancellableWait.h"
#include "core/diskwipe/VolumeRoot.h"
#include "core/log/Log.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace diskwipe {

VolumeRefind::Result VolumeRefind::find(const QString &name, const Seams &seams, const CancelToken &cancel)
{
    Result r;
    // Three answers: no value when the root cannot be listed, false for a miss, true when the
    // entries were read. An empty top folder is still a find.
    auto look = [&](bool logFailures) -> std::optional<bool> {
        const std::optional<QStringList> names = seams.listVolumes();
        if (!names)
            return std::nullopt;
        if (!names->contains(name))
            return false;
        const std::optional<QList<QByteArray>> entries = seams.listEntries(name);
        if (!entries) {
            if (logFailures)
                Log::write(QStringLiteral("Error accessing volume: %1").arg(name));
            return false;
        }
        r.entries = *entries;
        return true;
    };

    // Costs no rescan and logs no failure. An unreadable root is not final here either: it falls
    // through to the attempts, where it ends the search.
    const std::optional<bool> atOnce = look(false);
    if (atOnce && *atOnce) {
        r.outcome = Outcome::Found;
        return r;
    }
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (cancel.isCancelled()) {
            r.outcome = Outcome::Cancelled;
            return r;
        }
        // Counted before the look, so a volume missed twice and found on the third attempt gives
        // 3, after two waits (60 s nominal).
        r.attempts = attempt;
        if (seams.rescan)
            seams.rescan();
        const std::optional<bool> found = look(true);
        if (!found) {
            Log::write(QStringLiteral("Error accessing directory: %1").arg(platform::volumesRoot()));
            r.outcome = Outcome::RootUnreadable;
            return r;
        }
        if (*found) {
            r.outcome = Outcome::Found;
            return r;
        }
        // The result can be ignored: a cancel during the wait is caught at the top of the next
        // round, or after the loop when it was the last wait.
        waitUnlessCancelled(kRetryMs, cancel);
    }
    r.outcome = cancel.isCancelled() ? Outcome::Cancelled : Outcome::NotFound;
    return r;
}

QByteArray VolumeRefind::mountPointOf(const QString &name)
{
    const QString root = QDir::cleanPath(platform::volumesRoot());
    for (const platform::MountEntry &e : platform::mountTable()) {
        const QFileInfo fi(e.mountPoint);
        // Only direct children of the root match: with a root of /Volumes, /Volumes/NEW is "NEW"
        // but /Volumes/a/NEW is not.
        if (fi.fileName() == name && QDir::cleanPath(fi.path()) == root)
            return QFile::encodeName(e.mountPoint);
    }
    return QByteArray();
}

VolumeRefind::Seams VolumeRefind::systemSeams(std::function<void()> rescan)
{
    Seams s;
    s.rescan = std::move(rescan);
    s.listVolumes = []() -> std::optional<QStringList> {
        const QString root = QDir::cleanPath(platform::volumesRoot());
        if (!QFileInfo(root).isDir())
            return std::nullopt;
        QStringList names;
        for (const platform::MountEntry &e : platform::mountTable()) {
            const QFileInfo fi(e.mountPoint);
            // Mounts stacked on one folder appear in the table several times; the name is listed
            // once.
            if (QDir::cleanPath(fi.path()) == root && !names.contains(fi.fileName()))
                names << fi.fileName();
        }
        return names;
    };
    s.listEntries = [](const QString &name) -> std::optional<QList<QByteArray>> {
        const VolumeRoot root = VolumeRoot::open(mountPointOf(name));
        if (!root.isValid())
            return std::nullopt;
        // closedir closes the descriptor it was given, and VolumeRoot closes its own, so the
        // listing works on a duplicate.
        const int fd = ::dup(root.fd());
        DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            // A failed fdopendir does not take over the descriptor, so it is closed here.
            if (fd >= 0)
                ::close(fd);
            return std::nullopt;
        }
        QList<QByteArray> entries;
        while (const dirent *e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                entries << QByteArray(e->d_name);
        }
        ::closedir(dir);
        return entries;
    };
    return s;
}

} // namespace diskwipe
