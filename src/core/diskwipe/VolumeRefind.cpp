#include "core/diskwipe/VolumeRefind.h"

#include "core/diskwipe/VolumeRoot.h"
#include "core/log/Log.h"
#include "platform/MountTable.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diskwipe {

const platform::BlockDevice *VolumeRefind::deviceIn(const platform::DiskSnapshot &s, const Request &request)
{
    if (!request.objectPath.isEmpty()) {
        if (const platform::BlockDevice *b = s.byPath(request.objectPath))
            return b;
    }
    return s.byDevice(request.device);
}

bool VolumeRefind::holdsNewFileSystem(const platform::BlockDevice &block, const Request &request)
{
    // The service offers mounting once udev has probed the new file system;
    // until then the device may still show the old one, or none.
    if (!block.hasFileSystem || block.uuid.isEmpty())
        return false;
    return request.oldUuid.isEmpty() || block.uuid.compare(request.oldUuid, Qt::CaseInsensitive) != 0;
}

VolumeRefind::Result VolumeRefind::find(const Request &request, const Seams &seams, const CancelToken &cancel)
{
    Result r;
    const std::optional<platform::DiskSnapshot> s = seams.waitFor(
        [&](const platform::DiskSnapshot &snap) {
            const platform::BlockDevice *b = deviceIn(snap, request);
            return b && holdsNewFileSystem(*b, request);
        },
        kWaitMs, [&cancel] { return cancel.isCancelled(); });
    if (cancel.isCancelled()) {
        r.outcome = Outcome::Cancelled;
        return r;
    }
    if (!s) {
        Log::write(QStringLiteral("No new file system on %1 after the reformat").arg(request.device));
        r.outcome = Outcome::NoNewFileSystem;
        return r;
    }
    const platform::BlockDevice block = *deviceIn(*s, request);
    // Of the places the service knows it mounted, the first whose top mount
    // comes from this very device; a folder of the old name elsewhere, or a
    // bind mount of another volume, is no such place.
    for (const QString &mp : block.mountPoints) {
        if (std::optional<QList<QByteArray>> entries = seams.listEntries(QFile::encodeName(mp), block.device)) {
            r.outcome = Outcome::Found;
            r.mountPoint = QFile::encodeName(mp);
            r.entries = *entries;
            return r;
        }
    }
    QString mountPoint;
    if (!seams.mount(block, &mountPoint, &r.reason) || mountPoint.isEmpty()) {
        Log::write(QStringLiteral("Could not mount %1 after the reformat: %2").arg(block.device, r.reason));
        r.outcome = Outcome::NotMounted;
        return r;
    }
    r.mountedHere = true;
    const std::optional<QList<QByteArray>> entries = seams.listEntries(QFile::encodeName(mountPoint), block.device);
    if (!entries) {
        Log::write(QStringLiteral("Error accessing volume: %1").arg(mountPoint));
        r.outcome = Outcome::Unreadable;
        return r;
    }
    r.outcome = Outcome::Found;
    r.mountPoint = QFile::encodeName(mountPoint);
    r.entries = *entries;
    return r;
}

VolumeRefind::Seams VolumeRefind::systemSeams()
{
    Seams s;
    s.waitFor = [](const platform::Disks::Condition &holds, int timeoutMs, const std::function<bool()> &stop) {
        return platform::disks().waitFor(holds, timeoutMs, stop);
    };
    s.mount = [](const platform::BlockDevice &block, QString *mountPoint, QString *error) {
        return platform::disks().mount(block, mountPoint, error);
    };
    s.listEntries = [](const QByteArray &mountPoint, const QString &device) -> std::optional<QList<QByteArray>> {
        struct stat st = {};
        if (::stat(QFile::encodeName(device).constData(), &st) != 0 || !S_ISBLK(st.st_mode))
            return std::nullopt;
        // The root is opened by descriptor from the mount the table lists at
        // that path, and must be of the device itself.
        const VolumeRoot root = VolumeRoot::open(mountPoint);
        if (!root.isValid())
            return std::nullopt;
        // A FUSE file system (exFAT, NTFS) has a number of its own; its
        // mount names the device it serves.
        bool fromDevice = root.device() == st.st_rdev;
        const QString real = QFileInfo(device).canonicalFilePath();
        for (const platform::MountEntry &e : platform::mountTable()) {
            if (quint64(e.mountId) == root.mountId() && QFileInfo(e.source).canonicalFilePath() == real)
                fromDevice = true;
        }
        if (!fromDevice)
            return std::nullopt;
        const int fd = ::dup(root.fd());
        DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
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
