#include "core/settings/LinkLookup.h"

#include "core/settings/PublicUtilities.h"
#include "platform/Workspace.h"

QString LinkLookup::GetUrl(const QString &name)
{
    const QVariant links = PublicUtilities::getUpDataHistoryStr(QStringLiteral("Link"));
    if (links.typeId() != QMetaType::QVariantMap)
        return QString();
    const QVariant v = links.toMap().value(name);
    if (v.typeId() != QMetaType::QString)
        return QString();
    return v.toString();
}

bool LinkLookup::open(const QString &name)
{
    const QString address = GetUrl(name);
    if (address.isEmpty())
        return false;
    return platform::Workspace::openUrl(address);
}
