#include "core/diskwipe/ReserveLowering.h"

#include "core/log/Log.h"
#include "platform/Ext4Reserve.h"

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

} // namespace diskwipe
