#include "core/diskwipe/ReserveLowering.h"

#include "core/log/Log.h"
#include "platform/Ext4Reserve.h"

#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace diskwipe {

ReserveLowering::ReserveLowering(dev_t device) : m_device(device)
{
    if (::geteuid() != 0)
        return;
    const std::optional<qint64> saved = platform::ext4ReservedClusters(major(device), minor(device));
    if (!saved || *saved == 0)
        return;
    m_saved = *saved;
    m_lowered = platform::setExt4ReservedClusters(major(device), minor(device), 0);
}

ReserveLowering::~ReserveLowering()
{
    if (m_lowered && !platform::setExt4ReservedClusters(major(m_device), minor(m_device), m_saved))
        Log::write(QStringLiteral("Could not restore the ext4 reserve of %1 clusters").arg(m_saved));
}

void ReserveLowering::restoreAfterKilledRun(dev_t device, int volumeFd)
{
    if (::geteuid() != 0)
        return;
    const std::optional<qint64> now = platform::ext4ReservedClusters(major(device), minor(device));
    struct statvfs s = {};
    if (!now || *now != 0 || ::fstatvfs(volumeFd, &s) != 0)
        return;
    const std::optional<qint64> clusters = platform::ext4MountReserve(major(device), minor(device), qint64(s.f_bsize));
    if (clusters && platform::setExt4ReservedClusters(major(device), minor(device), *clusters))
        Log::write(QStringLiteral("Restored the ext4 reserve of %1 clusters after a killed run").arg(*clusters));
}

} // namespace diskwipe
