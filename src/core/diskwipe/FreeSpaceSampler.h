#pragma once

#include <QtGlobal>

#include <optional>

// Measures a volume's free space from its file system (statvfs of the open
// volume root, never a walk of the fill folder) and turns it into the wipe's
// percentage.
namespace diskwipe {

struct FreeSpaceMeasure {
    qint64 total = 0;     // the file system's size
    qint64 allFree = 0;   // every free block (f_bfree)
    qint64 userFree = 0;  // what an ordinary user may still write (f_bavail)
    qint64 blockSize = 0; // the unit the file system hands out

    // The free space this process can fill: the blocks ext2/3/4 keep for the
    // superuser count only when the process may write them.
    qint64 fillable(bool reachesReserved) const { return reachesReserved ? allFree : userFree; }
    qint64 reserved() const { return allFree > userFree ? allFree - userFree : 0; }
};

class FreeSpaceSampler
{
public:
    // base: what 0 % stands for (the free space at the start, or the volume's
    // total size for the fill phase of a whole-volume wipe).
    FreeSpaceSampler(int volumeFd, qint64 base, bool reachesReserved);

    static std::optional<FreeSpaceMeasure> measure(int volumeFd);
    // Whether this process may write the reserved blocks (the superuser).
    static bool processReachesReserved();
    // (base - now) / base as a percentage within 0 to 100. With nothing to
    // fill (base 0) the wipe is as complete as it can be: 100.
    static double percent(qint64 base, qint64 now);

    // A new percentage, or nothing when the sampler has stopped (after it
    // reported 100 %, or when the file system could not be read: then the
    // last value stays).
    std::optional<double> sample();
    bool stopped() const { return m_stopped; }
    void restart() { m_stopped = false; }

private:
    int m_fd;
    qint64 m_base;
    bool m_reachesReserved;
    bool m_stopped = false;
};

} // namespace diskwipe
