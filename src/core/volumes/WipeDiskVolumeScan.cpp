/*
 * Builds the list of volumes that can be filled by walking the mount table and joining each
 * accepted row with the disk utility's description of its device. A row has to pass the tests for
 * source, type, visibility and place before its device is looked up; a device without a
 * description gets a record made from the mount itself. The asynchronous entry point runs this
 * walk on a worker and hands the result over on the main thread, with one atomic flag keeping
 * scans from overlapping.
 */
#include "core/volumes/WipeDiskVolumeScan.h"

#include "core/dispatch/Dispatch.h"
#include "core/volumes/CommandRunner.h"
#include "core/volumes/DeviceSnapshot.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStorageInfo>

WipeDiskVolumeScan::WipeDiskVolumeScan(QObject *parent) : QObject(parent) {}

void WipeDiskVolumeScan::getallVolumes()
{
    // Tests and sets the flag in one step, so of two callers arriving together only one starts a
    // scan.
    if (m_scanning.exchange(true))
        return;
    QPointer<WipeDiskVolumeScan> self(this);
    dispatch::onMain([self] {
        if (self)
            Q_EMIT self->scanStarted();
    });
    dispatch::async(dispatch::Priority::Default, [self] {
        const VolumeObjList volumes = scanMountedVolumes();
        dispatch::onMain([self, volumes] {
            if (!self)
                return;
            // Cleared before the signal, so a slot that runs directly from scanFinished can start
            // the next scan.
            self->m_scanning = false;
            Q_EMIT self->scanFinished(volumes);
        });
    });
}

bool WipeDiskVolumeScan::isWipeableFileSystem(const QString &fsType)
{
    static const QStringList kNot = {
        QStringLiteral("squashfs"),   QStringLiteral("overlay"), QStringLiteral("iso9660"), QStringLiteral("udf"),
        QStringLiteral("erofs"),      QStringLiteral("cramfs"),  QStringLiteral("tmpfs"),   QStringLiteral("ramfs"),
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),    QStringLiteral("cifs"),    QStringLiteral("smb3"),
        QStringLiteral("fuse.sshfs"),
    };
    // The list names what is refused, so a type it does not know passes. Case is ignored ("NFS4"
    // is refused as "nfs4"), and an empty type is refused too.
    return !fsType.isEmpty() && !kNot.contains(fsType.toLower());
}

VolumeObj WipeDiskVolumeScan::recordFromMount(const platform::MountEntry &e, bool home)
{
    DeviceDescription d;
    d.DeviceNode = e.source;
    d.DeviceIdentifier = QFileInfo(e.source).fileName();
    d.MountPoint = e.mountPoint;
    // Asked first because a FUSE mount answers here with the type underneath, such as "ntfs"; the
    // table's own type is only the fallback.
    d.FilesystemName = platform::fileSystemDescription(e.mountPoint);
    if (d.FilesystemName->isEmpty())
        d.FilesystemName = e.fsType;
    const QStorageInfo storage(e.mountPoint);
    // QStorageInfo reports -1 when it cannot tell; cast unclamped, that would become
    // 18446744073709551615 bytes.
    d.TotalSize = quint64(qMax<qint64>(0, storage.bytesTotal()));
    d.FreeSpace = quint64(qMax<qint64>(0, storage.bytesAvailable()));
    d.Writable = true;
    const bool system = e.mountPoint == QLatin1String("/");
    // Without a label the folder's name stands in, as the disk utility does.
    if (!system)
        d.VolumeName = QFileInfo(e.mountPoint).fileName();
    VolumeObj v = VolumeObj::fromDescription(d, VolumeObj::Listing::WipeDisk, e.mountPoint);
    // Has to precede the naming, which takes this flag. A home folder on "/" leaves it false, so
    // that volume is named as the system's.
    v.isHomeVolume = home && !system;
    v.volumeName = VolumeObj::nameFor(d, e.mountPoint, system, v.isHomeVolume);
    v.isWritable = !e.readOnly;
    return v;
}

VolumeObjList WipeDiskVolumeScan::scanMountedVolumes()
{
    const QList<platform::MountEntry> table = platform::mountTable();
    platform::MountEntry homeMount;
    const bool haveHome = platform::mountForPath(QDir::homePath(), &homeMount);
    const QStringList fstab = platform::fstabMountPoints();
    QStringList roots;
    for (const QString &r : platform::volumesRoots()) {
        const QString canonical = QFileInfo(r).canonicalFilePath();
        // Both spellings are kept because the kernel lists mount points with links resolved. A
        // folder that does not exist has no canonical path and adds just the cleaned one.
        roots << QDir::cleanPath(r);
        if (!canonical.isEmpty())
            roots << canonical;
    }

    DeviceSnapshot snapshot(CommandRunner::wipeDiskDescriptions());
    VolumeObjList list;
    QSet<quint64> seen;
    for (int i = 0; i < table.size(); ++i) {
        const platform::MountEntry &e = table[i];
        if (!e.source.startsWith(QLatin1String("/dev/")) || e.readOnly || !isWipeableFileSystem(e.fsType))
            continue;
        // A later mount on the same point hides this one.
        bool hidden = false;
        // Every later row counts, whatever its type: a tmpfs mounted over a volume hides it as
        // well.
        for (int j = i + 1; j < table.size() && !hidden; ++j)
            hidden = table[j].mountPoint == e.mountPoint;
        if (hidden)
            continue;
        const bool home = haveHome && e.mountPoint == homeMount.mountPoint;
        // Only direct children of a root match: with the root /media/ann, /media/ann/USB passes
        // and /media/ann/USB/sub does not. An fstab mount must also be writable by this process.
        const bool place = e.mountPoint == QLatin1String("/") || home
                           || roots.contains(QDir::cleanPath(QFileInfo(e.mountPoint).path()))
                           || (fstab.contains(e.mountPoint) && platform::canWriteFolder(e.mountPoint));
        if (!place)
            continue;
        // A device mounted twice (a bind mount) is one volume.
        const quint64 dev = (quint64(e.devMajor) << 32) | e.devMinor;
        if (seen.contains(dev))
            continue;
        // Marked only after the place test, so a mount turned down above does not use up its
        // device's one entry.
        seen.insert(dev);

        const std::optional<DeviceDescription> d = snapshot.describe(e.source);
        if (!d) {
            list << VolumeObjPtr::create(recordFromMount(e, home));
            continue;
        }
        if (d->Content == QLatin1String("EFI") || d->VolumeName.value_or(QString()) == QLatin1String("EFI"))
            continue;
        auto v = VolumeObjPtr::create(VolumeObj::fromDescription(*d, VolumeObj::Listing::WipeDisk, e.mountPoint));
        // What can be written is what the file system says at the mount
        // listed here (UDisks2 may know the device mounted elsewhere, or not
        // at all from this mount namespace).
        const QStorageInfo storage(e.mountPoint);
        // When the file system gives no answer, the free size from the description stays.
        if (storage.isValid() && storage.isReady())
            v->volumeFreeSizeNum = storage.bytesAvailable();
        if (v->volumeType.isEmpty())
            v->volumeType = platform::fileSystemDescription(e.mountPoint);
        list << v;
    }
    return list;
}

std::optional<DeviceDescription> WipeDiskVolumeScan::describeDevice(const QString &nameOrDevice)
{
    return DeviceDescription::fromPlist(CommandRunner::wipeDiskDescriptions().diskUtilityDictionary(
        {QStringLiteral("info"), QStringLiteral("-plist"), nameOrDevice}));
}

// Appends to the caller's list unless the device is unknown, unlabelled, named "EFI" or already
// there. The list must not be null once a description is found.
void WipeDiskVolumeScan::getVolumeAllObjWithVolumeName(const QString &bsdName, VolumeObjList *list)
{
    const std::optional<DeviceDescription> d = describeDevice(bsdName);
    if (!d)
        return;
    const QString name = d->VolumeName.value_or(QString());
    for (const VolumeObjPtr &v : std::as_const(*list)) {
        // Name and node must both match, so two sticks labelled "USB" on /dev/sdb1 and /dev/sdc1
        // each get a record.
        if (v->volumeName == name && v->volumePath == d->DeviceNode)
            return;
    }
    if (!d->VolumeName || name == QLatin1String("EFI"))
        return;
    list->append(VolumeObjPtr::create(VolumeObj::fromDescription(*d, VolumeObj::Listing::WipeDisk)));
}
