#pragma once

#include "platform/DeviceFacts.h"
#include "platform/MountTable.h"

#include <QList>
#include <QString>
#include <QStringList>

// What must keep a purge away from a device: it holds the system or the
// user's home, a volume of it is mounted or used as swap, another device is
// stacked on it (an unlocked LUKS container, LVM, RAID), or a loop device
// reads from it. Asked by the front end before the confirmation and again
// by the privileged helper, which cannot trust the front end to have asked.
namespace purge {

enum class Refusal { None, NotFound, SystemDisk, HomeDisk, Mounted, Swap, InUse, Partition, NotWhole, OtherNamespaces };

struct SafetyCheck {
    Refusal refusal = Refusal::None;
    QStringList what; // the mount points, swap areas or devices that stop it
    bool allowed() const { return refusal == Refusal::None; }
};

// home: the home folder whose disk is kept (the user's, or PKEXEC_UID's).
SafetyCheck checkDevice(const platform::DeviceFacts &facts, const QList<platform::MountEntry> &mounts,
                        const QByteArray &swaps, const QString &home);
// The same with this machine's mount table and swap list.
SafetyCheck checkDeviceNow(const platform::DeviceFacts &facts, const QString &home);

QString refusalText(const SafetyCheck &check);
QString refusalKey(Refusal refusal);

} // namespace purge
