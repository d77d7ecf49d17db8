#pragma once

#include "platform/linux/fs/FileSystem.h"

// APFS. Linux has no way to create it, so erasing to it is refused.
class Apfs : public FileSystem
{
public:
    QString udisksType() const override;
    QString displayName(const QString &) const override { return QStringLiteral("APFS"); }
    QString personality() const override { return QStringLiteral("apfs"); }
    QStringList aliases() const override;
    QString mkfsProgram() const override { return QStringLiteral(""); }
    int maxLabelLength() const override { return 255; }
    bool canCheck() const override { return false; }
    bool canRepair() const override { return false; }
};
