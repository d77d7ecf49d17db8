#pragma once

#include <QString>

// Who a block device is, as the desktop's disk service (UDisks2) names it,
// and who runs the program: the facts an erasure report states.
namespace platform {

struct DeviceIdentity {
    QString device;     // the node asked about ("/dev/sdb1")
    QString model;      // the drive's vendor and model; empty when UDisks2 reports none (loop devices)
    QString serial;     // the drive's serial number; empty when none is reported
    qint64 size = -1;   // the block device's size in bytes; -1 when unknown
    bool known = false; // UDisks2 knew the device
};

// Looks the device up over the system bus; known stays false when UDisks2
// is not running or does not know it.
DeviceIdentity deviceIdentity(const QString &device);

// The machine's host name and the account the program runs as (its effective user, whatever USER says).
QString hostName();
QString runningUser();

} // namespace platform
