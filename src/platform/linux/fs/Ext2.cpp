/*
 * Supplies the ext2 type string; forName needs no further aliases.
 */
#include "platform/linux/fs/Ext2.h"

QString Ext2::udisksType() const
{
    return QStringLiteral("ext2");
}

QStringList Ext2::aliases() const
{
    return {};
}
