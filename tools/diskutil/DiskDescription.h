#pragma once

#include "UDisks.h"

#include <QString>
#include <QVariantMap>

// Turns UDisks2's facts into the dictionaries a Mac's disk utility prints:
// the listing of every disk and partition, and the description of one device.
class DiskDescription
{
public:
    explicit DiskDescription(const UDisks &udisks) : m_udisks(udisks) {}

    QVariantMap listing() const;
    QVariantMap describe(const BlockObject &block) const;
    // The description of every device with a size ("info -plist -all").
    QVariantList allDescriptions() const;
    // The listing with every description under "AllDescriptions", so that one
    // snapshot serves a whole volume list ("list -plist").
    QVariantMap listingWithDescriptions() const;

    // The name shown for a volume: its label; without one, the name of the
    // folder it is mounted on; otherwise empty.
    static QString volumeName(const BlockObject &block);
    // "Disk Image" for a loop device, "USB" for a USB drive, and so on.
    QString busProtocol(const BlockObject &block) const;
    bool isEjectable(const BlockObject &block) const;
    // The partition scheme of a whole disk or the kind of a partition.
    static QString content(const BlockObject &block);
    // The value "eject" and "rename" accept for the device.
    static QString diskUUID(const BlockObject &block);
    static QString filesystemName(const BlockObject &block);
    static bool hasVolume(const BlockObject &block);

private:
    QVariantMap listEntry(const BlockObject &block) const;

    const UDisks &m_udisks;
};
