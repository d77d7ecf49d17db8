/*
 * Writes lines to syslog as UTF-8 notices, opening the log on the first call.
 */
#include "platform/SystemLog.h"

#include <syslog.h>

namespace platform {

void writeSystemLog(const QString &line)
{
    static const bool opened = [] {
        openlog("dravoni", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    const QByteArray utf8 = line.toUtf8();
    // The fixed format keeps percent signs in the line as plain text.
    syslog(LOG_NOTICE, "%s", utf8.constData());
}

} // namespace platform
