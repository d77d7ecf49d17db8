/*
 * Reads a volume's free space through its open descriptor and reports how much of the starting
 * amount has been used up. sample combines measure and percent, and falls silent once it has
 * returned 100 until restart is called.
 */
#include "core/diskwipe/FreeSpaceSampler.h"

#include "core/log/Log.h"

#include <cerrno>
#include <cstring>
#include <sys/statvfs.h>
#include <unistd.h>

namespace diskwipe {

FreeSpaceSampler::FreeSpaceSampler(int volumeFd, qint64 base, bool reachesReserved)
    : m_fd(volumeFd)
    , m_base(base)
    , m_reachesReserved(reachesReserved)
{
}

std::optional<FreeSpaceMeasure> FreeSpaceSampler::measure(int volumeFd)
{
    struct statvfs s = {};
    if (::fstatvfs(volumeFd, &s) != 0)
        return std::nullopt;
    // Block counts are in units of f_frsize; f_bsize stands in when that is 0.
    const qint64 unit = s.f_frsize ? qint64(s.f_frsize) : qint64(s.f_bsize);
    FreeSpaceMeasure m;
    m.total = qint64(s.f_blocks) * unit;
    m.allFree = qint64(s.f_bfree) * unit;
    m.userFree = qint64(s.f_bavail) * unit;
    m.blockSize = unit;
    return m;
}

bool FreeSpaceSampler::processReachesReserved()
{
    // ext4 lets the superuser (CAP_SYS_RESOURCE) write the reserved blocks;
    // whether it really did is checked against what stays free after the fill.
    return ::geteuid() == 0;
}

double FreeSpaceSampler::percent(qint64 base, qint64 now)
{
    if (base <= 0)
        return 100.0;
    // With base 1000, 250 left gives 75. If other files are deleted and 1200 is free, the result
    // of -20 is raised to 0.
    const double p = double(base - now) / double(base) * 100.0;
    return p < 0 ? 0.0 : (p > 100 ? 100.0 : p);
}

std::optional<double> FreeSpaceSampler::sample()
{
    if (m_stopped)
        return std::nullopt;
    const std::optional<FreeSpaceMeasure> m = measure(m_fd);
    if (!m) {
        Log::write(QStringLiteral("Error getting free disk space at path %1: %2")
                       .arg(QStringLiteral("(volume)"), QString::fromLocal8Bit(strerror(errno))));
        // A failed reading does not set m_stopped, so the next call tries again.
        return std::nullopt;
    }
    const double p = percent(m_base, m->fillable(m_reachesReserved));
    if (p >= 100.0)
        m_stopped = true;
    return p;
}

} // namespace diskwipe
