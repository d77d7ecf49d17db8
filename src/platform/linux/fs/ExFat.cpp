/*
 * Supplies the exFAT type string and a name accepted when erasing.
 */
#include "platform/linux/fs/ExFat.h"

QString ExFat::udisksType() const
{
    return QStringLiteral("exfat");
}

QStringList ExFat::aliases() const
{
    return {QStringLiteral("exFAT")};
}
