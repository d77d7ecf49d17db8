/*
 * Supplies the ext3 type string; forName needs no further aliases.
 */
#include "platform/linux/fs/Ext3.h"

QString Ext3::udisksType() const
{
    return QStringLiteral("ext3");
}

QStringList Ext3::aliases() const
{
    return {};
}
