#pragma once

#include <QString>

#include <cstddef>
#include <functional>

// Destroys one file: overwrites its content in place with every pass of the
// first standard that writes this many passes (one pass of zeros for a count
// that none writes, or below 1), reads the last pass back, cuts it to zero length, strips its extended
// attributes, resets its dates and permissions, renames it twice to random
// names and once more with ".deleted", and deletes it. A symbolic link is
// removed as a link; its target is never opened. Blocking; call it on a
// worker. True only when the erase engine overwrote and removed the file; a
// folder is refused (the engine's eraseEntries takes folders).
bool securelyEraseFile(const QString &path, int passes);

// One random name of 15 lower-case letters, as the engine's renames use.
QString randomShredName();

// What follows belongs to the erase engine's pass writing (EraseEngine.cpp
// defines it), which every erase goes through, this shredder included.

// The largest chunk written, and the size of the overwrite buffer for a file
// at least this long (a smaller file's buffer is its length, block-aligned).
constexpr std::size_t kShredChunkBytes = 16 * 1024 * 1024;

// Sees every write of the overwrite passes: the pass (from 1), the file
// offset, the bytes written, whether they bypassed the cache. For tests that
// count and check writes; pass an empty function to stop observing.
using ShredWriteObserver =
    std::function<void(int pass, long long offset, const unsigned char *data, std::size_t bytes, bool direct)>;
void setShredWriteObserver(ShredWriteObserver observer);
