/*
 * Describes ext3 through constant answers, with check and repair left at true. Sixteen label bytes
 * hold 16 ASCII letters or five three-byte characters.
 */
#pragma once

#include "platform/linux/fs/FileSystem.h"

// ext3.
class Ext3 : public FileSystem
{
public:
    QString udisksType() const override;
    QString displayName(const QString &) const override { return QStringLiteral("ext3"); }
    QString personality() const override { return QStringLiteral("ext3"); }
    QStringList aliases() const override;
    QString mkfsProgram() const override { return QStringLiteral("mkfs.ext3"); }
    int maxLabelLength() const override { return 16; }
};
