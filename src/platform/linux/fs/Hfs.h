#pragma once

#include "platform/linux/fs/FileSystem.h"

// HFS+. Linux can read it, but cannot create a journaled HFS+ volume, so erasing to it is refused.
class Hfs : public FileSystem
{
public:
    QString udisksType() const override;
    QString displayName(const QString &) const override { return QStringLiteral("Journaled HFS+"); }
    QString personality() const override { return QStringLiteral("hfs"); }
    QStringList aliases() const override;
    QString mkfsProgram() const override { return QStringLiteral(""); }
    int maxLabelLength() const override { return 255; }
    bool canCheck() const override { return false; }
    bool canRepair() const override { return false; }
};
