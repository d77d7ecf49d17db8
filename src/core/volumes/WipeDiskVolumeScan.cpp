#include "core/volumes/WipeDiskVolumeScan.h"

#include "core/dispatch/Dispatch.h"
#include "core/settings/SizeText.h"
#include "core/volumes/CommandRunner.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

WipeDiskVolumeScan::WipeDiskVolumeScan(QObject *parent)
    : QObject(parent)
{
}

void WipeDiskVolumeScan::getallVolumes()
{
    if (m_scanning.exchange(true))
        return;
    QPointer<WipeDiskVolumeScan> self(this);
    dispatch::onMain([self] {
        if (self)
            Q_EMIT self->scanStarted();
    });
    dispatch::async(dispatch::Priority::Default, [self] {
        const VolumeObjList volumes = scanVolumesRoot();
        dispatch::onMain([self, volumes] {
            if (!self)
                return;
            self->m_scanning = false;
            Q_EMIT self->scanFinished(volumes);
        });
    });
}

VolumeObjList WipeDiskVolumeScan::scanVolumesRoot()
{
    VolumeObjList list;
    const QDir root(platform::volumesRoot());
    const QStringList names = root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Name);
    for (const QString &name : names) {
        if (name == QLatin1String("(null)") || name == QLatin1String(".DS_Store"))
            continue;
        const QString path = root.filePath(name);
        // Only a volume mounted right there has a device of its own; a folder
        // left behind by an old mount lies on the disk that holds the root.
        platform::MountEntry mount;
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (canonical.isEmpty() || !platform::mountForPath(path, &mount) || mount.mountPoint != canonical)
            continue;
        const QString bsdName = platform::bsdNameForPath(path);
        if (bsdName.trimmed().isEmpty())
            continue;
        getVolumeAllObjWithVolumeName(bsdName, &list);
    }
    return list;
}

std::optional<QVariantMap> WipeDiskVolumeScan::getDisjInfo(const QString &nameOrDevice)
{
    return CommandRunner::wipeDiskDescriptions().diskUtilityDictionary(
        {QStringLiteral("info"), QStringLiteral("-plist"), nameOrDevice});
}

void WipeDiskVolumeScan::getVolumeAllObjWithVolumeName(const QString &bsdName, VolumeObjList *list)
{
    const std::optional<QVariantMap> d = getDisjInfo(bsdName);
    if (!d)
        return;
    const QString name = d->value(QStringLiteral("VolumeName")).toString();
    const QString node = d->value(QStringLiteral("DeviceNode")).toString();
    for (const VolumeObjPtr &v : std::as_const(*list)) {
        if (v->volumeName == name && v->volumePath == node)
            return;
    }
    if (!d->contains(QStringLiteral("VolumeName")) || name == QLatin1String("EFI"))
        return;
    list->append(VolumeObjPtr::create(volumeFromDescription(*d)));
}

VolumeObj WipeDiskVolumeScan::volumeFromDescription(const QVariantMap &d)
{
    VolumeObj v;
    const QString name = d.value(QStringLiteral("VolumeName")).toString();
    v.volumeName = name.isEmpty() ? QStringLiteral("Untitled") : name;
    const qint64 total = d.value(QStringLiteral("TotalSize")).toLongLong();
    v.volumeTotalSize = byteToSizeWithByte(total);
    v.volumeType = d.value(QStringLiteral("FilesystemName")).toString();
    qint64 free = d.value(QStringLiteral("FreeSpace")).toLongLong();
    if (v.volumeType.contains(QLatin1String("apfs"), Qt::CaseInsensitive) && free == 0) {
        free = d.value(QStringLiteral("APFSContainerFree")).toLongLong();
        v.volumeType = QStringLiteral("APFS");
    }
    v.volumeFreeSize = byteToSizeWithByte(free);
    QString node = d.value(QStringLiteral("DeviceNode")).toString();
    if (node.isEmpty())
        node = QStringLiteral("/dev/") + d.value(QStringLiteral("DeviceIdentifier")).toString();
    v.volRootDir = node;
    v.volumePath = node;
    v.volumeMountPoint = d.value(QStringLiteral("MountPoint")).toString();
    v.BusProtocol = d.value(QStringLiteral("BusProtocol")).toString();
    v.bCanEject = d.value(QStringLiteral("Ejectable")).toBool();
    v.volumeTotalSizeNum = total;
    v.volumeFreeSizeNum = free;
    return v;
}

QString WipeDiskVolumeScan::byteToSizeWithByte(qint64 bytes)
{
    return SizeText::byteToSizeWithByte(static_cast<uint64_t>(bytes));
}
