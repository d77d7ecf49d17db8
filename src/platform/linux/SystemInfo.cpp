/*
 * Turns the kernel release string from uname into three numbers. If uname fails, errno goes out
 * through error, when given, and the result is empty.
 */
#include "platform/SystemInfo.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <cstdlib>
#include <sys/utsname.h>

namespace platform {

std::optional<SystemVersion> systemVersion(long *error)
{
    struct utsname u;
    if (uname(&u) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    const QList<QByteArray> fields = QByteArray(u.release).split('.');
    unsigned parts[3] = {0, 0, 0};
    // For "5.15.0-91-generic" the third field is "0-91-generic"; strtoul stops at the dash, giving
    // 5, 15, 0. Missing fields stay 0.
    for (int i = 0; i < 3 && i < fields.size(); ++i)
        parts[i] = unsigned(std::strtoul(fields[i].constData(), nullptr, 10));
    return SystemVersion{parts[0], parts[1], parts[2]};
}

} // namespace platform
