#include "core/settings/PublicUtilities.h"

#include "core/log/Log.h"
#include "core/settings/LinkLookup.h"
#include "core/settings/Plist.h"
#include "platform/Paths.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <sys/utsname.h>

QString PublicUtilities::settingsFilePath()
{
    return platform::resourcePath(QStringLiteral("DravoniBase.plist"));
}

namespace {
std::optional<QVariantMap> readSettings(const QString &path)
{
    Plist::ReadStatus status = Plist::ReadStatus::Ok;
    std::optional<QVariantMap> dict = Plist::readDictionary(path, &status);
    // A bad file is not an empty one: say so, and leave it for the user to
    // see rather than write a one-key file over it.
    if (status == Plist::ReadStatus::Corrupt)
        Log::write(QStringLiteral("settings file %1 is unreadable or corrupt").arg(path));
    return dict;
}
} // namespace

QVariant PublicUtilities::getUpDataHistoryStr(const QString &key)
{
    const std::optional<QVariantMap> dict = readSettings(settingsFilePath());
    if (!dict)
        return QVariant();
    return dict->value(key);
}

bool PublicUtilities::writeUpDataHistoryStr(const QString &key, const QVariant &value)
{
    const QString path = settingsFilePath();
    std::optional<QVariantMap> dict = readSettings(path);
    if (!dict) {
        Log::write(QStringLiteral("settings value %1 not stored: the settings file cannot be read").arg(key));
        return false;
    }
    dict->insert(key, value);
    return Plist::writeDictionary(path, *dict);
}

qint64 PublicUtilities::integerValue(const QVariant &value)
{
    if (!value.isValid())
        return 0;
    if (value.typeId() == QMetaType::QString) {
        // Read like a leading integer: "12abc" is 12, "abc" is 0.
        const QByteArray s = value.toString().trimmed().toUtf8();
        return std::strtoll(s.constData(), nullptr, 10);
    }
    bool ok = false;
    const qint64 v = value.toLongLong(&ok);
    return ok ? v : 0;
}

void PublicUtilities::getSystemVersionMajorMinorBugFix(unsigned *major, unsigned *minor, unsigned *bugFix)
{
    unsigned parts[3] = {10, 0, 0};
    struct utsname u;
    if (uname(&u) != 0) {
        Log::write(QStringLiteral("Unable to obtain system version: %1").arg(long(errno)));
    } else {
        const QList<QByteArray> fields = QByteArray(u.release).split('.');
        for (int i = 0; i < 3; ++i) {
            parts[i] = 0;
            if (i < fields.size())
                parts[i] = unsigned(std::strtoul(fields[i].constData(), nullptr, 10));
        }
    }
    if (major)
        *major = parts[0];
    if (minor)
        *minor = parts[1];
    if (bugFix)
        *bugFix = parts[2];
}

int PublicUtilities::getSystemVersion()
{
    unsigned major = 0, minor = 0;
    getSystemVersionMajorMinorBugFix(&major, &minor, nullptr);
    return int(major * 100 + minor);
}

QString PublicUtilities::makerSite()
{
    return LinkLookup::GetUrl(QStringLiteral("Home"));
}

QString PublicUtilities::makerPage(const QString &path)
{
    QString site = makerSite();
    if (site.isEmpty())
        return QString();
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site + path;
}

bool PublicUtilities::isCanBeUseNetWork()
{
    const QString site = makerSite();
    if (site.isEmpty())
        return false;
    // Any answer with data will do, an error page too; the first bytes are enough.
    const Fetched reply = fetch(QUrl(site), 5000, 64 * 1024);
    return reply.finished && !reply.body.isEmpty();
}

PublicUtilities::Fetched PublicUtilities::fetch(const QUrl &address, int timeoutMs, qint64 maxBytes)
{
    Fetched result;
    if (!address.isValid())
        return result;
    QNetworkAccessManager nam;
    QNetworkRequest req(address);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = nam.get(req);

    bool cutOff = false;
    auto take = [&] {
        if (cutOff)
            return;
        result.body += reply->readAll();
        if (result.body.size() > maxBytes) {
            cutOff = true;
            result.body.truncate(maxBytes);
            reply->abort();
        }
    };
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();

    result.finished = reply->isFinished();
    if (result.finished)
        take();
    result.succeeded = result.finished && !cutOff && reply->error() == QNetworkReply::NoError;
    reply->abort();
    delete reply;
    return result;
}

uint64_t PublicUtilities::volSpaceFromString(const QString &text)
{
    if (text.size() < 2)
        return 0;
    const QString unitText = text.right(2);
    const float value = std::strtof(text.left(text.size() - 2).toUtf8().constData(), nullptr);
    float product = 0;
    if (unitText == QLatin1String("KB"))
        product = value > 0 ? value * 1000.0f : value;
    else if (unitText == QLatin1String("MB"))
        product = value * 1000000.0f;
    else if (unitText == QLatin1String("GB"))
        product = value * 1000000000.0f;
    else if (unitText == QLatin1String("TB"))
        product = value * 1e12f;
    return product > 0 ? uint64_t(product) : 0;
}
