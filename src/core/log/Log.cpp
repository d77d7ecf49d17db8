/*
 * Passes each line to the system log, then to the sink if one is set.
 */
#include "core/log/Log.h"

#include "platform/SystemLog.h"

#include <QMutex>

namespace Log {
namespace {
QMutex g_mutex;
std::function<void(const QString &)> g_sink;
} // namespace

void write(const QString &line)
{
    platform::writeSystemLog(line);
    // Held while the sink runs, so a sink that calls write() or setSink() would deadlock.
    QMutexLocker lock(&g_mutex);
    if (g_sink)
        g_sink(line);
}

void setSink(std::function<void(const QString &)> sink)
{
    QMutexLocker lock(&g_mutex);
    g_sink = std::move(sink);
}

} // namespace Log
