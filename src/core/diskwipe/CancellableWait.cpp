/*
 * Sleeps in slices of at most 50 ms and checks the token before each; a cancel arriving just as
 * the time runs out still returns false.
 */
#include "core/diskwipe/CancellableWait.h"

#include "core/dispatch/Timing.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace diskwipe {

bool waitUnlessCancelled(int nominalMs, const CancelToken &cancel)
{
    QElapsedTimer t;
    t.start();
    const int ms = Timing::ms(nominalMs);
    while (t.elapsed() < ms && !cancel.isCancelled())
        QThread::msleep(std::min<qint64>(50, ms - t.elapsed()));
    return !cancel.isCancelled();
}

} // namespace diskwipe
