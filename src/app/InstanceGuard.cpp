#include "app/InstanceGuard.h"

#include "core/settings/UserDefaults.h"
#include "platform/Paths.h"
#include "platform/PrivateDir.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {
constexpr int kConnectTimeoutMs = 1000;
const QByteArray kReopen = QByteArrayLiteral("reopen\n");
} // namespace

InstanceGuard::InstanceGuard(QObject *parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the one request there is; anything else is ignored.
                if (peer->readAll().contains(kReopen.trimmed()))
                    Q_EMIT reopenRequested();
                peer->disconnectFromServer();
            });
        }
    });
}

InstanceGuard::~InstanceGuard() = default;

QString InstanceGuard::serverName()
{
    const QString dir = platform::privateRuntimeDir();
    if (dir.isEmpty())
        return QString();
    return dir + QLatin1Char('/') + UserDefaults::domain() + QLatin1Char('-') + platform::userName();
}

bool InstanceGuard::askRunningInstanceToComeForward()
{
    if (serverName().isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kReopen);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool InstanceGuard::listen()
{
    // Without a folder of our own there is no name nobody else can take:
    // run on alone rather than not at all.
    if (serverName().isEmpty())
        return true;
    if (m_server->listen(serverName()))
        return true;
    if (m_server->serverError() != QAbstractSocket::AddressInUseError)
        return true; // no socket to be had: run on alone rather than not at all
    // Either another instance started at the same moment, or a crashed one
    // left its socket file behind.
    if (askRunningInstanceToComeForward())
        return false;
    QLocalServer::removeServer(serverName());
    m_server->listen(serverName());
    return true;
}
