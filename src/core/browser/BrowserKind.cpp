#include "core/browser/BrowserKind.h"

namespace BrowserKinds {

QList<BrowserKind> discoveryOrder()
{
    return {BrowserKind::Safari, BrowserKind::GoogleChrome, BrowserKind::Firefox, BrowserKind::Opera,
            BrowserKind::Chromium};
}

QString key(BrowserKind kind)
{
    switch (kind) {
    case BrowserKind::Safari: return QStringLiteral("Safari");
    case BrowserKind::GoogleChrome: return QStringLiteral("Google Chrome");
    case BrowserKind::Firefox: return QStringLiteral("Firefox");
    case BrowserKind::Opera: return QStringLiteral("Opera");
    case BrowserKind::Chromium: return QStringLiteral("Chromium");
    }
    return QString();
}

BrowserKind ruleFamily(BrowserKind kind)
{
    return kind == BrowserKind::Chromium ? BrowserKind::GoogleChrome : kind;
}

QStringList programs(BrowserKind kind)
{
    switch (kind) {
    case BrowserKind::Safari: return {QStringLiteral("Safari")};
    case BrowserKind::GoogleChrome:
        return {QStringLiteral("chrome"), QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable"),
                QStringLiteral("Google Chrome")};
    case BrowserKind::Firefox:
        return {QStringLiteral("firefox"), QStringLiteral("firefox-esr"), QStringLiteral("firefox-bin")};
    case BrowserKind::Opera: return {QStringLiteral("opera"), QStringLiteral("Opera")};
    case BrowserKind::Chromium: return {QStringLiteral("chromium"), QStringLiteral("chromium-browser")};
    }
    return {};
}

} // namespace BrowserKinds
