/*
 * Declares the disk operations that go to UDisks2 over D-Bus. Requests on a device or drive pass
 * through call(), which turns an error reply into false plus a text, while snapshot() and
 * waitFor() report the state as values.
 */
#pragma once

#include "platform/Disks.h"

#include <QVariantList>

namespace platform {

// The disk service on the system bus: UDisks2. Facts come from one
// GetManagedObjects call per snapshot; waits follow the service's change
// signals.
class UDisksDisks final : public Disks
{
public:
    std::optional<DiskSnapshot> snapshot(QString *error = nullptr) override;

    bool mount(const BlockDevice &block, QString *mountPoint, QString *error) override;
    bool unmount(const BlockDevice &block, QString *error) override;
    bool format(const BlockDevice &block, const QString &type, const QString &label, QString *error) override;
    bool setLabel(const BlockDevice &block, const QString &label, QString *error) override;
    // The return value says only that the check ran; the verdict goes to consistent, which must
    // not be null and stays untouched on failure.
    bool check(const BlockDevice &block, bool *consistent, QString *error) override;
    bool repair(const BlockDevice &block, bool *repaired, QString *error) override;
    bool deleteLoop(const BlockDevice &block, QString *error) override;
    bool eject(const DriveInfo &drive, QString *error) override;
    bool powerOff(const DriveInfo &drive, QString *error) override;
    bool ataSecurityErase(const DriveInfo &drive, bool enhanced, QString *error) override;

    // Runs a nested event loop while it waits, so other events of the calling thread are handled
    // before it returns.
    std::optional<DiskSnapshot> waitFor(const Condition &holds, int timeoutMs,
                                        const std::function<bool()> &stop = {}) override;

private:
    static bool call(const QString &objectPath, const QString &interface, const QString &method,
                     const QVariantList &args, QVariantList *reply, QString *error, int timeoutMs = 25000);
};

} // namespace platform
