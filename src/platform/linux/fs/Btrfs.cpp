/*
 * Supplies the btrfs type string; forName needs no further aliases.
 */
#include "platform/linux/fs/Btrfs.h"

QString Btrfs::udisksType() const
{
    return QStringLiteral("btrfs");
}

QStringList Btrfs::aliases() const
{
    return {};
}
