#include "platform/SecureRandom.h"

#include <openssl/rand.h>

#include <climits>

namespace platform {

// OpenSSL's DRBG is seeded from the kernel and runs at several GB/s, where
// getrandom() alone manages a fraction of what a fast disk takes.
bool secureRandom(void *buf, std::size_t length)
{
    auto *p = static_cast<unsigned char *>(buf);
    while (length > 0) {
        const int n = length > std::size_t(INT_MAX) ? INT_MAX : int(length);
        if (RAND_bytes(p, n) != 1)
            return false;
        p += n;
        length -= std::size_t(n);
    }
    return true;
}

} // namespace platform
