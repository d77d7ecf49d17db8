#pragma once

#include "platform/Disks.h"

#include <QString>
#include <QVariantMap>

// Prints the platform's device records as this tool's property lists: the
// listing of every disk and partition, and the description of one device.
// The keys are the tool's output format, which scripts read; the program
// itself reads the records, never these dictionaries.
class DiskDescription
{
public:
    explicit DiskDescription(const platform::DiskSnapshot &snapshot) : m_snapshot(snapshot) {}

    QVariantMap listing() const;
    QVariantMap describe(const platform::BlockDevice &block) const;
    // The description of every device with a size ("info -plist -all").
    QVariantList allDescriptions() const;
    // The listing with every description under "AllDescriptions" ("list -plist").
    QVariantMap listingWithDescriptions() const;

    // The name printed for a volume: its label; without one, the name of the
    // folder it is mounted on; otherwise empty.
    static QString volumeName(const platform::BlockDevice &block);
    // The value "eject" and "rename" accept for the device.
    static QString diskUUID(const platform::BlockDevice &block);

private:
    QVariantMap listEntry(const platform::BlockDevice &block) const;

    const platform::DiskSnapshot &m_snapshot;
};
