/*
 * Builds the list of volumes from diskutil's property lists. One listing gives the disks and their
 * entries; each entry that survives the first filters costs a further diskutil run for its
 * details, and what passes the remaining filters is reshaped into the dictionary that callers
 * receive. A process-wide flag turns away further enumerations while it is set, and a timer on the
 * main thread releases it, not the end of the work.
 */
#include "core/volumes/CVolumeMgr.h"

#include "core/dispatch/Dispatch.h"
#include "core/log/Log.h"
#include "core/settings/SizeText.h"
#include "core/volumes/CommandRunner.h"

#include <atomic>

namespace {

std::atomic<bool> g_busy{false};

const QString kContent = QStringLiteral("Content");
const QString kMountPoint = QStringLiteral("MountPoint");
const QString kDeviceIdentifier = QStringLiteral("DeviceIdentifier");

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
    dispatch::onMain([] { dispatch::after(CVolumeMgr::kBusyMs, [] { g_busy = false; }); });
}

} // namespace

bool CVolumeMgr::isBusy()
{
    return g_busy;
}

std::optional<QList<QVariantMap>> CVolumeMgr::enumDiskVolumesInfo()
{
    // The exchange tests and sets in one step, so of two threads calling together only one goes
    // on. A nullopt result stands for busy or for a failed listing; an empty list means that no
    // volume passed.
    if (g_busy.exchange(true))
        return std::nullopt;
    // Comes before the diskutil runs so that the early return below cannot leave the flag set.
    holdBusyFlag();

    const std::optional<QVariantMap> listing =
        CommandRunner::volumeEnumeration().diskUtilityDictionary({QStringLiteral("list"), QStringLiteral("-plist")});
    if (!listing) {
        Log::write(QStringLiteral("diskutil list error"));
        return std::nullopt;
    }

    QList<QVariantMap> result;
    const QVariantList disks = listing->value(QStringLiteral("AllDisksAndPartitions")).toList();
    for (const QVariant &d : disks) {
        const QVariantMap disk = d.toMap();
        const QVariantList partitions = disk.value(QStringLiteral("Partitions")).toList();
        const QVariantList apfsVolumes = disk.value(QStringLiteral("APFSVolumes")).toList();
        const QVariantList entries = partitions.isEmpty() ? apfsVolumes : partitions;
        // With neither partitions nor APFS volumes, a disk that states its content is skipped. If
        // the content is blank, the disk goes on to be queried as a whole.
        if (partitions.isEmpty() && apfsVolumes.isEmpty() && !disk.value(kContent).toString().isEmpty())
            continue;
        if (partitions.isEmpty()) {
            // A container or a file system on the whole disk: the disk itself
            // may be a volume.
            const std::optional<QVariantMap> whole = getDiskInfo(disk.value(kDeviceIdentifier).toString());
            // Only a disk that reports a file system counts as a volume itself. It is added
            // without the filters that appendEntries applies.
            if (whole && whole->contains(QStringLiteral("FilesystemName")))
                result.append(MakeVolumeInfo(*whole));
        }
        appendEntries(entries, &result);
    }
    return result;
}

void CVolumeMgr::appendEntries(const QVariantList &entries, QList<QVariantMap> *out)
{
    // Set from the first mounted Preboot, Recovery or VM volume of the disk.
    bool remembered = false;
    QString recoveryId;
    QString booterId;

    for (const QVariant &e : entries) {
        const QVariantMap entry = e.toMap();
        // Filtering on the listing first saves a diskutil run for each entry dropped here.
        if (isOneOf(entry.value(kContent).toString(), {"Apple_Boot", "EFI", "Apple_CoreStorage", "Apple_APFS"}))
            continue;
        if (isOneOf(entry.value(kMountPoint).toString(), {"/System/Volumes/Update/mnt1", "/System/Volumes/Data"}))
            continue;
        const std::optional<QVariantMap> info = getDiskInfo(entry.value(kDeviceIdentifier).toString());
        if (!info)
            continue;
        if (info->value(QStringLiteral("BusProtocol")).toString() == QLatin1String("Disk Image"))
            continue;
        if (isOneOf(info->value(kContent).toString(), {"Apple_Boot", "EFI", "Apple_CoreStorage"}))
            continue;
        const QString mountPoint = info->value(kMountPoint).toString();
        const bool mounted = !mountPoint.isEmpty();
        const bool ejectable = info->value(QStringLiteral("Ejectable")).toBool();
        if (!mounted && !ejectable)
            continue;
        const quint64 size = info->value(QStringLiteral("TotalSize")).toULongLong();
        const QVariant volumeName = info->value(QStringLiteral("VolumeName"));
        // Drops a volume whose name is present but blank, unless its size is 0 or it is ejectable.
        // One without the key passes this test and is named Untitled.
        if (volumeName.isValid() && volumeName.toString().isEmpty() && !(size == 0 || ejectable))
            continue;
        if (isOneOf(mountPoint, {"/System/Volumes/Update/mnt1", "/System/Volumes/Data", "/System/Volumes/VM"}))
            continue;
        if (mountPoint == QLatin1String("/System/Volumes/Update") && !ejectable)
            continue;
        // Drops volumes of 1 to 29999999 bytes. A size of 0, which is also the result when
        // TotalSize is absent, passes, as does 30000000.
        if (size >= 1 && size <= 29999999ULL)
            continue;

        const QVariantMap dict = MakeVolumeInfo(*info);
        const QString name = dict.value(QStringLiteral("volumeName")).toString();
        if (isOneOf(name, {"iSCPreboot", "xART", "Hardware"}) && !ejectable)
            continue;
        if (isOneOf(name, {"Preboot", "Recovery", "VM"})) {
            if (!mounted)
                continue;
            // The first such volume supplies both ids for the rest of this call, so they do not
            // carry over to another disk. If a mounted Preboot on disk1s2 names disk1s3 as
            // recovery and disk1s2 as booter, it is skipped itself, and so is a later mounted
            // Recovery on disk1s3; a Recovery on another identifier is kept.
            if (!remembered) {
                remembered = true;
                recoveryId = info->value(QStringLiteral("RecoveryDeviceIdentifier")).toString();
                booterId = info->value(QStringLiteral("BooterDeviceIdentifier")).toString();
            }
            const QString id = info->value(kDeviceIdentifier).toString();
            if (name == QLatin1String("Recovery") && id == recoveryId)
                continue;
            if (name == QLatin1String("Preboot") && id == booterId)
                continue;
        }
        out->append(dict);
    }
}

std::optional<QVariantMap> CVolumeMgr::getDiskInfo(const QString &deviceIdentifier)
{
    // An identifier such as disk1s2 is asked for as /dev/disk1s2.
    return CommandRunner::volumeEnumeration().diskUtilityDictionary(
        {QStringLiteral("info"), QStringLiteral("-plist"), QStringLiteral("/dev/") + deviceIdentifier});
}

QVariantMap CVolumeMgr::MakeVolumeInfo(const QVariantMap &d)
{
    // The name and the two readable sizes are always present. The other keys appear only when
    // diskutil gave a value, so a missing key means not reported, which differs from 0 or false.
    QVariantMap v;
    const QString name = d.value(QStringLiteral("VolumeName")).toString();
    v.insert(QStringLiteral("volumeName"), name.isEmpty() ? QStringLiteral("Untitled") : name);
    const auto copy = [&](const char *from, const char *to) {
        const QString key = QLatin1String(from);
        if (d.contains(key))
            v.insert(QLatin1String(to), d.value(key));
    };
    // volumePath holds the device identifier, such as disk1s2; the mount path is under MountPoint.
    copy("DeviceIdentifier", "volumePath");

    const quint64 total = d.value(QStringLiteral("TotalSize")).toULongLong();
    QVariant free = d.value(QStringLiteral("FreeSpace"));
    // An APFS volume reports its own free space as 0; the container's is what
    // can be written.
    if (free.toULongLong() == 0 && d.contains(QStringLiteral("APFSContainerFree")))
        free = d.value(QStringLiteral("APFSContainerFree"));
    // Each size goes out twice, as readable text here and as plain byte digits below. Without a
    // free-space value the text is made from 0 and the FreeSpace key stays out.
    v.insert(QStringLiteral("volumeTotalSize"), SizeText::convertSize2String(total));
    v.insert(QStringLiteral("volumeFreeSize"), SizeText::convertSize2String(free.toULongLong()));
    if (d.contains(QStringLiteral("TotalSize")))
        v.insert(QStringLiteral("TotalSize"), QString::number(total));
    if (free.isValid())
        v.insert(QStringLiteral("FreeSpace"), QString::number(free.toULongLong()));

    copy("FilesystemName", "FilesystemName");
    if (d.contains(QStringLiteral("Writable")))
        v.insert(QStringLiteral("Writable"), d.value(QStringLiteral("Writable")).toBool());
    if (d.contains(QStringLiteral("Ejectable")))
        v.insert(QStringLiteral("Ejectable"), d.value(QStringLiteral("Ejectable")).toBool());
    copy("BusProtocol", "BusProtocol");
    copy("DeviceNode", "DeviceNode");
    copy("MountPoint", "MountPoint");
    copy("ParentWholeDisk", "ParentWholeDisk");
    copy("DiskUUID", "DiskUUID");
    return v;
}
