#include "platform/linux/fs/FileSystem.h"

#include "platform/linux/fs/Apfs.h"
#include "platform/linux/fs/Btrfs.h"
#include "platform/linux/fs/ExFat.h"
#include "platform/linux/fs/Ext2.h"
#include "platform/linux/fs/Ext3.h"
#include "platform/linux/fs/Ext4.h"
#include "platform/linux/fs/Fat32.h"
#include "platform/linux/fs/Hfs.h"
#include "platform/linux/fs/Ntfs.h"
#include "platform/linux/fs/Xfs.h"

#include <QStandardPaths>

QString FileSystem::cannotCreateReason() const
{
    const QString program = mkfsProgram();
    if (program.isEmpty()) {
        QStringList usable;
        for (const FileSystem *fs : all()) {
            if (!fs->mkfsProgram().isEmpty())
                usable << fs->displayName(QString());
        }
        return QStringLiteral("%1 volumes cannot be created on Linux; choose one of: %2")
            .arg(displayName(QString()), usable.join(QStringLiteral(", ")));
    }
    const QStringList dirs{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                           QStringLiteral("/bin")};
    if (QStandardPaths::findExecutable(program, dirs).isEmpty())
        return QStringLiteral("%1 file systems cannot be created: %2 is not installed")
            .arg(displayName(QString()), program);
    return QString();
}

QString FileSystem::normaliseLabel(const QString &label) const
{
    // Cut on whole characters until the UTF-8 form fits.
    QString out = label;
    while (out.toUtf8().size() > maxLabelLength())
        out.chop(1);
    return out;
}

const QList<const FileSystem *> &FileSystem::all()
{
    static const Fat32 fat;
    static const ExFat exfat;
    static const Ntfs ntfs;
    static const Hfs hfs;
    static const Apfs apfs;
    static const Ext4 ext4;
    static const Ext3 ext3;
    static const Ext2 ext2;
    static const Btrfs btrfs;
    static const Xfs xfs;
    static const QList<const FileSystem *> list{&fat, &exfat, &ntfs, &hfs, &apfs, &ext4, &ext3, &ext2, &btrfs, &xfs};
    return list;
}

const FileSystem *FileSystem::forUDisksType(const QString &idType)
{
    for (const FileSystem *fs : all()) {
        if (fs->udisksType() == idType)
            return fs;
    }
    return nullptr;
}

const FileSystem *FileSystem::forName(const QString &name)
{
    const QString wanted = name.trimmed();
    for (const FileSystem *fs : all()) {
        QStringList names = fs->aliases();
        names << fs->udisksType() << fs->personality() << fs->displayName(QString());
        for (const QString &n : std::as_const(names)) {
            if (n.compare(wanted, Qt::CaseInsensitive) == 0)
                return fs;
        }
    }
    return nullptr;
}
