#pragma once

#include <QString>

// How long a run has gone, as its pages, the command line and the desktop
// notification show it: hours, then minutes and seconds of two digits
// ("0:02:05"); a negative count is shown as none.
namespace ElapsedText {

QString of(qint64 seconds);

} // namespace ElapsedText
