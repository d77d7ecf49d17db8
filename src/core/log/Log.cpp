#include "core/log/Log.h"

#include <QMutex>

#include <syslog.h>

namespace Log {
namespace {
QMutex g_mutex;
std::function<void(const QString &)> g_sink;
}

void write(const QString &line)
{
    static const bool opened = [] {
        openlog("dravoni", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    const QByteArray utf8 = line.toUtf8();
    syslog(LOG_NOTICE, "%s", utf8.constData());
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
