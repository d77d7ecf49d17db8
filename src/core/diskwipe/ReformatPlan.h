#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The rules of a whole-volume wipe that need no device: which disk utility
// call reformats which volume, under which name the volume comes back and
// what of its top folder is left to shred.
namespace diskwipe {

struct ReformatPlan {
    enum class Kind {
        NtfsToFat32, // NTFS cannot be refilled here: erased to FAT32 under the name "NEW"
        Reformat,    // an empty file system of the same kind (and, for exFAT "Untitled", a new name)
    };

    Kind kind = Kind::Reformat;
    QStringList arguments;           // for the disk utility, the device node last
    QString nameAfter;               // the volume's name once reformatted
    bool measureAgainstTotal = true; // the fill's progress counts from an empty volume

    // type: the volume's file-system name as the list shows it; deviceNode: "/dev/sdb1".
    static ReformatPlan forVolume(const QString &type, const QString &name, const QString &deviceNode);

    // Items a freshly made file system has at its top, which are not shredded:
    // those macOS puts on a new volume and ext2/3/4's "lost+found".
    static bool isSystemItem(const QByteArray &name);
    // The entries of the top folder that are to be shredded, in their order.
    static QList<QByteArray> leftoverItems(const QList<QByteArray> &entries);
};

} // namespace diskwipe
