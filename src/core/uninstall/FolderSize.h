#pragma once

// What a path holds, in bytes: the logical sizes of its files summed over the
// whole tree. Folders are read in bulk (getdents64 into a large buffer, one
// statx per entry that is not a folder), links are counted as themselves and
// never followed, and the walk stays on the path's file system.

#include "core/jobs/CancelToken.h"

#include <QByteArray>

#include <cstdint>

namespace FolderSize {

// 0 for a path that cannot be read; a folder that cannot be opened counts 0,
// so the sum is what could be read.
uint64_t sizeOfPath(const QByteArray &path, const CancelToken &cancel = {});

} // namespace FolderSize
