#pragma once

#include "UDisks.h"

#include <QString>

// Finds the device a verb's argument names: a device node (/dev/loop0 or one of
// its /dev/disk/by-* links), a kernel name (loop0), a mount point, a DiskUUID,
// or a volume name. A Mac's "/Volumes/<name>" is taken as the name.
class DeviceLookup
{
public:
    // Nothing when the argument names no volume or more than one; why then
    // says which, when asked.
    static const BlockObject *find(const UDisks &udisks, const QString &argument, QString *why = nullptr);
};
