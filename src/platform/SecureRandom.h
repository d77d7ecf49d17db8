#pragma once

#include <cstddef>

namespace platform {

// Fills buf with bytes from a cryptographically secure generator fast enough
// to keep pace with a disk. False when the generator fails.
bool secureRandom(void *buf, std::size_t length);

} // namespace platform
