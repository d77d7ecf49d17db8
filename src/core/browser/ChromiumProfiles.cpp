/*
 * Builds the profile list of a Chromium-family data folder in stages: entries of Local State's
 * info_cache, then folders on disk that the cache does not name, then the root itself when both
 * gave nothing. Each stage appends to the same list and depends on what the earlier ones put
 * there, so their order matters. A final sort by number mixes the entries, whichever stage found
 * them.
 */
#include "core/browser/ChromiumProfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace ChromiumProfiles {

namespace {

// The id is a JSON key that gets joined to the root as a path, so "../x" or "a/b" must not pass,
// and "." would name the root itself.
bool plainName(const QString &n)
{
    return !n.isEmpty() && n != QLatin1String(".") && n != QLatin1String("..") && !n.contains(QLatin1Char('/'))
           && !n.contains(QChar(0));
}

bool isDir(const QString &path)
{
    // A profile folder that is a link would lead the cleaning elsewhere.
    const QFileInfo fi(path);
    return fi.isDir() && !fi.isSymLink();
}

// "Profile 1" gives 2, because "Default" already holds 1. At most six digits keep toInt within
// range; any other id gets the fallback, its position in the list.
int numberOf(const QString &id, int fallback)
{
    if (id == QLatin1String("Default"))
        return 1;
    static const QRegularExpression re(QStringLiteral("^Profile (\\d{1,6})$"));
    const QRegularExpressionMatch m = re.match(id);
    return m.hasMatch() ? m.captured(1).toInt() + 1 : fallback;
}

} // namespace

QList<Profile> all(const QString &userDataFolder)
{
    QList<Profile> list;
    if (userDataFolder.isEmpty() || !isDir(userDataFolder))
        return list;
    QFile f(userDataFolder + QStringLiteral("/Local State"));
    // A Local State is a few hundred kilobytes at most.
    if (f.open(QIODevice::ReadOnly) && f.size() < 64 * 1024 * 1024) {
        // Broken JSON or a missing key gives an empty object at each step, so the loop runs zero
        // times and the folder scan below takes over.
        const QJsonObject cache = QJsonDocument::fromJson(f.readAll())
                                      .object()
                                      .value(QStringLiteral("profile"))
                                      .toObject()
                                      .value(QStringLiteral("info_cache"))
                                      .toObject();
        for (auto it = cache.constBegin(); it != cache.constEnd(); ++it) {
            const QString id = it.key();
            const QString path = userDataFolder + QLatin1Char('/') + id;
            if (!plainName(id) || !isDir(path))
                continue;
            const QJsonObject info = it.value().toObject();
            Profile p;
            p.id = id;
            p.path = path;
            if (!info.value(QStringLiteral("is_using_default_name")).toBool(false))
                p.name = info.value(QStringLiteral("name")).toString().trimmed();
            p.number = numberOf(id, int(list.size()) + 1);
            list << p;
        }
    }
    // A profile folder Local State does not list (a stale or missing Local
    // State) still holds what its browser wrote: it is listed too.
    static const QRegularExpression profileFolder(QStringLiteral("^(Default|Profile \\d{1,6})$"));
    for (const QString &n :
         QDir(userDataFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (!profileFolder.match(n).hasMatch()
            || std::any_of(list.cbegin(), list.cend(), [&n](const Profile &p) { return p.id == n; }))
            continue;
        list << Profile{n, userDataFolder + QLatin1Char('/') + n, QString(), numberOf(n, int(list.size()) + 1)};
    }
    if (list.isEmpty()) {
        for (const char *marker : {"Preferences", "History", "Cookies", "Login Data"}) {
            if (QFileInfo::exists(userDataFolder + QLatin1Char('/') + QLatin1String(marker))) {
                list << Profile{QString(), userDataFolder, QString(), 1};
                break;
            }
        }
    }
    // Numbers can tie: a cached "Work" in second place gets 2, as does an unlisted "Profile 1".
    // The stable sort then keeps the cached one first.
    std::stable_sort(list.begin(), list.end(), [](const Profile &a, const Profile &b) { return a.number < b.number; });
    return list;
}

} // namespace ChromiumProfiles
