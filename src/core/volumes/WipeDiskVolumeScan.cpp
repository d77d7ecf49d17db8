#include "core/volumes/WipeDiskVolumeScan.h"

#include "core/dispatch/Dispatch.h"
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

std::optional<DeviceDescription> WipeDiskVolumeScan::describeDevice(const QString &nameOrDevice)
{
    return DeviceDescription::fromPlist(CommandRunner::wipeDiskDescriptions().diskUtilityDictionary(
        {QStringLiteral("info"), QStringLiteral("-plist"), nameOrDevice}));
}

void WipeDiskVolumeScan::getVolumeAllObjWithVolumeName(const QString &bsdName, VolumeObjList *list)
{
    const std::optional<DeviceDescription> d = describeDevice(bsdName);
    if (!d)
        return;
    const QString name = d->VolumeName.value_or(QString());
    for (const VolumeObjPtr &v : std::as_const(*list)) {
        if (v->volumeName == name && v->volumePath == d->DeviceNode)
            return;
    }
    if (!d->VolumeName || name == QLatin1String("EFI"))
        return;
    list->append(VolumeObjPtr::create(VolumeObj::fromDescription(*d, VolumeObj::Listing::WipeDisk)));
}
