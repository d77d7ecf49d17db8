/*
 * Supplies the ext4 type string and one longer erase name.
 */
#include "platform/linux/fs/Ext4.h"

QString Ext4::udisksType() const
{
    return QStringLiteral("ext4");
}

QStringList Ext4::aliases() const
{
    return {QStringLiteral("Linux ext4")};
}
