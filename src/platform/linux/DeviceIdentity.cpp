#include "platform/DeviceIdentity.h"

#include "platform/Disks.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace platform {

DeviceIdentity deviceIdentity(const QString &device)
{
    DeviceIdentity id;
    id.device = device;
    if (device.isEmpty())
        return id;
    // The same record every volume list reads: the block's size, its
    // drive's vendor, model and serial.
    const std::optional<DiskSnapshot> snapshot = disks().snapshot();
    const BlockDevice *block = snapshot ? snapshot->byDevice(device) : nullptr;
    if (!block)
        return id;
    id.known = true;
    id.size = qint64(block->size);
    if (const DriveInfo *drive = snapshot->driveOf(*block); drive && !snapshot->isDiskImage(*block)) {
        id.model = drive->displayModel();
        id.serial = drive->serial.trimmed();
    }
    return id;
}

QString hostName()
{
    return QSysInfo::machineHostName();
}

QString runningUser()
{
    // The account the program runs as, not what the environment claims.
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::geteuid());
}

} // namespace platform
