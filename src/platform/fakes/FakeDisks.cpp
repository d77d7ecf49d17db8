/*
 * Plays a disk service for tests out of plain fields. The actions meet in act(), which logs the
 * call and then lets it succeed or fail. Apart from mount(), none of them changes the snapshot, so
 * a test that wants a format or an eject to show must edit current itself. One mutex covers the
 * log and this code's own use of the snapshot, and no method calls another while holding it.
 */
#include "platform/fakes/FakeDisks.h"

namespace platform::fakes {

BlockDevice FakeDisks::volume(const QString &name, const QString &fsType, const QString &label, const QString &uuid,
                              quint64 size, const QStringList &mountPoints)
{
    BlockDevice b;
    b.objectPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + name;
    b.device = QStringLiteral("/dev/") + name;
    b.name = name;
    b.size = size;
    b.usage = QStringLiteral("filesystem");
    b.hasFileSystem = true;
    b.fsType = fsType;
    b.label = label;
    b.uuid = uuid;
    b.mountPoints = mountPoints;
    return b;
}

QStringList FakeDisks::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::optional<DiskSnapshot> FakeDisks::snapshot(QString *error)
{
    std::lock_guard lock(m_mutex);
    if (!reachable) {
        if (error)
            *error = QStringLiteral("UDisks2 is not available");
        return std::nullopt;
    }
    return current;
}

bool FakeDisks::act(const QString &what, const QString &device, QString *error)
{
    std::lock_guard lock(m_mutex);
    // Logged before the failure test, so calls() also lists the actions that were refused.
    m_calls << what + QLatin1Char(' ') + device;
    if (failing == what) {
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

bool FakeDisks::mount(const BlockDevice &block, QString *mountPoint, QString *error)
{
    if (!act(QStringLiteral("mount"), block.device, error))
        return false;
    // With the default root, a volume labelled DATA lands on /media/tester/DATA; one without a
    // label takes its uuid as the folder name.
    const QString mp = mountRoot + QLatin1Char('/') + (block.label.isEmpty() ? block.uuid : block.label);
    // Locked only after act() has returned: act() takes the same mutex, which is not recursive, so
    // holding it across that call would deadlock.
    std::lock_guard lock(m_mutex);
    for (BlockDevice &b : current.blocks) {
        if (b.objectPath == block.objectPath)
            b.mountPoints = {mp};
    }
    if (mountPoint)
        *mountPoint = mp;
    return true;
}

bool FakeDisks::unmount(const BlockDevice &block, QString *error)
{
    return act(QStringLiteral("unmount"), block.device, error);
}

bool FakeDisks::format(const BlockDevice &block, const QString &type, const QString &label, QString *error)
{
    // The arguments are part of the action's text: ext4 and DATA on /dev/loop3 log "format ext4
    // DATA /dev/loop3", and failing must hold "format ext4 DATA" to refuse it.
    return act(QStringLiteral("format ") + type + QLatin1Char(' ') + label, block.device, error);
}

bool FakeDisks::setLabel(const BlockDevice &block, const QString &label, QString *error)
{
    return act(QStringLiteral("setLabel ") + label, block.device, error);
}

bool FakeDisks::check(const BlockDevice &block, bool *consistent, QString *error)
{
    *consistent = true;
    return act(QStringLiteral("check"), block.device, error);
}

bool FakeDisks::repair(const BlockDevice &block, bool *repaired, QString *error)
{
    *repaired = true;
    return act(QStringLiteral("repair"), block.device, error);
}

bool FakeDisks::deleteLoop(const BlockDevice &block, QString *error)
{
    return act(QStringLiteral("deleteLoop"), block.device, error);
}

bool FakeDisks::eject(const DriveInfo &drive, QString *error)
{
    return act(QStringLiteral("eject"), drive.objectPath, error);
}

bool FakeDisks::powerOff(const DriveInfo &drive, QString *error)
{
    return act(QStringLiteral("powerOff"), drive.objectPath, error);
}

bool FakeDisks::ataSecurityErase(const DriveInfo &drive, bool enhanced, QString *error)
{
    // The two kinds of erase have separate names, so a test can refuse one and let the other pass.
    return act(enhanced ? QStringLiteral("ataSecurityEraseEnhanced") : QStringLiteral("ataSecurityErase"),
               drive.objectPath, error);
}

std::optional<DiskSnapshot> FakeDisks::waitFor(const Condition &holds, int, const std::function<bool()> &stop)
{
    if (stop && stop())
        return std::nullopt;
    // snapshot() has released the mutex by the time holds runs, so the condition may itself call
    // the fake.
    const std::optional<DiskSnapshot> s = snapshot();
    return s && holds(*s) ? s : std::nullopt;
}

} // namespace platform::fakes
