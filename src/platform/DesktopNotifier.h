#pragma once

#include <QString>

// Tells the user through the desktop's notification service that something
// ended while they were looking elsewhere, as the desktop's own disk tool
// and file managers do.
namespace platform {

class DesktopNotifier
{
public:
    // Sends one notification without waiting for the service; without one
    // nothing is shown, and the user still finds the end page in the window.
    static void notify(const QString &summary, const QString &body);
};

} // namespace platform
