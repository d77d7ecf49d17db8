#pragma once

#include "platform/MountTable.h"

#include <functional>
#include <thread>

namespace platform {

// Follows the kernel's mount table: a thread of its own waits until the table
// is marked changed and then calls onChange there, with the table as it was
// before and as it is now. The first table is read when the watcher is made,
// so a mount made right after that is already seen as a change.
class MountTableWatcher
{
public:
    using Handler = std::function<void(const QList<MountEntry> &before, const QList<MountEntry> &after)>;

    explicit MountTableWatcher(Handler onChange);
    // Stops the thread and waits for it; onChange is not called afterwards.
    ~MountTableWatcher();
    MountTableWatcher(const MountTableWatcher &) = delete;
    MountTableWatcher &operator=(const MountTableWatcher &) = delete;

    // False when the mount table cannot be followed on this system.
    bool isWatching() const { return m_thread.joinable(); }

private:
    void watch(QList<MountEntry> table);

    const Handler m_onChange;
    int m_tableFd = -1;
    int m_wakeFd = -1; // eventfd that ends the thread
    std::thread m_thread;
};

} // namespace platform
