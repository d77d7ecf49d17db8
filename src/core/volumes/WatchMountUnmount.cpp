/*
 * Announces the difference between two mount tables as signals. The watcher's thread does the
 * comparing, and a difference among volumes is posted to the main thread; changes among rows whose
 * source is not under /dev/ post nothing. There the unmounts are emitted ahead of the mounts.
 */
#include "core/volumes/WatchMountUnmount.h"

#include "core/dispatch/Dispatch.h"
#include "core/volumes/VolumeNotifier.h"
#include "platform/MountTableWatcher.h"

#include <QPointer>
#include <QSet>

namespace {

bool isVolume(const platform::MountEntry &e)
{
    return e.source.startsWith(QLatin1String("/dev/"));
}

// Keys a mount by device number and place, as in "8:17 /media/ann/USB". Changed options leave the
// key alone, while the same device at a second place gets another.
QString identity(const platform::MountEntry &e)
{
    return QString::number(e.devMajor) + QLatin1Char(':') + QString::number(e.devMinor) + QLatin1Char(' ')
           + e.mountPoint;
}

} // namespace

WatchMountUnmount::WatchMountUnmount(QObject *parent) : QObject(parent)
{
    registerNotifications();
}

// The watcher's thread is stopped and joined here, before the QObject goes.
WatchMountUnmount::~WatchMountUnmount() = default;

void WatchMountUnmount::registerNotifications()
{
    // Guards the posted block, which can still be waiting when this object is gone: joining the
    // watcher's thread does not take back what it already queued.
    QPointer<WatchMountUnmount> self(this);
    m_watcher = std::make_unique<platform::MountTableWatcher>(
        [self](const QList<platform::MountEntry> &before, const QList<platform::MountEntry> &after) {
            const Changes c = compare(before, after);
            if (c.mounted.isEmpty() && c.unmounted.isEmpty())
                return;
            dispatch::onMain([self, c] {
                if (!self)
                    return;
                // Unmounts go first, so a place whose device was swapped ends as mounted for
                // listeners.
                for (const QString &m : c.unmounted)
                    self->unmountedVolume(m);
                for (const QString &m : c.mounted)
                    self->mountedVolume(m);
            });
        });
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
    // One device can be stacked twice on the same place; its key is then reported once, and losing
    // one of the two layers reports nothing.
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

void WatchMountUnmount::mountedVolume(const QString &mountPoint)
{
    Q_EMIT VolumeNotifier::instance()->MCVolumeMount(mountPoint);
}

void WatchMountUnmount::unmountedVolume(const QString &mountPoint)
{
    Q_EMIT VolumeNotifier::instance()->MCVolumeUnmount(mountPoint);
}
