/*
 * Identifies a disk by asking UDisks2 over the system bus, and names the host and the account the
 * program runs as. A device path is first resolved to a block object, which gives the size and
 * leads to the drive object holding vendor, model and serial. Each step needs the object path
 * found by the one before, so a failure ends the chain and returns what was gathered so far.
 */
#include "platform/DeviceIdentity.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");

// Blocks for up to five seconds and gives an invalid QVariant on failure. An identity takes up to
// six such calls in a row, counting ResolveDevice, so a silent service can hold the caller for
// about thirty seconds.
QVariant property(const QString &path, const QString &interface, const QString &name)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m << interface << name;
    const QDBusMessage reply = QDBusConnection::systemBus().call(m, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    // Get wraps its answer in a D-Bus variant, which has to be unwrapped before callers can
    // convert the value.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

} // namespace

DeviceIdentity deviceIdentity(const QString &device)
{
    DeviceIdentity id;
    id.device = device;
    if (device.isEmpty() || !QDBusConnection::systemBus().isConnected())
        return id;
    QDBusMessage m = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/UDisks2/Manager"),
                                                    QStringLiteral("org.freedesktop.UDisks2.Manager"),
                                                    QStringLiteral("ResolveDevice"));
    QVariantMap spec;
    spec.insert(QStringLiteral("path"), device);
    m << spec << QVariantMap();
    const QDBusMessage reply = QDBusConnection::systemBus().call(m, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return id;
    QList<QDBusObjectPath> blocks;
    // The array of object paths arrives still marshalled, so it is streamed out of the
    // QDBusArgument.
    reply.arguments().first().value<QDBusArgument>() >> blocks;
    if (blocks.isEmpty())
        return id;
    const QString block = blocks.first().path();
    const QString blockIf = QStringLiteral("org.freedesktop.UDisks2.Block");
    const QVariant size = property(block, blockIf, QStringLiteral("Size"));
    if (!size.isValid())
        return id;
    // Set before the drive is looked up: a block device without one, such as a loop device, still
    // counts as known, with its size but an empty model and serial.
    id.known = true;
    id.size = qint64(size.toULongLong());
    const QString drive = property(block, blockIf, QStringLiteral("Drive")).value<QDBusObjectPath>().path();
    // UDisks2 writes "/" for "no drive", as D-Bus has no empty object path.
    if (drive.isEmpty() || drive == QLatin1String("/"))
        return id;
    const QString driveIf = QStringLiteral("org.freedesktop.UDisks2.Drive");
    const QString vendor = property(drive, driveIf, QStringLiteral("Vendor")).toString().trimmed();
    const QString model = property(drive, driveIf, QStringLiteral("Model")).toString().trimmed();
    // The outer trim drops the joining space when vendor or model is empty.
    id.model = (vendor + QLatin1Char(' ') + model).trimmed();
    id.serial = property(drive, driveIf, QStringLiteral("Serial")).toString().trimmed();
    return id;
}

QString hostName()
{
    return QSysInfo::machineHostName();
}

QString runningUser()
{
    // The account the program runs as, not what the environment claims.
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    // An account missing from the user database is named by its number.
    return QString::number(::geteuid());
}

} // namespace platform
