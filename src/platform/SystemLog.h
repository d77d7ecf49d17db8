#pragma once

#include <QString>

// The system's log (the journal on Linux).
namespace platform {

void writeSystemLog(const QString &line);

} // namespace platform
