/*
 * Describes exFAT through constant answers, with check and repair left at true. The label limit
 * counts UTF-8 bytes, so 15 holds five three-byte characters.
 */
#pragma once

#include "platform/linux/fs/FileSystem.h"

// exFAT, for large removable volumes.
class ExFat : public FileSystem
{
public:
    QString udisksType() const override;
    QString displayName(const QString &) const override { return QStringLiteral("ExFAT"); }
    QString personality() const override { return QStringLiteral("exfat"); }
    QStringList aliases() const override;
    QString mkfsProgram() const override { return QStringLiteral("mkfs.exfat"); }
    int maxLabelLength() const override { return 15; }
};
