/*
 * Waits on a thread of its own for the mount table to change and hands the handler the table
 * before and after. An eventfd polled beside the table wakes the thread when the watcher is
 * destroyed.
 */
#include "platform/MountTableWatcher.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

MountTableWatcher::MountTableWatcher(Handler onChange) : m_onChange(std::move(onChange))
{
    m_tableFd = ::open(QFile::encodeName(mountTableFile()).constData(), O_RDONLY | O_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_tableFd < 0 || m_wakeFd < 0)
        return;
    // The first snapshot is taken here, after the table was opened, so a mount made before the
    // thread runs is still noticed.
    m_thread = std::thread([this, table = mountTable()] { watch(table); });
}

MountTableWatcher::~MountTableWatcher()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        // The descriptors may be closed once the thread has stopped polling them. A running
        // handler is waited for, so it must not destroy the watcher itself.
        m_thread.join();
    }
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_tableFd >= 0)
        ::close(m_tableFd);
}

void MountTableWatcher::watch(QList<MountEntry> table)
{
    for (;;) {
        pollfd fds[2] = {{m_tableFd, POLLPRI, 0}, {m_wakeFd, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN))
            return;
        if (!(fds[0].revents & (POLLPRI | POLLERR)))
            continue;
        // The kernel clears the mark when the file is read again from its start.
        char buf[4096];
        ::lseek(m_tableFd, 0, SEEK_SET);
        while (::read(m_tableFd, buf, sizeof buf) > 0) {
        }
        QList<MountEntry> now = mountTable();
        // Runs on the watcher's thread; several quick changes can arrive as one call.
        m_onChange(table, now);
        table = std::move(now);
    }
}

} // namespace platform
