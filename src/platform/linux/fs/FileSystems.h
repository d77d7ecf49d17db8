#pragma once

#include <QList>
#include <QString>

class FileSystem;

// Every kind of file system the disk service and dravoni-diskutil know, and
// what this machine can make of them.
namespace FileSystems {

const QList<const FileSystem *> &all();
const FileSystem *forUDisksType(const QString &idType);
// By a name given to eraseVolume: a display name, an alias or a UDisks2 type.
const FileSystem *forName(const QString &name);
// Why fs cannot be created here, for the user; empty when it can.
QString cannotCreateReason(const FileSystem &fs);
inline bool canCreate(const FileSystem &fs)
{
    return cannotCreateReason(fs).isEmpty();
}

} // namespace FileSystems
