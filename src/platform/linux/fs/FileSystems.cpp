/*
 * Holds the table of file system kinds and answers lookups over it. Both lookups walk all() in
 * order and return a pointer into the table, or null when nothing matches. cannotCreateReason
 * turns a kind's mkfs program into a message for the user, or an empty string when the program is
 * found.
 */
#include "platform/linux/fs/FileSystems.h"

#include "platform/linux/fs/Apfs.h"
#include "platform/linux/fs/Btrfs.h"
#include "platform/linux/fs/ExFat.h"
#include "platform/linux/fs/Ext2.h"
#include "platform/linux/fs/Ext3.h"
#include "platform/linux/fs/Ext4.h"
#include "platform/linux/fs/Fat32.h"
#include "platform/linux/fs/FileSystem.h"
#include "platform/linux/fs/Hfs.h"
#include "platform/linux/fs/Ntfs.h"
#include "platform/linux/fs/Xfs.h"

#include <QStandardPaths>

namespace FileSystems {

const QList<const FileSystem *> &all()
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
    // The objects are function statics, so the pointers handed out stay valid while the program
    // runs. Lookups take the first match in this order.
    static const QList<const FileSystem *> list{&fat, &exfat, &ntfs, &hfs, &apfs, &ext4, &ext3, &ext2, &btrfs, &xfs};
    return list;
}

const FileSystem *forUDisksType(const QString &idType)
{
    for (const FileSystem *fs : all()) {
        // Compared exactly, letter case included, unlike forName.
        if (fs->udisksType() == idType)
            return fs;
    }
    return nullptr;
}

const FileSystem *forName(const QString &name)
{
    const QString wanted = name.trimmed();
    for (const FileSystem *fs : all()) {
        QStringList names = fs->aliases();
        // An empty version makes FAT offer "MS-DOS FAT32" as its display name here.
        names << fs->udisksType() << fs->personality() << fs->displayName(QString());
        for (const QString &n : std::as_const(names)) {
            if (n.compare(wanted, Qt::CaseInsensitive) == 0)
                return fs;
        }
    }
    return nullptr;
}

QString cannotCreateReason(const FileSystem &fs)
{
    const QString program = fs.mkfsProgram();
    if (program.isEmpty()) {
        QStringList usable;
        for (const FileSystem *f : all()) {
            if (!f->mkfsProgram().isEmpty())
                usable << f->displayName(QString());
        }
        return QStringLiteral("%1 volumes cannot be created on Linux; choose one of: %2")
            .arg(fs.displayName(QString()), usable.join(QStringLiteral(", ")));
    }
    // With explicit directories findExecutable does not consult PATH, which often lacks the sbin
    // directories for ordinary users.
    const QStringList dirs{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                           QStringLiteral("/bin")};
    if (QStandardPaths::findExecutable(program, dirs).isEmpty())
        return QStringLiteral("%1 file systems cannot be created: %2 is not installed")
            .arg(fs.displayName(QString()), program);
    return QString();
}

} // namespace FileSystems
