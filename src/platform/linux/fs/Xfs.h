/*
 * Describes XFS through constant answers, with check and repair left at true. Twelve label bytes
 * hold four three-byte characters; a fifth is cut.
 */
#pragma once

#include "platform/linux/fs/FileSystem.h"

// XFS.
class Xfs : public FileSystem
{
public:
    QString udisksType() const override;
    QString displayName(const QString &) const override { return QStringLiteral("xfs"); }
    QString personality() const override { return QStringLiteral("xfs"); }
    QStringList aliases() const override;
    QString mkfsProgram() const override { return QStringLiteral("mkfs.xfs"); }
    int maxLabelLength() const override { return 12; }
};
