/*
 * Reads the browser catalogue from a property list and turns its path templates into absolute
 * paths. load keeps the whole dictionary, and entry and browsers pick their parts out of it at
 * each call, dropping unusable values instead of failing. fill and fillAll need no loaded
 * catalogue: they take templates and the places of one user, and yield paths under the places'
 * root or nothing.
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

// A category's value may be one string or a list. A missing browser key gives an empty map and so
// an empty result; a category left without any string is dropped.
BrowserCatalogue::Entry BrowserCatalogue::entry(const QString &browserKey) const
{
    Entry result;
    const QVariantMap categories = m_root.value(browserKey).toMap();
    for (auto it = categories.constBegin(); it != categories.constEnd(); ++it) {
        QStringList templates;
        if (it.value().typeId() == QMetaType::QString) {
            templates << it.value().toString();
        } else {
            for (const QVariant &v : it.value().toList()) {
                if (v.typeId() == QMetaType::QString)
                    templates << v.toString();
            }
        }
        if (!templates.isEmpty())
            result << qMakePair(it.key(), templates);
    }
    return result;
}

namespace {

QStringList strings(const QVariant &v)
{
    QStringList list;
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
        // familyFromKey returns a family value in any case, so this flag decides whether the entry
        // is kept.
        bool known = false;
        e.family = BrowserKinds::familyFromKey(m.value(QStringLiteral("Family")).toString(), &known);
        e.icon = m.value(QStringLiteral("Icon")).toString();
        e.programs = strings(m.value(QStringLiteral("Programs")));
        e.executables = strings(m.value(QStringLiteral("Executables")));
        for (const QVariant &r : m.value(QStringLiteral("Roots")).toList()) {
            const QVariantMap rm = r.toMap();
            const QString profiles = rm.value(QStringLiteral("Profiles")).toString();
            if (!profiles.isEmpty())
                e.roots << BrowserEntry::Root{profiles, rm.value(QStringLiteral("Cache")).toString()};
        }
        if (e.name.isEmpty())
            e.name = e.key;
        if (known && !e.key.isEmpty() && !e.roots.isEmpty() && e.family != BrowserFamily::Safari)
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
    // The XDG tokens count only at the start and only in the Linux layout: with configHome
    // /home/user/.config, "$XDG_CONFIG_HOME/app" becomes /home/user/.config/app. On macOS such a
    // template falls to the last branch and is refused for lacking "%@".
    if (places.layout == platform::BrowserPlaces::Layout::Linux && pathTemplate.startsWith(configToken)) {
        path = places.configHome + pathTemplate.mid(configToken.size());
    } else if (places.layout == platform::BrowserPlaces::Layout::Linux && pathTemplate.startsWith(cacheToken)) {
        path = places.cacheHome + pathTemplate.mid(cacheToken.size());
    } else {
        if (pathTemplate.count(placeholder) != 1)
            return QString();
        QString value;
        if (places.layout == platform::BrowserPlaces::Layout::MacOS) {
            // A name is one path component; anything else would point the
            // template at another user's folder or outside /Users.
            value = places.userName;
            if (value.isEmpty() || value.contains(QLatin1Char('/')) || value == QLatin1String(".")
                || value == QLatin1String(".."))
                return QString();
        } else {
            value = places.home;
            if (value.isEmpty())
                return QString();
        }
        path = QString(pathTemplate).replace(placeholder, value);
    }
    // Checked on the filled path, so it also covers what the values brought in. A relative path, a
    // placeholder beside an XDG token, or a variable not handled above, such as $HOME, gives no
    // path.
    if (!path.startsWith(QLatin1Char('/')) || path.contains(placeholder) || path.contains(QLatin1Char('$')))
        return QString();
    // Whole components are compared, so "a..b" passes while "/home/user/../x" is refused.
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return QString();
    }
    return places.root + path;
}

// Keeps the templates' order and drops repeats: with configHome at /home/user/.config,
// "$XDG_CONFIG_HOME/app" and "%@/.config/app" fill to the same path, which is then listed once.
QStringList BrowserCatalogue::fillAll(const QStringList &templates, const platform::BrowserPlaces &places)
{
    QStringList paths;
    for (const QString &t : templates) {
        const QString p = fill(t, places);
        if (!p.isEmpty() && !paths.contains(p))
            paths << p;
    }
    return paths;
}
