#include "core/volumes/VolumeManager.h"

#include "core/dispatch/Dispatch.h"
#include "core/log/Log.h"
#include "core/volumes/WipeDiskVolumeScan.h"

#include "platform/MountTable.h"

#include <QDir>

#include <atomic>

namespace {

std::atomic<bool> g_busy{false};

// The flag is cleared from the main thread's run loop, a second after the main
// thread took the request, however long this enumeration itself runs.
void holdBusyFlag()
{
    dispatch::onMain([] { dispatch::after(VolumeManager::kBusyMs, [] { g_busy = false; }); });
}

// Whether a partition is a volume of the list: not the firmware's, not on a
// disk image (the image itself is listed), mounted or on a removable drive
// (where an empty one can be formatted), and not a sliver.
bool isListedPartition(const platform::DiskSnapshot &s, const platform::BlockDevice &p)
{
    if (p.partition->isContainer || platform::DiskSnapshot::content(p) == QLatin1String("EFI"))
        return false;
    if (s.isDiskImage(p))
        return false;
    if (!p.isMounted() && !s.isRemovable(p))
        return false;
    return !(p.size >= 1 && p.size < VolumeManager::kSmallestPartition);
}

// One look at the disk service; a failure is said in the log.
std::optional<platform::DiskSnapshot> readSnapshot()
{
    QString why;
    std::optional<platform::DiskSnapshot> snapshot = platform::disks().snapshot(&why);
    if (!snapshot) {
        Log::write(QStringLiteral("diskutil list error"));
        Log::write(QStringLiteral("disk listing: %1").arg(why));
    }
    return snapshot;
}

} // namespace

bool VolumeManager::isBusy()
{
    return g_busy;
}

QList<VolumeObj> VolumeManager::volumesOf(const platform::DiskSnapshot &snapshot)
{
    QList<VolumeObj> result;
    for (const platform::BlockDevice &disk : snapshot.blocks) {
        if (disk.isPartition() || disk.size == 0 || disk.hintIgnore)
            continue;
        const QList<const platform::BlockDevice *> partitions = snapshot.partitionsOf(disk);
        if (partitions.isEmpty()) {
            // A file system on the whole disk (a stick without a partition
            // map, a disk image, an unlocked encrypted device) is a volume.
            if (!disk.hasPartitionTable() && disk.holdsFileSystem())
                result.append(VolumeObj::fromDevice(snapshot, disk, VolumeObj::Listing::DiskTools));
            continue;
        }
        for (const platform::BlockDevice *p : partitions) {
            if (isListedPartition(snapshot, *p))
                result.append(VolumeObj::fromDevice(snapshot, *p, VolumeObj::Listing::DiskTools));
        }
    }
    return result;
}

std::optional<QList<VolumeObj>> VolumeManager::enumDiskVolumesInfo()
{
    if (g_busy.exchange(true))
        return std::nullopt;
    holdBusyFlag();

    const std::optional<platform::DiskSnapshot> snapshot = readSnapshot();
    if (!snapshot)
        return std::nullopt;
    return volumesOf(*snapshot);
}

std::optional<QList<VolumeObj>> VolumeManager::diskToolsVolumes()
{
    const std::optional<platform::DiskSnapshot> snapshot = readSnapshot();
    if (!snapshot)
        return std::nullopt;
    std::optional<QList<VolumeObj>> list = volumesOf(*snapshot);
    QList<VolumeObj> missing;
    platform::MountEntry home;
    const bool haveHome = platform::mountForPath(QDir::homePath(), &home);
    for (const platform::MountEntry &e : platform::mountTable()) {
        const bool system = e.mountPoint == QLatin1String("/");
        if (!(system || (haveHome && e.mountPoint == home.mountPoint)) || !e.source.startsWith(QLatin1String("/dev/")))
            continue;
        bool known = false;
        for (const VolumeObj &v : std::as_const(missing) + *list)
            known = known || v.deviceNode() == e.source;
        if (!known)
            missing << WipeDiskVolumeScan::recordFromMount(e, !system, VolumeObj::Listing::DiskTools);
    }
    return missing + *list;
}
