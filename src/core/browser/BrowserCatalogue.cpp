/*
 * Reads the browser list from a property list and turns its path templates into absolute paths.
 * The parsed dictionary is kept whole, and the list is converted afresh on each call, leaving out
 * entries that cannot be used; the templates in it are still unfilled. Filling needs no loaded
 * catalogue and answers an empty string for whatever it refuses, so a caller must test for that
 * before using the path.
 */
#include "core/browser/BrowserCatalogue.h"

#include "core/settings/Plist.h"

std::optional<BrowserCatalogue> BrowserCatalogue::load(const QString &path)
{
    const std::optional<QVariantMap> root = Plist::readDictionary(path);
    if (!root)
        return std::nullopt;
    BrowserCatalogue c;
    c.m_root = *root;
    return c;
}

namespace {

QStringList strings(const QVariant &v)
{
    QStringList list;
    // A lone string counts as a list of one; list items of another type are dropped.
    if (v.typeId() == QMetaType::QString)
        return {v.toString()};
    for (const QVariant &item : v.toList()) {
        if (item.typeId() == QMetaType::QString)
            list << item.toString();
    }
    return list;
}

} // namespace

QList<BrowserEntry> BrowserCatalogue::browsers() const
{
    QList<BrowserEntry> list;
    for (const QVariant &item : m_root.value(QStringLiteral("Browsers")).toList()) {
        const QVariantMap m = item.toMap();
        BrowserEntry e;
        e.key = m.value(QStringLiteral("Key")).toString();
        e.name = m.value(QStringLiteral("Name")).toString();
        bool known = false;
        e.family = BrowserKinds::familyFromKey(m.value(QStringLiteral("Family")).toString(), &known);
        e.icon = m.value(QStringLiteral("Icon")).toString();
        e.programs = strings(m.value(QStringLiteral("Programs")));
        e.executables = strings(m.value(QStringLiteral("Executables")));
        for (const QVariant &r : m.value(QStringLiteral("Roots")).toList()) {
            const QVariantMap rm = r.toMap();
            const QString profiles = rm.value(QStringLiteral("Profiles")).toString();
            // A root without a profiles folder is dropped, while one without a cache folder stays
            // with an empty template.
            if (!profiles.isEmpty())
                e.roots << BrowserEntry::Root{profiles, rm.value(QStringLiteral("Cache")).toString()};
        }
        if (e.name.isEmpty())
            e.name = e.key;
        if (known && !e.key.isEmpty() && !e.roots.isEmpty())
            list << e;
    }
    return list;
}

QString BrowserCatalogue::fill(const QString &pathTemplate, const platform::BrowserPlaces &places)
{
    static const QString configToken = QStringLiteral("$XDG_CONFIG_HOME");
    static const QString cacheToken = QStringLiteral("$XDG_CACHE_HOME");
    static const QString placeholder = QStringLiteral("%@");
    QString path;
    if (pathTemplate.startsWith(configToken)) {
        if (places.configHome.isEmpty())
            return QString();
        path = places.configHome + pathTemplate.mid(configToken.size());
    } else if (pathTemplate.startsWith(cacheToken)) {
        if (places.cacheHome.isEmpty())
            return QString();
        path = places.cacheHome + pathTemplate.mid(cacheToken.size());
    } else {
        // With the home /home/u, "%@/x" gives "/home/u/x"; no placeholder, or two, gives nothing.
        if (pathTemplate.count(placeholder) != 1 || places.home.isEmpty())
            return QString();
        path = QString(pathTemplate).replace(placeholder, places.home);
    }
    // Checked after filling, so a relative place or a leftover token is refused too.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(placeholder) || path.contains(QLatin1Char('$')))
        return QString();
    // Whole parts are compared: "/a/../b" is refused, "/a..b" is not.
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return QString();
    }
    // The root is added last, so the checks above do not cover it.
    return places.root + path;
}
