#pragma once

#include "platform/Disks.h"

#include <QStringList>

#include <mutex>

// A disk service for tests: answers from its snapshot, records every action
// ("mount /dev/loop3") and fails the one named in failing with failure's words.
namespace platform::fakes {

class FakeDisks final : public Disks
{
public:
    DiskSnapshot current;
    bool reachable = true;
    QString failing; // "mount", "unmount", ... ; empty: none fails
    QString failure = QStringLiteral("Not authorized to perform operation");
    QString mountRoot = QStringLiteral("/media/tester");

    // A block with a file system, as a loop device or a partition shows it.
    static BlockDevice volume(const QString &name, const QString &fsType, const QString &label, const QString &uuid,
                              quint64 size, const QStringList &mountPoints = {});

    QStringList calls() const;

    std::optional<DiskSnapshot> snapshot(QString *error = nullptr) override;
    bool mount(const BlockDevice &block, QString *mountPoint, QString *error) override;
    bool unmount(const BlockDevice &block, QString *error) override;
    bool format(const BlockDevice &block, const QString &type, const QString &label, QString *error) override;
    bool setLabel(const BlockDevice &block, const QString &label, QString *error) override;
    bool check(const BlockDevice &block, bool *consistent, QString *error) override;
    bool repair(const BlockDevice &block, bool *repaired, QString *error) override;
    bool deleteLoop(const BlockDevice &block, QString *error) override;
    bool eject(const DriveInfo &drive, QString *error) override;
    bool powerOff(const DriveInfo &drive, QString *error) override;
    bool ataSecurityErase(const DriveInfo &drive, bool enhanced, QString *error) override;
    // Looks at the snapshot once: a fake changes only when the test changes it.
    std::optional<DiskSnapshot> waitFor(const Condition &holds, int timeoutMs,
                                        const std::function<bool()> &stop = {}) override;

private:
    bool act(const QString &what, const QString &device, QString *error);
    mutable std::mutex m_mutex;
    QStringList m_calls;
};

} // namespace platform::fakes
