/*
 * Converts between text keys and the enums that stand for browser families and trace categories.
 * Categories share one constant table, searched from either side, while each family name is
 * spelled out in both directions. Unrecognised text is not an error: it turns into a fallback
 * value.
 */
#include "core/browser/BrowserKind.h"

#include <array>
#include <utility>

namespace BrowserKinds {

namespace {

// A category without a row here would get a null key from categoryKey.
const std::array<std::pair<BrowserCategory, const char *>, 10> kCategoryKeys = {{
    {BrowserCategory::History, "Browsing History"},
    {BrowserCategory::Caches, "Caches"},
    {BrowserCategory::SiteData, "Site Data"},
    {BrowserCategory::Cookies, "Cookies"},
    {BrowserCategory::Downloads, "Download History"},
    {BrowserCategory::Passwords, "Save Password"},
    {BrowserCategory::Autofill, "Autofill"},
    {BrowserCategory::FormValues, "Form Values"},
    {BrowserCategory::Session, "Session"},
    {BrowserCategory::Other, ""},
}};

} // namespace

BrowserFamily familyFromKey(const QString &familyKey, bool *ok)
{
    if (ok)
        *ok = true;
    if (familyKey == QLatin1String("Chromium"))
        return BrowserFamily::Chromium;
    if (familyKey == QLatin1String("Firefox"))
        return BrowserFamily::Firefox;
    if (familyKey == QLatin1String("Safari"))
        return BrowserFamily::Safari;
    if (ok)
        *ok = false;
    // Unknown text also yields Chromium, so only ok tells it from a real match.
    return BrowserFamily::Chromium;
}

QString familyKey(BrowserFamily family)
{
    switch (family) {
    case BrowserFamily::Chromium: return QStringLiteral("Chromium");
    case BrowserFamily::Firefox: return QStringLiteral("Firefox");
    case BrowserFamily::Safari: return QStringLiteral("Safari");
    }
    return QString();
}

// Not an exact inverse of categoryKey: "Downloads History" gives Downloads, which is written back
// as "Download History".
BrowserCategory categoryFromKey(const QString &key)
{
    // Safari's catalogue spells its download category in the plural.
    if (key == QLatin1String("Downloads History"))
        return BrowserCategory::Downloads;
    for (const auto &[category, k] : kCategoryKeys) {
        if (category != BrowserCategory::Other && key == QLatin1String(k))
            return category;
    }
    return BrowserCategory::Other;
}

QString categoryKey(BrowserCategory category)
{
    for (const auto &[c, k] : kCategoryKeys) {
        if (c == category)
            return QString::fromLatin1(k);
    }
    return QString();
}

} // namespace BrowserKinds
