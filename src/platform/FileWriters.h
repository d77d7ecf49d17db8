#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <utility>
#include <vector>

// Which processes hold a file open for writing or mapped shared and
// writable, read from /proc. The kernel shows a process's descriptors and
// mappings only to its own user (and to root), so a look by a desktop user
// sees his own programs and nothing of anyone else's: complete() says
// whether every process could be looked into.
namespace platform {

class FileWriters
{
public:
    // Reads the descriptors and the mappings of every process but this one.
    static FileWriters scan();

    // Whether a process looked into holds the file (device, inode) open for
    // writing, or mapped shared and writable.
    bool writes(dev_t dev, ino_t ino) const;
    // Whether every process of the machine could be looked into: only then
    // does "no writer found" mean that there is none.
    bool complete() const { return m_complete; }
    std::chrono::steady_clock::time_point takenAt() const { return m_takenAt; }

private:
    struct Held {
        pid_t pid;
        int fd; // -1: a shared writable mapping
    };
    // Every regular file a process looked into holds, by (device, inode):
    // whether a descriptor writes is asked only of the files asked about.
    std::multimap<std::pair<dev_t, ino_t>, Held> m_held;
    bool m_complete = true;
    std::chrono::steady_clock::time_point m_takenAt;
};

} // namespace platform
