#pragma once

#include "core/erasure/EraserStandards.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Rewrites a small file that other programs keep (a recent list, a trash's
// size cache) with some of its content taken out, over its own blocks: the
// new content is written from offset 0 of the same inode, every pass of the
// standard is written over the bytes the file no longer needs, all of it is
// read back from the device, and only then is the file cut to its new size.
// A replacement by rename would leave the old blocks, with the names taken
// out, in the free space.
namespace traces {

struct RewriteResult {
    bool changed = false; // the file held something to take out, and it is gone
    bool ok = true;       // false: the file still holds what was to be taken out (reason)
    QString reason;
};

// edit gets the old content and returns the new one (no shorter edit is
// written), or nothing when there is nothing to take out. The file is
// opened without following a link and must be a regular file of at most
// maxBytes.
RewriteResult rewriteInPlace(int dirFd, const QByteArray &name, qint64 maxBytes,
                             const std::function<std::optional<QByteArray>(const QByteArray &)> &edit,
                             const EraserStandards::Standard &standard, bool verify);

} // namespace traces
