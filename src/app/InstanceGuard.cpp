#include "app/InstanceGuard.h"

#include "core/settings/UserDefaults.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
constexpr int kConnectTimeoutMs = 1000;
const QByteArray kReopen = QByteArrayLiteral("reopen\n");
} // namespace

InstanceGuard::InstanceGuard(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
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
    return UserDefaults::domain() + QLatin1Char('-') + platform::userName();
}

QString InstanceGuard::socketPath()
{
    // The session's own runtime folder, where it has one: a fixed name in the
    // shared temporary folder can be taken by anyone, and a killed instance
    // would leave its socket there after the user logged out.
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    const QString dir = !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
    return dir + QLatin1Char('/') + serverName();
}

bool InstanceGuard::askRunningInstanceToComeForward()
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    socket.write(kReopen);
    socket.waitForBytesWritten(kConnectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool InstanceGuard::listen()
{
    if (m_server->listen(socketPath()))
        return true;
    if (m_server->serverError() != QAbstractSocket::AddressInUseError)
        return true; // no socket to be had: run on alone rather than not at all
    // Either another instance started at the same moment, or a crashed one
    // left its socket file behind.
    if (askRunningInstanceToComeForward())
        return false;
    QLocalServer::removeServer(socketPath());
    m_server->listen(socketPath());
    return true;
}
