// The engine's seams for tests: the write observer and the hooks called
// between the steps of a run. Each is read under its mutex at the moment
// it is called, so a test may set or clear one while a run is going.

#include "core/erasure/EraseRun.h"

namespace {
QMutex g_observerMutex;
ShredWriteObserver g_observer;
} // namespace

void erasure::engine::notifyWrite(int pass, long long offset, const unsigned char *data, std::size_t bytes, bool direct)
{
    QMutexLocker lock(&g_observerMutex);
    if (g_observer)
        g_observer(pass, offset, data, bytes, direct);
}

void setShredWriteObserver(ShredWriteObserver observer)
{
    QMutexLocker lock(&g_observerMutex);
    g_observer = std::move(observer);
}

namespace erasure {
namespace engine {

QMutex g_hookMutex;
std::function<void(const QByteArray &)> g_beforeWrite;
std::function<void(int, int)> g_afterPass;
std::function<int(int, int)> g_afterFlush;

void afterPass(int pass, int fd)
{
    std::function<void(int, int)> hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_afterPass;
    }
    if (hook)
        hook(pass, fd);
}

// The test hook's say on a write-out's result (see setBatchFlushHook).
int afterFlush(int fd, int error)
{
    std::function<int(int, int)> hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_afterFlush;
    }
    return hook ? hook(fd, error) : error;
}

} // namespace engine

void setAfterPassHook(std::function<void(int pass, int fd)> hook)
{
    QMutexLocker lock(&engine::g_hookMutex);
    engine::g_afterPass = std::move(hook);
}

void setReadBackHook(std::function<void(long long offset, unsigned char *data, std::size_t bytes)> hook)
{
    ReadBack::setHook(std::move(hook));
}

void setBatchFlushHook(std::function<int(int fd, int error)> hook)
{
    QMutexLocker lock(&engine::g_hookMutex);
    engine::g_afterFlush = std::move(hook);
}

void setBeforeWriteHook(std::function<void(const QByteArray &entry)> hook)
{
    QMutexLocker lock(&engine::g_hookMutex);
    engine::g_beforeWrite = std::move(hook);
}

} // namespace erasure
