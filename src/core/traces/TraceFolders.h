#pragma once

#include "core/erasure/ScopedFd.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>

// Opening the desktop's folders and reading its small files, never through a
// link: a thumbnail folder, a trash or a recent list that is a link leads
// somewhere the user did not choose, so it is not entered.
namespace traces {

struct OpenFolder {
    std::shared_ptr<ScopedFd> fd;
    QByteArray path; // for results and texts only; never opened again
    bool valid() const { return fd && fd->valid(); }
    int get() const { return fd ? fd->get() : -1; }
};

// Why a folder was not opened.
enum class FolderRefusal {
    None,
    Missing,  // nothing there: no traces in it
    Link,     // a link: never followed
    NotOwned, // not the user's own folder
    Other,    // not a folder, or it cannot be opened
};

// Opens the folder at an absolute path that the user's own settings named
// (HOME, an XDG folder, a volume's top folder). Its owner must be uid.
OpenFolder openOwnFolder(const QByteArray &path, unsigned uid, FolderRefusal *why = nullptr);
// Opens name inside an open folder without following a link; owner uid
// unless anyOwner (a volume's shared .Trash).
OpenFolder openOwnFolderAt(const OpenFolder &parent, const QByteArray &name, unsigned uid, FolderRefusal *why = nullptr,
                           bool anyOwner = false);

// The names a folder holds, "." and ".." left out; empty when it cannot be read.
QList<QByteArray> folderNames(int dirFd);

// A small regular file's whole content, read without following a link; nothing
// when it is something else, larger than maxBytes, or unreadable.
std::optional<QByteArray> readSmallFile(int dirFd, const QByteArray &name, qint64 maxBytes);

} // namespace traces
