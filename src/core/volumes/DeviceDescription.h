#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// What the disk utility says about one device ("info -plist"), read once from
// its property list. The members carry the disk utility's key names; a key the
// answer lacks reads as an empty text, 0 or false, and where the volume lists
// tell "absent" from "empty" the member says so.
struct DeviceDescription {
    QString DeviceIdentifier;
    QString DeviceNode;
    std::optional<QString> VolumeName;
    QString MountPoint;
    QString Content;
    std::optional<QString> FilesystemName;
    quint64 TotalSize = 0;
    quint64 FreeSpace = 0;
    std::optional<quint64> APFSContainerFree;
    QString BusProtocol;
    bool Ejectable = false;
    bool Writable = false;
    QString ParentWholeDisk;
    QString DiskUUID;
    QString RecoveryDeviceIdentifier;
    QString BooterDeviceIdentifier;
    QString MediaName; // the drive's vendor and model
    // The file system's label alone (empty when it has none); absent from a
    // disk utility that gives only VolumeName, which may be a folder's name.
    std::optional<QString> VolumeLabel;

    // Nothing when the answer is no property list or no dictionary.
    static std::optional<DeviceDescription> fromPlist(const std::optional<QVariantMap> &answer);
    // Every description of an "info -plist -all" answer; nothing when the
    // answer does not hold that list (a disk utility that lacks the verb).
    static std::optional<QList<DeviceDescription>> allFromPlist(const std::optional<QVariantMap> &answer);

    bool isMounted() const { return !MountPoint.isEmpty(); }
    // The name the volume lists show: the volume's name, or the one name the
    // program gives a volume without one.
    QString displayName() const;
    // The name of a volume that has none.
    static QString unlabelledName();
};

// The disk utility's listing ("list -plist"): every whole disk with the
// entries on it.
struct DiskListing {
    struct Entry {
        QString DeviceIdentifier;
        QString Content;
        QString MountPoint;
    };
    struct Disk {
        QString DeviceIdentifier;
        QString Content;
        QList<Entry> Partitions;
        QList<Entry> APFSVolumes;
    };
    QList<Disk> AllDisksAndPartitions;
    // The description of every device, where the disk utility gives them
    // with the listing (ours does; the macOS one does not).
    std::optional<QList<DeviceDescription>> AllDescriptions;

    static std::optional<DiskListing> fromPlist(const std::optional<QVariantMap> &answer);
};
