#include "core/volumes/WatchMountUnmount.h"

#include "core/dispatch/Dispatch.h"
#include "core/volumes/VolumeNotifier.h"

#include <QFile>
#include <QPointer>
#include <QSet>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool isVolume(const platform::MountEntry &e)
{
    return e.source.startsWith(QLatin1String("/dev/"));
}

QString identity(const platform::MountEntry &e)
{
    return QString::number(e.devMajor) + QLatin1Char(':') + QString::number(e.devMinor) + QLatin1Char(' ')
           + e.mountPoint;
}

} // namespace

WatchMountUnmount::WatchMountUnmount(QObject *parent)
    : QObject(parent)
{
    registerNotifications();
}

WatchMountUnmount::~WatchMountUnmount()
{
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void WatchMountUnmount::registerNotifications()
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (m_wakeFd < 0)
        return;
    m_thread = std::thread([this] { watch(); });
}

WatchMountUnmount::Changes WatchMountUnmount::compare(const QList<platform::MountEntry> &before,
                                                      const QList<platform::MountEntry> &after)
{
    QSet<QString> old;
    QSet<QString> now;
    for (const platform::MountEntry &e : before) {
        if (isVolume(e))
            old.insert(identity(e));
    }
    for (const platform::MountEntry &e : after) {
        if (isVolume(e))
            now.insert(identity(e));
    }
    Changes c;
    QSet<QString> seen;
    for (const platform::MountEntry &e : after) {
        const QString id = identity(e);
        if (isVolume(e) && !old.contains(id) && !seen.contains(id)) {
            seen.insert(id);
            c.mounted.append(e.mountPoint);
        }
    }
    seen.clear();
    for (const platform::MountEntry &e : before) {
        const QString id = identity(e);
        if (isVolume(e) && !now.contains(id) && !seen.contains(id)) {
            seen.insert(id);
            c.unmounted.append(e.mountPoint);
        }
    }
    return c;
}

void WatchMountUnmount::watch()
{
    const QByteArray file = QFile::encodeName(platform::mountTableFile());
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    QList<platform::MountEntry> table = platform::mountTable();
    QPointer<WatchMountUnmount> self(this);
    for (;;) {
        pollfd fds[2] = {{fd, POLLPRI, 0}, {m_wakeFd, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN))
            break;
        if (!(fds[0].revents & (POLLPRI | POLLERR)))
            continue;
        // The kernel clears the mark when the file is read again from its start.
        char buf[4096];
        ::lseek(fd, 0, SEEK_SET);
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        const QList<platform::MountEntry> now = platform::mountTable();
        const Changes c = compare(table, now);
        table = now;
        if (c.mounted.isEmpty() && c.unmounted.isEmpty())
            continue;
        dispatch::onMain([self, c] {
            if (!self)
                return;
            for (const QString &m : c.unmounted)
                self->unmountedVolume(m);
            for (const QString &m : c.mounted)
                self->mountedVolume(m);
        });
    }
    ::close(fd);
}

void WatchMountUnmount::mountedVolume(const QString &mountPoint)
{
    Q_EMIT VolumeNotifier::instance()->MCVolumeMount(mountPoint);
}

void WatchMountUnmount::unmountedVolume(const QString &mountPoint)
{
    Q_EMIT VolumeNotifier::instance()->MCVolumeUnmount(mountPoint);
}
