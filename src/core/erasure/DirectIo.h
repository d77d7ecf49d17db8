#pragma once

#include <fcntl.h>

namespace erasure {

// Sets or clears O_DIRECT on an open descriptor, so that its writes go past
// the page cache straight to the device (or through the cache again). False
// when the file system refuses the flag.
inline bool setDirectIo(int fd, bool on)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    const int wanted = on ? (flags | O_DIRECT) : (flags & ~O_DIRECT);
    return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0;
}

} // namespace erasure
