#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One kind of file system as the disk service and dravoni-diskutil present
// it: the name shown for it, the names accepted when erasing, the type UDisks2
// knows it by, and what this machine can do with it. The table of every kind
// is in FileSystems.h.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // The type in UDisks2's IdType and Format ("ext4", "vfat", "ntfs").
    virtual QString udisksType() const = 0;
    // "FilesystemName": what the user sees. version is UDisks2's IdVersion
    // (FAT12, FAT16 or FAT32 for vfat).
    virtual QString displayName(const QString &version) const = 0;
    // "FilesystemType": the short personality name.
    virtual QString personality() const = 0;
    // Further names accepted by eraseVolume, compared without letter case.
    virtual QStringList aliases() const { return {}; }
    // The mkfs program UDisks2 runs to create it; empty when it cannot be made here.
    virtual QString mkfsProgram() const = 0;
    virtual bool canCheck() const { return true; }
    virtual bool canRepair() const { return true; }
    // The label as the file system can store it.
    virtual QString normaliseLabel(const QString &label) const;
    virtual int maxLabelLength() const = 0;
    // Whether the label is kept whole, letter case aside (FAT stores upper
    // case): not cut to the file system's limit.
    bool labelFits(const QString &label) const
    {
        return normaliseLabel(label).compare(label, Qt::CaseInsensitive) == 0;
    }
};
