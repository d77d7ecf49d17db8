#include "core/diskwipe/WipeTarget.h"

#include "core/volumes/VolumeObj.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace diskwipe {

namespace {

bool sameDevice(const platform::MountEntry &a, const platform::MountEntry &b)
{
    return a.devMajor == b.devMajor && a.devMinor == b.devMinor;
}

// The mount table's entry for a device node: by the node's own number, so
// that /dev/disk/by-label/... and the kernel name lead to the same volume.
bool entryForDevice(const QString &device, platform::MountEntry *out, bool *deviceExists)
{
    struct stat st = {};
    *deviceExists = ::stat(QFile::encodeName(device).constData(), &st) == 0 && S_ISBLK(st.st_mode);
    if (!*deviceExists)
        return false;
    for (const platform::MountEntry &e : platform::mountTable()) {
        if (e.devMajor == major(st.st_rdev) && e.devMinor == minor(st.st_rdev)) {
            *out = e;
            return true;
        }
    }
    return false;
}

// The mount point of a volume of that name right under the volumes root, or empty.
QByteArray mountPointNamed(const QString &name)
{
    const QString root = QDir::cleanPath(platform::volumesRoot());
    for (const platform::MountEntry &e : platform::mountTable()) {
        const QFileInfo fi(e.mountPoint);
        if (fi.fileName() == name && QDir::cleanPath(fi.path()) == root)
            return QFile::encodeName(e.mountPoint);
    }
    return QByteArray();
}

} // namespace

WipeTarget WipeTarget::resolve(const QString &volume, Mode mode)
{
    WipeTarget t;
    platform::MountEntry entry;
    bool found = false;
    if (volume.isEmpty()) {
        t.refusal = Refusal::UnknownVolume;
        return t;
    }
    if (volume.startsWith(QLatin1String("/dev/"))) {
        bool exists = false;
        found = entryForDevice(volume, &entry, &exists);
        if (!found) {
            t.refusal = exists ? Refusal::NotMounted : Refusal::UnknownVolume;
            return t;
        }
    } else if (volume.contains(QLatin1Char('/')) || volume == QLatin1String(".") || volume == QLatin1String("..")) {
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(volume));
        for (const platform::MountEntry &e : platform::mountTable()) {
            if (e.mountPoint == path) {
                entry = e; // the last one at a path is the one on top
                found = true;
            }
        }
        // A folder is not a volume: the user is told which volume holds it
        // rather than have it stand for a whole disk.
        platform::MountEntry holder;
        if (!found && QFileInfo(path).isDir() && platform::mountForPath(path, &holder)) {
            t.refusal = Refusal::FolderOnVolume;
            t.mountPoint = QFile::encodeName(holder.mountPoint);
            return t;
        }
    } else {
        const QByteArray mp = mountPointNamed(volume);
        if (mp.isEmpty()) {
            t.refusal = QFileInfo(QDir(platform::volumesRoot()).filePath(volume)).isDir() ? Refusal::NotMounted
                                                                                          : Refusal::UnknownVolume;
            return t;
        }
        for (const platform::MountEntry &e : platform::mountTable()) {
            if (QFile::encodeName(e.mountPoint) == mp) {
                entry = e;
                found = true;
            }
        }
    }
    if (!found || !entry.source.startsWith(QLatin1String("/dev/"))) {
        t.refusal = Refusal::UnknownVolume;
        return t;
    }
    t.mountPoint = QFile::encodeName(entry.mountPoint);
    t.device = entry.source;
    t.name = entry.mountPoint == QLatin1String("/") ? QStringLiteral("/") : QFileInfo(entry.mountPoint).fileName();
    if (entry.readOnly) {
        t.refusal = Refusal::ReadOnly;
        return t;
    }
    t.fileSystem = platform::fileSystemDescription(entry.mountPoint);
    if (t.fileSystem.isEmpty())
        t.fileSystem = entry.fsType.toLower();

    // A bind mount or a second mount of the system's device is the system
    // volume all the same.
    for (const QString &system : {QStringLiteral("/"), QDir::homePath()}) {
        platform::MountEntry sys;
        if (platform::mountForPath(system, &sys) && sameDevice(sys, entry))
            t.systemOrHome = true;
    }
    if (t.systemOrHome && mode == Mode::WholeVolume) {
        t.refusal = Refusal::SystemVolume;
        return t;
    }
    if (mode == Mode::FreeSpace && VolumeObj::isNtfsType(t.fileSystem))
        t.refusal = Refusal::Ntfs;
    return t;
}

} // namespace diskwipe
