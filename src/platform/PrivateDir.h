#pragma once

#include <QByteArray>
#include <QString>

// The user's private working folder: scratch answers of tools and the
// single-instance socket live there, never under a fixed name in a folder that
// other users can write to, where whoever comes first decides what we read or
// where we write.
namespace platform {

// $XDG_RUNTIME_DIR/dravoni, else dravoni-runtime under the user's cache folder
// (made 0700 when missing). An existing folder is used only when it is a real
// folder (no link), owned by this user and closed to everyone else; empty when
// no such folder can be had.
QString privateRuntimeDir();

// Replaces the file name in the private folder with bytes. The name is opened
// relative to the folder's own descriptor with O_NOFOLLOW | O_EXCL after a
// stale entry of that name is unlinked, so a link planted there is removed,
// never followed. Returns the path written, or empty on any failure (errno
// text in why).
QString writePrivateFile(const QString &fileName, const QByteArray &bytes, QString *why = nullptr);

} // namespace platform
