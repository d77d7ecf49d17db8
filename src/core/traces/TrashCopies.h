#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Older copies of a file in the desktop's trash: the home trash
// ($XDG_DATA_HOME/Trash) and each volume's own ($topdir/.Trash/$UID,
// $topdir/.Trash-$UID). An entry is a name under files/ with the same name
// plus ".trashinfo" under info/, whose Path key says where it came from.
namespace traces {

struct TrashCopy {
    QByteArray originalPath; // where it was, as its trashinfo says (decoded; made absolute for a volume's trash)
    QByteArray trashFolder;  // the trash folder that holds it (the one with files/ and info/)
    QByteArray name;         // its name under files/
    QString deletedAt;       // the trashinfo's DeletionDate, as written ("2027-01-04T19:54:13")
    int entry = -1;          // the chosen entry it is a copy of
    bool operator==(const TrashCopy &o) const
    {
        return originalPath == o.originalPath && trashFolder == o.trashFolder && name == o.name;
    }
};

struct TrashInfo {
    QByteArray path; // decoded, as written (relative for a volume's trash)
    QString deletedAt;
};

// The [Trash Info] group of a .trashinfo file. Nothing when it has no such
// group, no Path key, or a Path whose percent-encoding is broken.
std::optional<TrashInfo> parseTrashInfo(const QByteArray &content);

} // namespace traces
