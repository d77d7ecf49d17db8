#pragma once

// What removing paths frees on the disk: the blocks their files hold
// (st_blocks * 512, so a sparse file counts what it occupies), each inode
// once, and a file with hard links only when every one of its names lies in
// what is measured (the other names keep the data). Folders are read in bulk
// (getdents64 into a large buffer, one fstatat per entry), links are counted
// as themselves and never followed, and the walk stays on each path's file
// system.

#include "core/jobs/CancelToken.h"

#include <QByteArray>
#include <QList>

#include <cstdint>

namespace FolderSize {

// 0 for a path that cannot be read; a folder that cannot be opened counts 0,
// so the sum is what could be read.
uint64_t sizeOfPath(const QByteArray &path, const CancelToken &cancel = {});

// The share of each path when all of them go together: an inode reached
// from two of them (a path inside another, or two names of one file) counts
// once, for the first; the sum is what they free together.
QList<uint64_t> sizesOfPaths(const QList<QByteArray> &paths, const CancelToken &cancel = {});

} // namespace FolderSize
