/*
 * Supplies the HFS+ type string and the Mac names by which forName finds it.
 */
#include "platform/linux/fs/Hfs.h"

QString Hfs::udisksType() const
{
    return QStringLiteral("hfsplus");
}

QStringList Hfs::aliases() const
{
    return {QStringLiteral("Mac OS Extended (Journaled)"), QStringLiteral("HFS+"), QStringLiteral("JHFS+"),
            QStringLiteral("hfs")};
}
