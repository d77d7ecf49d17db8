/*
 * Describes NTFS through constant answers, with check and repair left at true. Its 128 label bytes
 * hold 42 three-byte characters, which take 126 bytes.
 */
#pragma once

#include "platform/linux/fs/FileSystem.h"

// NTFS, mounted through ntfs-3g.
class Ntfs : public FileSystem
{
public:
    QString udisksType() const override;
    QString displayName(const QString &) const override { return QStringLiteral("NTFS"); }
    QString personality() const override { return QStringLiteral("ntfs"); }
    QStringList aliases() const override;
    QString mkfsProgram() const override { return QStringLiteral("mkfs.ntfs"); }
    int maxLabelLength() const override { return 128; }
};
