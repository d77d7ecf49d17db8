#include "core/update/UpdateCheck.h"

#include "core/dispatch/Dispatch.h"
#include "core/log/Log.h"
#include "core/settings/LinkLookup.h"
#include "core/settings/Plist.h"
#include "core/settings/PublicUtilities.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

std::optional<QVariantMap> UpdateCheck::downloadDescription()
{
    const QString address = LinkLookup::GetUrl(QStringLiteral("IniURL"));
    if (address.isEmpty())
        return std::nullopt;
    return downloadDescription(QUrl(address));
}

std::optional<QVariantMap> UpdateCheck::downloadDescription(const QUrl &address)
{
    if (!address.isValid())
        return std::nullopt;
    QNetworkAccessManager nam;
    QNetworkRequest req(address);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setTransferTimeout(kDownloadTimeoutMs);
    QNetworkReply *reply = nam.get(req);

    QByteArray body;
    bool tooLarge = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->readAll();
        if (body.size() > kMaxDescriptionBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(kDownloadTimeoutMs);
    if (!reply->isFinished())
        loop.exec();

    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError && !tooLarge;
    if (ok)
        body += reply->readAll();
    reply->abort();
    delete reply;
    if (!ok || body.isEmpty())
        return std::nullopt;

    const std::optional<QVariant> root = Plist::parse(body);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return root->toMap();
}

qint64 UpdateCheck::localVersion()
{
    return PublicUtilities::integerValue(PublicUtilities::getUpDataHistoryStr(QStringLiteral("VersionCheck")));
}

qint64 UpdateCheck::publishedVersion(const std::optional<QVariantMap> &description)
{
    if (!description)
        return 0;
    return PublicUtilities::integerValue(description->value(QStringLiteral("VersionCheck")));
}

QString UpdateCheck::publishedVersionText(const std::optional<QVariantMap> &description)
{
    if (!description)
        return QString();
    return description->value(QStringLiteral("Version")).toString();
}

bool UpdateCheck::isNewer(const std::optional<QVariantMap> &description)
{
    return publishedVersion(description) > localVersion();
}

QStringList UpdateCheck::whatIsNewLines(const QVariantMap &description)
{
    QVariantMap rest = description;
    rest.remove(QStringLiteral("VersionCheck"));
    rest.remove(QStringLiteral("Version"));
    QStringList lines;
    // A stray key still counts towards n, but a number without a line is
    // skipped rather than shown as an empty entry.
    for (int i = 1; i <= rest.size(); ++i) {
        const QVariant v = rest.value(QString::number(i));
        if (v.isValid())
            lines << v.toString();
    }
    return lines;
}

bool UpdateCheck::shouldOfferUpdate()
{
    const std::optional<QVariantMap> description = downloadDescription();
    const qint64 local = localVersion();
    const qint64 remote = publishedVersion(description);
    if (local >= remote) {
        Log::write(QStringLiteral("update check: local VersionCheck %1, published %2: up to date").arg(local).arg(remote));
        return false;
    }
    if (!PublicUtilities::isCanBeUseNetWork()) {
        Log::write(QStringLiteral("update check: published VersionCheck %1 is newer, but the network probe failed").arg(remote));
        return false;
    }
    Log::write(QStringLiteral("update check: local VersionCheck %1, published %2: offering the update").arg(local).arg(remote));
    return true;
}

void UpdateCheck::toCheckUpdate(std::function<void()> offer)
{
    dispatch::async(dispatch::Priority::Default, [offer = std::move(offer)] {
        if (shouldOfferUpdate() && offer)
            dispatch::onMain(offer);
    });
}
