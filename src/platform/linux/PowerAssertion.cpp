/*
 * Asks the desktop's screen saver service over the session bus to hold off, and withdraws the
 * request with the cookie it got back.
 */
#include "platform/PowerAssertion.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace platform {
namespace {
uint g_cookie = 0;
bool g_held = false;
} // namespace

bool PowerAssertion::prevent(const QString &name)
{
    // One request serves the whole process: a second call keeps the first one's name, and a single
    // release ends it.
    if (g_held)
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), bus);
    if (!saver.isValid())
        return false;
    // A service that does not answer holds the caller for two seconds at most.
    saver.setTimeout(2000);
    QDBusReply<uint> reply = saver.call(QStringLiteral("Inhibit"), QStringLiteral("Dravoni"), name);
    if (!reply.isValid())
        return false;
    g_cookie = reply.value();
    g_held = true;
    return true;
}

void PowerAssertion::release()
{
    if (!g_held)
        return;
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), QDBusConnection::sessionBus());
    if (saver.isValid())
        saver.call(QStringLiteral("UnInhibit"), g_cookie);
    // Cleared even if the service is gone, so that a later prevent() asks anew.
    g_held = false;
}

} // namespace platform
