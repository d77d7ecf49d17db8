#pragma once

// The erase engine's chunk size and the observer of its pass writes, which
// every erase goes through, the one-file shredder included (defined in
// EraseTestHooks.cpp).

#include <cstddef>
#include <functional>

// The largest chunk written, and the size of the overwrite buffer for a file
// at least this long (a smaller file's buffer is its length, block-aligned).
constexpr std::size_t kShredChunkBytes = 16 * 1024 * 1024;

// Sees every write of the overwrite passes: the pass (from 1), the file
// offset, the bytes written, whether they bypassed the cache. For tests that
// count and check writes; pass an empty function to stop observing.
using ShredWriteObserver =
    std::function<void(int pass, long long offset, const unsigned char *data, std::size_t bytes, bool direct)>;
void setShredWriteObserver(ShredWriteObserver observer);
