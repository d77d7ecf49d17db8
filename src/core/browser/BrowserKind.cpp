/*
 * Translates families and categories to their text keys and back by exact, case-sensitive
 * comparison; both category directions search one table, while the family keys are spelled out in
 * each function.
 */
#include "core/browser/BrowserKind.h"

#include <array>
#include <utility>

namespace BrowserKinds {

namespace {

// A category without a row here could not be reached from text and would get a null key from
// categoryKey().
const std::array<std::pair<BrowserCategory, const char *>, 9> kCategoryKeys = {{
    {BrowserCategory::History, "Browsing History"},
    {BrowserCategory::Caches, "Caches"},
    {BrowserCategory::SiteData, "Site Data"},
    {BrowserCategory::Cookies, "Cookies"},
    {BrowserCategory::Downloads, "Download History"},
    {BrowserCategory::Passwords, "Save Password"},
    {BrowserCategory::Autofill, "Autofill"},
    {BrowserCategory::Unfinished, "Unfinished Cleaning"},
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
    // An unknown key also returns Chromium, so only ok tells it from a real match.
    if (ok)
        *ok = false;
    return BrowserFamily::Chromium;
}

QString familyKey(BrowserFamily family)
{
    switch (family) {
    case BrowserFamily::Chromium: return QStringLiteral("Chromium");
    case BrowserFamily::Firefox: return QStringLiteral("Firefox");
    }
    return QString();
}

BrowserCategory categoryFromKey(const QString &key)
{
    for (const auto &[category, k] : kCategoryKeys) {
        // Other's row is skipped, so Other is returned only as the fallback, when no key matched.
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
