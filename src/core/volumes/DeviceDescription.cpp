/*
 * Turns the disk utility's dictionaries into typed records: one device, a list of devices, or the
 * listing of disks with their entries. The small readers at the top settle how a missing key
 * reads, and the fromPlist() functions only choose which reader suits each key.
 * DiskListing::fromPlist() also passes its whole answer to allFromPlist(), since one answer may
 * carry both the disks and the descriptions. An absent answer stays absent all the way through.
 */
#include "core/volumes/DeviceDescription.h"

namespace {

QString text(const QVariantMap &d, const char *key)
{
    return d.value(QLatin1String(key)).toString();
}

// Keeps a missing key apart from an empty value, which text() merges.
// VolumeManager::appendEntries() relies on this: a present but empty VolumeName can drop a volume
// there, a missing one cannot.
std::optional<QString> optionalText(const QVariantMap &d, const char *key)
{
    const auto it = d.constFind(QLatin1String(key));
    if (it == d.cend())
        return std::nullopt;
    return it->toString();
}

// A missing key or a value that is no number reads as 0.
quint64 count(const QVariantMap &d, const char *key)
{
    return d.value(QLatin1String(key)).toULongLong();
}

QList<DiskListing::Entry> entries(const QVariant &list)
{
    QList<DiskListing::Entry> out;
    // A missing key arrives as an invalid variant, whose toList() is empty, so a disk without that
    // key simply gets no entries.
    for (const QVariant &e : list.toList()) {
        const QVariantMap m = e.toMap();
        out.append({text(m, "DeviceIdentifier"), text(m, "Content"), text(m, "MountPoint")});
    }
    return out;
}

} // namespace

std::optional<DeviceDescription> DeviceDescription::fromPlist(const std::optional<QVariantMap> &answer)
{
    if (!answer)
        return std::nullopt;
    const QVariantMap &d = *answer;
    DeviceDescription r;
    r.DeviceIdentifier = text(d, "DeviceIdentifier");
    r.DeviceNode = text(d, "DeviceNode");
    r.VolumeName = optionalText(d, "VolumeName");
    r.MountPoint = text(d, "MountPoint");
    r.Content = text(d, "Content");
    r.FilesystemName = optionalText(d, "FilesystemName");
    r.TotalSize = count(d, "TotalSize");
    r.FreeSpace = count(d, "FreeSpace");
    // Left unset rather than 0 when the key is missing. VolumeObj::fromDescription() turns to it
    // only when the volume's own free space is 0.
    if (d.contains(QStringLiteral("APFSContainerFree")))
        r.APFSContainerFree = count(d, "APFSContainerFree");
    r.BusProtocol = text(d, "BusProtocol");
    r.Ejectable = d.value(QStringLiteral("Ejectable")).toBool();
    r.Writable = d.value(QStringLiteral("Writable")).toBool();
    r.ParentWholeDisk = text(d, "ParentWholeDisk");
    r.DiskUUID = text(d, "DiskUUID");
    r.RecoveryDeviceIdentifier = text(d, "RecoveryDeviceIdentifier");
    r.BooterDeviceIdentifier = text(d, "BooterDeviceIdentifier");
    r.MediaName = text(d, "MediaName");
    r.VolumeLabel = optionalText(d, "VolumeLabel");
    return r;
}

std::optional<QList<DeviceDescription>> DeviceDescription::allFromPlist(const std::optional<QVariantMap> &answer)
{
    // A missing key gives nothing, but a key with an empty list gives an empty list.
    // DeviceSnapshot asks per device in the first case and finds no device in the second.
    if (!answer || !answer->contains(QStringLiteral("AllDescriptions")))
        return std::nullopt;
    QList<DeviceDescription> out;
    for (const QVariant &v : answer->value(QStringLiteral("AllDescriptions")).toList()) {
        // Without this test, toMap() would turn a stray element into an empty map and so into a
        // description with blank members.
        if (v.typeId() != QMetaType::QVariantMap)
            continue;
        if (const std::optional<DeviceDescription> d = fromPlist(v.toMap()))
            out << *d;
    }
    return out;
}

QString DeviceDescription::unlabelledName()
{
    return QStringLiteral("未命名");
}

QString DeviceDescription::displayName() const
{
    if (!VolumeName || VolumeName->isEmpty())
        return unlabelledName();
    return *VolumeName;
}

std::optional<DiskListing> DiskListing::fromPlist(const std::optional<QVariantMap> &answer)
{
    if (!answer)
        return std::nullopt;
    DiskListing r;
    // An answer without this key gives a listing with no disks, not an absent one.
    for (const QVariant &v : answer->value(QStringLiteral("AllDisksAndPartitions")).toList()) {
        const QVariantMap m = v.toMap();
        r.AllDisksAndPartitions.append({text(m, "DeviceIdentifier"), text(m, "Content"),
                                        entries(m.value(QStringLiteral("Partitions"))),
                                        entries(m.value(QStringLiteral("APFSVolumes")))});
    }
    r.AllDescriptions = DeviceDescription::allFromPlist(answer);
    return r;
}
