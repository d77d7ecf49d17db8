#pragma once

#include "platform/linux/fs/FileSystem.h"

// FAT, the file system of USB sticks and cameras. A Mac names it after its FAT size; UDisks2 picks the size from the
// volume's size.
class Fat32 : public FileSystem
{
public:
    QString udisksType() const override;
    QString displayName(const QString &version) const override;
    QString personality() const override { return QStringLiteral("msdos"); }
    QStringList aliases() const override;
    QString mkfsProgram() const override { return QStringLiteral("mkfs.vfat"); }
    int maxLabelLength() const override { return 11; }
    QString normaliseLabel(const QString &label) const override;
};
