#pragma once

#include <sys/types.h>

#include <QtGlobal>

// Lowers the file system's own reserve to zero for as long as it lives (ext4's
// reserved clusters, XFS's reserve pool), so a superuser's fill reaches the
// free blocks that the reserve would keep from it, and puts the reserve back
// when it goes. Does nothing on other file systems or without the right to
// change it.
namespace diskwipe {

class ReserveLowering
{
public:
    // volumeFd: a descriptor on the file system, open for reading.
    ReserveLowering(dev_t device, int volumeFd);
    ~ReserveLowering();
    ReserveLowering(const ReserveLowering &) = delete;
    ReserveLowering &operator=(const ReserveLowering &) = delete;

    bool lowered() const { return m_lowered; }

    // After a run that was killed while the reserve was lowered: puts back
    // the size the file system gives it at mount (ext4: 2 % of the clusters,
    // at most 4096; XFS: 5 % of the blocks, at most 8192) when it reads 0.
    // volumeFd: a descriptor on the file system, open for reading.
    static void restoreAfterKilledRun(dev_t device, int volumeFd);

private:
    dev_t m_device;
    int m_volumeFd;
    qint64 m_saved = 0;
    bool m_lowered = false;
    bool m_xfs = false;
};

} // namespace diskwipe
