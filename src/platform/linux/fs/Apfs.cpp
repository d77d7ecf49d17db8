/*
 * Supplies APFS's UDisks2 type and no aliases for erase lookups.
 */
#include "platform/linux/fs/Apfs.h"

QString Apfs::udisksType() const
{
    return QStringLiteral("apfs");
}

QStringList Apfs::aliases() const
{
    return {};
}
