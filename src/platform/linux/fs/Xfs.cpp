/*
 * Supplies the XFS type string; forName needs no further aliases.
 */
#include "platform/linux/fs/Xfs.h"

QString Xfs::udisksType() const
{
    return QStringLiteral("xfs");
}

QStringList Xfs::aliases() const
{
    return {};
}
