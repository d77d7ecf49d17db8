/*
 * Builds the Disk tools' volume list: it reads the disk utility's listing, describes each entry
 * and drops those the filters reject. enumDiskVolumesInfo() first claims a process-wide busy flag,
 * then lends one DeviceSnapshot to getDiskInfo() through m_snapshot while appendEntries() filters.
 * diskToolsVolumes() adds the system and home volumes from the mount table when the result lacks
 * them. m_snapshot is a plain pointer without a lock, so one VolumeManager must not be used from
 * two threads at once.
 */
#include "core/volumes/VolumeManager.h"

#include "core/dispatch/Dispatch.h"
#include "core/log/Log.h"
#include "core/volumes/CommandRunner.h"
#include "core/volumes/DeviceSnapshot.h"
#include "core/volumes/WipeDiskVolumeScan.h"

#include "platform/MountTable.h"

#include <QDir>

#include <atomic>

namespace {

std::atomic<bool> g_busy{false};

bool isOneOf(const QString &s, std::initializer_list<const char *> values)
{
    for (const char *v : values) {
        if (s == QLatin1String(v))
            return true;
    }
    return false;
}

// The flag is cleared from the main thread's run loop, a second after the main
// thread took the request, however long this enumeration itself runs.
void holdBusyFlag()
{
    dispatch::onMain([] { dispatch::after(VolumeManager::kBusyMs, [] { g_busy = false; }); });
}

} // namespace

bool VolumeManager::isBusy()
{
    return g_busy;
}

std::optional<QList<VolumeObj>> VolumeManager::enumDiskVolumesInfo()
{
    // exchange() tests and sets in one step, so of two threads arriving together only one goes on.
    if (g_busy.exchange(true))
        return std::nullopt;
    // Scheduled before the listing is read, so the early return on a failed listing does not leave
    // the flag set for good.
    holdBusyFlag();

    const std::optional<DiskListing> listing = DiskListing::fromPlist(
        CommandRunner::volumeEnumeration().diskUtilityDictionary({QStringLiteral("list"), QStringLiteral("-plist")}));
    if (!listing) {
        Log::write(QStringLiteral("diskutil list error"));
        return std::nullopt;
    }

    DeviceSnapshot snapshot(CommandRunner::volumeEnumeration(), listing->AllDescriptions);
    // Points at a local object, so it has to be cleared before this method returns; an early
    // return inside the loop would leave it dangling.
    m_snapshot = &snapshot;
    QList<VolumeObj> result;
    for (const DiskListing::Disk &disk : listing->AllDisksAndPartitions) {
        const bool noPartitions = disk.Partitions.isEmpty();
        // A disk with nothing on it but a stated content type is skipped. With empty Content it
        // goes on, as it may hold a file system directly.
        if (noPartitions && disk.APFSVolumes.isEmpty() && !disk.Content.isEmpty())
            continue;
        if (noPartitions) {
            // A container or a file system on the whole disk: the disk itself
            // may be a volume.
            const std::optional<DeviceDescription> whole = getDiskInfo(disk.DeviceIdentifier);
            if (whole && whole->FilesystemName)
                result.append(VolumeObj::fromDescription(*whole, VolumeObj::Listing::DiskTools));
        }
        // APFSVolumes is used only for a disk without partitions; where both lists are filled, the
        // partitions win.
        appendEntries(noPartitions ? disk.APFSVolumes : disk.Partitions, &result);
    }
    m_snapshot = nullptr;
    return result;
}

std::optional<QList<VolumeObj>> VolumeManager::diskToolsVolumes()
{
    std::optional<QList<VolumeObj>> list = enumDiskVolumesInfo();
    if (!list)
        return list;
    QList<VolumeObj> missing;
    platform::MountEntry home;
    const bool haveHome = platform::mountForPath(QDir::homePath(), &home);
    for (const platform::MountEntry &e : platform::mountTable()) {
        const bool system = e.mountPoint == QLatin1String("/");
        // Only the mounts at "/" and at the home folder's mount point count, and only when backed
        // by a device node; a network home, for example, is not added.
        if (!(system || (haveHome && e.mountPoint == home.mountPoint)) || !e.source.startsWith(QLatin1String("/dev/")))
            continue;
        bool known = false;
        // The volumes added so far are searched too, so a device mounted at both places is added
        // once.
        for (const VolumeObj &v : std::as_const(missing) + *list)
            known = known || v.deviceNode() == e.source;
        if (known)
            continue;
        VolumeObj v = WipeDiskVolumeScan::recordFromMount(e, !system);
        // The Disk tools' conventions: the kernel name, the node apart.
        v.listing = VolumeObj::Listing::DiskTools;
        // For a DiskTools record, isNtfs() reads diskType, so the file system moves there and
        // volumeType is emptied, as in VolumeObj::fromDescription().
        v.diskType = v.volumeType;
        v.volumeType.clear();
        v.listedDeviceNode = e.source;
        // Drops the five characters of "/dev/": "/dev/sda2" becomes "sda2".
        v.volumePath = e.source.mid(5);
        missing << v;
    }
    return missing + *list;
}

void VolumeManager::appendEntries(const QList<DiskListing::Entry> &entries, QList<VolumeObj> *out)
{
    // Set from the first mounted Preboot, Recovery or VM volume of the disk.
    bool remembered = false;
    QString recoveryId;
    QString booterId;

    for (const DiskListing::Entry &entry : entries) {
        // These two tests need only the listing, so rejected entries cost no description lookup.
        // Similar tests follow on the description, whose Content and MountPoint are read
        // separately.
        if (isOneOf(entry.Content, {"Apple_Boot", "EFI", "Apple_CoreStorage", "Apple_APFS"}))
            continue;
        if (isOneOf(entry.MountPoint, {"/System/Volumes/Update/mnt1", "/System/Volumes/Data"}))
            continue;
        const std::optional<DeviceDescription> info = getDiskInfo(entry.DeviceIdentifier);
        if (!info)
            continue;
        if (info->BusProtocol == QLatin1String("Disk Image"))
            continue;
        if (isOneOf(info->Content, {"Apple_Boot", "EFI", "Apple_CoreStorage"}))
            continue;
        const bool mounted = info->isMounted();
        const bool ejectable = info->Ejectable;
        // An unmounted volume is listed only when it is ejectable.
        if (!mounted && !ejectable)
            continue;
        const quint64 size = info->TotalSize;
        // Applies to a name that is present but empty: a fixed volume of nonzero size is dropped.
        // A missing name passes and is shown under unlabelledName().
        if (info->VolumeName && info->VolumeName->isEmpty() && !(size == 0 || ejectable))
            continue;
        if (isOneOf(info->MountPoint, {"/System/Volumes/Update/mnt1", "/System/Volumes/Data", "/System/Volumes/VM"}))
            continue;
        if (info->MountPoint == QLatin1String("/System/Volumes/Update") && !ejectable)
            continue;
        // Size 0 passes, 1 to 29999999 bytes is dropped, and 30000000 is the smallest nonzero size
        // kept.
        if (size >= 1 && size <= 29999999ULL)
            continue;

        const QString name = info->displayName();
        if (isOneOf(name, {"iSCPreboot", "xART", "Hardware"}) && !ejectable)
            continue;
        if (isOneOf(name, {"Preboot", "Recovery", "VM"})) {
            if (!mounted)
                continue;
            // The two identifiers come from the first such volume only and then serve for the rest
            // of this disk. If it names "disk3s3" as recovery device, the Recovery volume disk3s3
            // is hidden, while another Recovery volume, disk3s5, is still listed.
            if (!remembered) {
                remembered = true;
                recoveryId = info->RecoveryDeviceIdentifier;
                booterId = info->BooterDeviceIdentifier;
            }
            if (name == QLatin1String("Recovery") && info->DeviceIdentifier == recoveryId)
                continue;
            if (name == QLatin1String("Preboot") && info->DeviceIdentifier == booterId)
                continue;
        }
        out->append(VolumeObj::fromDescription(*info, VolumeObj::Listing::DiskTools));
    }
}

std::optional<DeviceDescription> VolumeManager::getDiskInfo(const QString &deviceIdentifier)
{
    // During an enumeration the shared snapshot answers; at other times each call makes its own
    // request to the disk utility.
    if (m_snapshot)
        return m_snapshot->describe(deviceIdentifier);
    return DeviceDescription::fromPlist(CommandRunner::volumeEnumeration().diskUtilityDictionary(
        {QStringLiteral("info"), QStringLiteral("-plist"), QStringLiteral("/dev/") + deviceIdentifier}));
}
