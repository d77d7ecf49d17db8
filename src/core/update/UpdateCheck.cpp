#include "core/update/UpdateCheck.h"

#include "core/log/Log.h"
#include "core/net/HttpFetch.h"
#include "core/settings/LinkLookup.h"
#include "core/settings/Plist.h"
#include "core/settings/PublicUtilities.h"
#include "core/settings/SettingsFile.h"

std::optional<QVariantMap> UpdateCheck::downloadDescription(const CancelToken &cancel)
{
    const QString address = LinkLookup::GetUrl(QStringLiteral("IniURL"));
    if (address.isEmpty())
        return std::nullopt;
    return downloadDescription(QUrl(address), cancel);
}

std::optional<QVariantMap> UpdateCheck::downloadDescription(const QUrl &address, const CancelToken &cancel)
{
    const net::Fetched reply = net::fetch(address, kDownloadTimeoutMs, kMaxDescriptionBytes, cancel);
    if (!reply.succeeded || reply.body.isEmpty())
        return std::nullopt;
    const std::optional<QVariant> root = Plist::parse(reply.body);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return root->toMap();
}

qint64 UpdateCheck::localVersion()
{
    return SettingsFile::versionCheck();
}

qint64 UpdateCheck::publishedVersion(const std::optional<QVariantMap> &description)
{
    if (!description)
        return 0;
    return SettingsFile::integerValue(description->value(QStringLiteral("VersionCheck")));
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
    // Works on a copy, which leaves the caller's map with its version keys. With 1, 2 and a stray
    // key left, n is 3; entry 3 is looked up, not found and left out.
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

bool UpdateCheck::shouldOfferUpdate(const CancelToken &cancel)
{
    return shouldOffer(downloadDescription(cancel), cancel) == UpdateCheckResult::Found::Newer;
}

UpdateCheckResult::Found UpdateCheck::shouldOffer(const std::optional<QVariantMap> &description,
                                                  const CancelToken &cancel)
{
    const qint64 local = localVersion();
    const qint64 remote = publishedVersion(description);
    if (local >= remote) {
        Log::write(
            QStringLiteral("update check: local VersionCheck %1, published %2: up to date").arg(local).arg(remote));
        return UpdateCheckResult::Found::UpToDate;
    }
    if (!PublicUtilities::canReachMakerSite(cancel)) {
        Log::write(QStringLiteral("update check: published VersionCheck %1 is newer, but the network probe failed")
                       .arg(remote));
        return UpdateCheckResult::Found::NoNetwork;
    }
    Log::write(QStringLiteral("update check: local VersionCheck %1, published %2: offering the update")
                   .arg(local)
                   .arg(remote));
    return UpdateCheckResult::Found::Newer;
}
