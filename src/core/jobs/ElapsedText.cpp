/*
 * Splits seconds by division and remainder: 3725 becomes "1:02:05", 90000 becomes "25:00:00".
 */
#include "core/jobs/ElapsedText.h"

namespace ElapsedText {

QString of(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

} // namespace ElapsedText
