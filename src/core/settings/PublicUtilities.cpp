#include "core/settings/PublicUtilities.h"

#include "core/log/Log.h"
#include "core/net/HttpFetch.h"
#include "core/settings/LinkLookup.h"
#include "core/settings/SettingsKeys.h"
#include "platform/SystemInfo.h"

void PublicUtilities::getSystemVersionMajorMinorBugFix(unsigned *major, unsigned *minor, unsigned *bugFix)
{
    long error = 0;
    platform::SystemVersion v{10, 0, 0};
    if (const std::optional<platform::SystemVersion> got = platform::systemVersion(&error))
        v = *got;
    else
        Log::write(QStringLiteral("Unable to obtain system version: %1").arg(error));
    // Callers pass null for the parts they don't need, as getSystemVersion does for bugFix.
    if (major)
        *major = v.major;
    if (minor)
        *minor = v.minor;
    if (bugFix)
        *bugFix = v.bugFix;
}

int PublicUtilities::getSystemVersion()
{
    unsigned major = 0, minor = 0;
    getSystemVersionMajorMinorBugFix(&major, &minor, nullptr);
    return int(major * 100 + minor);
}

QString PublicUtilities::makerSite()
{
    return LinkLookup::GetUrl(SettingsKeys::Links::Home);
}

QString PublicUtilities::makerPage(const QString &path)
{
    QString site = makerSite();
    if (site.isEmpty())
        return QString();
    // Every trailing slash goes, so path has to bring its own leading one.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site + path;
}

bool PublicUtilities::canReachMakerSite(const CancelToken &cancel)
{
    const QString site = makerSite();
    if (site.isEmpty())
        return false;
    // Any answer with data will do, an error page too; the first bytes are enough.
    const net::Fetched reply = net::fetch(QUrl(site), 5000, 64 * 1024, cancel);
    return reply.finished && !reply.body.isEmpty();
}
