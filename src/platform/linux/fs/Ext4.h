/*
 * Describes ext4 through constant answers, with check and repair left at true. A label of six
 * three-byte characters, 18 bytes, is cut to five.
 */
#pragma once

#include "platform/linux/fs/FileSystem.h"

// ext4, the usual Linux file system.
class Ext4 : public FileSystem
{
public:
    QString udisksType() const override;
    QString displayName(const QString &) const override { return QStringLiteral("ext4"); }
    QString personality() const override { return QStringLiteral("ext4"); }
    QStringList aliases() const override;
    QString mkfsProgram() const override { return QStringLiteral("mkfs.ext4"); }
    int maxLabelLength() const override { return 16; }
};
