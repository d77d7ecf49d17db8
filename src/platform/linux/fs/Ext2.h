/*
 * Describes ext2 through constant answers, with check and repair left at true. Labels are cut to
 * 16 bytes of UTF-8, not 16 characters.
 */
#pragma once

#include "platform/linux/fs/FileSystem.h"

// ext2.
class Ext2 : public FileSystem
{
public:
    QString udisksType() const override;
    QString displayName(const QString &) const override { return QStringLiteral("ext2"); }
    QString personality() const override { return QStringLiteral("ext2"); }
    QStringList aliases() const override;
    QString mkfsProgram() const override { return QStringLiteral("mkfs.ext2"); }
    int maxLabelLength() const override { return 16; }
};
