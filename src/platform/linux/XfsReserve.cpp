/*
 * Reads and sets an XFS volume's reserved blocks through ioctls on an open descriptor, and works
 * out a reserve from its size. A failed ioctl gives an empty result or false.
 */
#include "platform/XfsReserve.h"

#include <algorithm>
#include <sys/ioctl.h>
#include <xfs/xfs.h>

namespace platform {

std::optional<qint64> xfsReservedBlocks(int volumeFd)
{
    xfs_fsop_resblks_t r = {};
    if (::ioctl(volumeFd, XFS_IOC_GET_RESBLKS, &r) != 0)
        return std::nullopt;
    return qint64(r.resblks);
}

bool setXfsReservedBlocks(int volumeFd, qint64 blocks)
{
    xfs_fsop_resblks_t r = {};
    r.resblks = quint64(blocks);
    return ::ioctl(volumeFd, XFS_IOC_SET_RESBLKS, &r) == 0;
}

std::optional<qint64> xfsMountReserve(int volumeFd)
{
    struct xfs_fsop_geom geo = {};
    if (::ioctl(volumeFd, XFS_IOC_FSGEOMETRY, &geo) != 0)
        return std::nullopt;
    // A twentieth of the data blocks, at most 8192: 100,000 blocks give 5,000, while 1,000,000
    // would give 50,000 and are cut to 8,192.
    return std::min<qint64>(qint64(geo.datablocks) / 20, 8192);
}

} // namespace platform
