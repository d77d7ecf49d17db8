/*
 * Sets the reserve of an ext4 or XFS file system to zero on construction and writes the saved size
 * back on destruction. ext4 is addressed by device number and XFS through the descriptor, which
 * the caller must therefore keep open until the object is gone. A static method covers the run
 * whose destructor never ran: the saved size is lost with it, so the mount-time size is asked for
 * instead.
 */
#include "core/diskwipe/ReserveLowering.h"

#include "core/log/Log.h"
#include "platform/Ext4Reserve.h"
#include "platform/XfsReserve.h"

#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace diskwipe {

ReserveLowering::ReserveLowering(dev_t device, int volumeFd) : m_device(device), m_volumeFd(volumeFd)
{
    if (::geteuid() != 0)
        return;
    // Any value, even 0, settles that this is ext4, so XFS is not tried after it. A reserve
    // already at 0 leaves m_lowered false and nothing to restore.
    if (const std::optional<qint64> saved = platform::ext4ReservedClusters(major(device), minor(device))) {
        if (*saved == 0)
            return;
        m_saved = *saved;
        // Takes the setter's result: after a refused change the destructor must write nothing
        // back.
        m_lowered = platform::setExt4ReservedClusters(major(device), minor(device), 0);
        return;
    }
    if (const std::optional<qint64> saved = platform::xfsReservedBlocks(volumeFd)) {
        if (*saved == 0)
            return;
        m_saved = *saved;
        m_xfs = true;
        m_lowered = platform::setXfsReservedBlocks(volumeFd, 0);
    }
}

ReserveLowering::~ReserveLowering()
{
    if (!m_lowered)
        return;
    if (m_xfs) {
        // XFS takes the request at once and refills the pool from the blocks
        // the fill's removal frees.
        if (!platform::setXfsReservedBlocks(m_volumeFd, m_saved))
            Log::write(QStringLiteral("Could not restore the XFS reserve of %1 blocks").arg(m_saved));
    } else if (!platform::setExt4ReservedClusters(major(m_device), minor(m_device), m_saved)) {
        Log::write(QStringLiteral("Could not restore the ext4 reserve of %1 clusters").arg(m_saved));
    }
}

void ReserveLowering::restoreAfterKilledRun(dev_t device, int volumeFd)
{
    if (::geteuid() != 0)
        return;
    if (const std::optional<qint64> now = platform::ext4ReservedClusters(major(device), minor(device))) {
        struct statvfs s = {};
        // A reserve other than 0 is in force and stays untouched; without the block size from
        // fstatvfs the mount-time size cannot be asked for.
        if (*now != 0 || ::fstatvfs(volumeFd, &s) != 0)
            return;
        const std::optional<qint64> clusters = platform::ext4MountReserve(major(device), minor(device),
                                                                          qint64(s.f_bsize));
        if (clusters && platform::setExt4ReservedClusters(major(device), minor(device), *clusters))
            Log::write(QStringLiteral("Restored the ext4 reserve of %1 clusters after a killed run").arg(*clusters));
        return;
    }
    const std::optional<qint64> now = platform::xfsReservedBlocks(volumeFd);
    if (!now || *now != 0)
        return;
    const std::optional<qint64> blocks = platform::xfsMountReserve(volumeFd);
    if (blocks && platform::setXfsReservedBlocks(volumeFd, *blocks))
        Log::write(QStringLiteral("Restored the XFS reserve of %1 blocks after a killed run").arg(*blocks));
}

} // namespace diskwipe
