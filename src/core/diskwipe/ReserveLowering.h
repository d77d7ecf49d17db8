#pragma once

#include <sys/types.h>

#include <QtGlobal>

// Lowers ext4's own reserve of clusters to zero for as long as it lives, so a
// superuser's fill reaches the free blocks that the reserve would keep from
// it, and puts the reserve back when it goes. Does nothing on other file
// systems or without the right to change it.
namespace diskwipe {

class ReserveLowering
{
public:
    explicit ReserveLowering(dev_t device);
    ~ReserveLowering();
    ReserveLowering(const ReserveLowering &) = delete;
    ReserveLowering &operator=(const ReserveLowering &) = delete;

    bool lowered() const { return m_lowered; }

    // After a run that was killed while the reserve was lowered: puts back
    // the size ext4 gives it at mount (2 % of the clusters, at most 4096)
    // when it reads 0. volumeFd: any descriptor on the file system.
    static void restoreAfterKilledRun(dev_t device, int volumeFd);

private:
    dev_t m_device;
    qint64 m_saved = 0;
    bool m_lowered = false;
};

} // namespace diskwipe
