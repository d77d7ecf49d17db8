/*
 * Opens addresses and paths with the desktop's default handlers, and shows a file in the file
 * manager. Empty input is refused with false before anything is launched.
 */
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform {

bool Workspace::openUrl(const QString &address)
{
    if (address.trimmed().isEmpty())
        return false;
    const QUrl url(address);
    // A bare host name parses as a valid relative URL without a scheme, so it is refused here.
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return QDesktopServices::openUrl(url);
}

bool Workspace::openPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool Workspace::revealInFileManager(const QString &path)
{
    if (path.isEmpty())
        return false;
    QDBusInterface fm(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                      QStringLiteral("org.freedesktop.FileManager1"), QDBusConnection::sessionBus());
    // The file manager is asked over D-Bus to show the item itself. The call blocks, so its wait
    // is cut to 3 seconds; with no such service, an error or a timeout, the enclosing folder is
    // opened instead.
    if (fm.isValid()) {
        fm.setTimeout(3000);
        const QDBusMessage reply = fm.call(QStringLiteral("ShowItems"),
                                           QStringList{QUrl::fromLocalFile(path).toString()}, QString());
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return openPath(QFileInfo(path).absolutePath());
}

} // namespace platform
