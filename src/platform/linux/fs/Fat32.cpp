#include "platform/linux/fs/Fat32.h"

QString Fat32::udisksType() const
{
    return QStringLiteral("vfat");
}

QStringList Fat32::aliases() const
{
    return {QStringLiteral("MS-DOS FAT32"), QStringLiteral("MS-DOS FAT16"), QStringLiteral("MS-DOS FAT12"),
            QStringLiteral("MS-DOS"),       QStringLiteral("FAT32"),        QStringLiteral("FAT16"),
            QStringLiteral("FAT"),          QStringLiteral("msdos")};
}

QString Fat32::displayName(const QString &version) const
{
    // UDisks2 reports FAT12, FAT16 or FAT32; a fresh volume is named for FAT32.
    const QString size = version.startsWith(QLatin1String("FAT")) ? version : QStringLiteral("FAT32");
    return QStringLiteral("MS-DOS ") + size;
}

QString Fat32::normaliseLabel(const QString &label) const
{
    // FAT keeps labels in upper case, as a Mac shows them.
    return FileSystem::normaliseLabel(label.toUpper());
}
