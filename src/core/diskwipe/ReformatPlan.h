#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The rules of a whole-volume wipe that need no device: which disk utility
// call reformats which volume, under which name the volume comes back, what
// of its top folder is left to shred and which free size starts the fill.
namespace diskwipe {

struct ReformatPlan {
    enum class Kind {
        NtfsToFat32, // NTFS cannot be refilled here: erased to FAT32 under the name "NEW"
        Reformat,    // an empty file system of the same kind (and, for exFAT "Untitled", a new name)
    };

    Kind kind = Kind::Reformat;
    QStringList arguments;   // for the disk utility, the device node last
    QString nameAfter;       // the volume's name once reformatted
    bool shredsLeftovers = true;     // the top-level items still there afterwards are shredded
    bool measureAgainstTotal = true; // the fill's progress counts from an empty volume

    // Milliseconds (nominal, scaled by Timing) between describing the new FAT32
    // volume and starting its fill.
    static constexpr int kNtfsFillDelayMs = 2000;

    // type: the volume's file-system name as the list shows it; deviceNode: "/dev/sdb1".
    static ReformatPlan forVolume(const QString &type, const QString &name, const QString &deviceNode);

    // The name of the volume that the fill goes to: "NEW" for a (former) NTFS
    // volume, whose type the record still carries, else the volume's name.
    static QString fillVolumeName(const QString &type, const QString &name);

    // Items a freshly made file system has at its top, which are not shredded:
    // those macOS puts on a new volume and ext2/3/4's "lost+found".
    static bool isSystemItem(const QByteArray &name);
    // The entries of the top folder that are to be shredded, in their order.
    static QList<QByteArray> leftoverItems(const QList<QByteArray> &entries);

    // The free size of a volume description: "APFSContainerFree" for an APFS
    // volume, else "FreeSpace"; 0 when absent.
    static qint64 freeSizeOfDescription(const QVariantMap &description, const QString &type);
};

} // namespace diskwipe
