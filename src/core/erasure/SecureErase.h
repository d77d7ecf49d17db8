#pragma once

#include "core/erasure/ShredNames.h"
#include "core/erasure/ShredObserver.h"

#include <QString>

// Destroys one file: overwrites its content in place with every pass of the
// first standard that writes this many passes (one pass of zeros for a count
// that none writes, or below 1), reads the last pass back, cuts it to zero length, strips its extended
// attributes, resets its dates and permissions, renames it twice to random
// names and once more with ".deleted", and deletes it. A symbolic link is
// removed as a link; its target is never opened. Blocking; call it on a
// worker. True only when the erase engine overwrote and removed the file; a
// folder is refused (the engine's eraseEntries takes folders).
bool securelyEraseFile(const QString &path, int passes);
