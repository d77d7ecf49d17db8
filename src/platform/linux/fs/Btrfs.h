/*
 * Describes btrfs through constant answers. Check and repair keep the base class's true, and
 * normaliseLabel cuts labels to 255 bytes of UTF-8.
 */
#pragma once

#include "platform/linux/fs/FileSystem.h"

// btrfs.
class Btrfs : public FileSystem
{
public:
    QString udisksType() const override;
    QString displayName(const QString &) const override { return QStringLiteral("btrfs"); }
    QString personality() const override { return QStringLiteral("btrfs"); }
    QStringList aliases() const override;
    QString mkfsProgram() const override { return QStringLiteral("mkfs.btrfs"); }
    int maxLabelLength() const override { return 255; }
};
