#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

QDBusMessage message(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

} // namespace

void DesktopNotifier::notify(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Nothing here waits: a notification service that is slow or absent must
    // never hold up the screen that shows the end of the run.
    auto *asked = new QDBusPendingCallWatcher(bus.asyncCall(message(QStringLiteral("GetCapabilities")), 5000));
    QObject::connect(asked, &QDBusPendingCallWatcher::finished, [summary, body](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> caps = *w;
        // A server that reads markup in the body would take a volume or file
        // name with "<" or "&" for markup; one that does not shows text as is.
        const bool markup = !caps.isError() && caps.value().contains(QStringLiteral("body-markup"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("dravoni"));
        QDBusMessage notify = message(QStringLiteral("Notify"));
        notify << QStringLiteral("Dravoni") << uint(0) << QStringLiteral("dravoni") << summary
               << (markup ? body.toHtmlEscaped() : body) << QStringList() << hints << int(-1);
        QDBusConnection::sessionBus().asyncCall(notify, 5000);
    });
}

} // namespace platform
