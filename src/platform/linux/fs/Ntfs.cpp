/*
 * Supplies the NTFS type string and its long Windows name.
 */
#include "platform/linux/fs/Ntfs.h"

QString Ntfs::udisksType() const
{
    return QStringLiteral("ntfs");
}

QStringList Ntfs::aliases() const
{
    return {QStringLiteral("Windows NT File System (NTFS)")};
}
