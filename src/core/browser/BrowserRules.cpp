#include "core/browser/BrowserRules.h"

#include "core/browser/BrowserCatalogue.h"
#include "core/browser/BrowserDatabase.h"
#include "core/browser/BrowserFiles.h"
#include "core/browser/FirefoxProfiles.h"
#include "core/settings/Plist.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace BrowserRules {

namespace {

using platform::BrowserPlaces;
using Unit = BrowserMeasure::Unit;

const QString kHistory = QStringLiteral("Browsing History");
const QString kCaches = QStringLiteral("Caches");
const QString kCookies = QStringLiteral("Cookies");
const QString kDownloads = QStringLiteral("Download History");
const QString kSafariDownloads = QStringLiteral("Downloads History");
const QString kPasswords = QStringLiteral("Save Password");
const QString kSession = QStringLiteral("Session");

// Sums what each place holds; one unreadable place makes the sum unreadable.
class Tally
{
public:
    explicit Tally(Unit unit) { m.unit = unit; }
    void add(qint64 v) { m.value += v; }
    void add(const std::optional<qint64> &v)
    {
        if (v)
            m.value += *v;
        else
            m.readable = false;
    }
    BrowserMeasure result() const { return m; }

private:
    BrowserMeasure m;
};

BrowserMeasure none()
{
    return BrowserMeasure{};
}

QStringList paths(const BrowerObj &c, const BrowserPlaces &places)
{
    return BrowserCatalogue::fillAll(c.urlStr, places);
}

QString fixed(const QString &t, const BrowserPlaces &places)
{
    return BrowserCatalogue::fill(t, places);
}

QStringList entriesContaining(const QString &folder, const QString &part, Qt::CaseSensitivity cs)
{
    QStringList found;
    for (const QString &n : BrowserFiles::entries(folder)) {
        if (n.contains(part, cs))
            found << folder + QLatin1Char('/') + n;
    }
    return found;
}

qint64 bytesOfAll(const QStringList &list)
{
    qint64 total = 0;
    for (const QString &p : list)
        total += BrowserFiles::bytesOf(p);
    return total;
}

bool removeAll(const QStringList &list)
{
    bool ok = true;
    for (const QString &p : list)
        ok = BrowserFiles::remove(p).complete && ok;
    return ok;
}

// A database with its journal and log: removing only the main file would
// leave the rows readable in the others.
QStringList withCompanions(const QString &db)
{
    return {db, db + QStringLiteral("-journal"), db + QStringLiteral("-wal"), db + QStringLiteral("-shm")};
}

// ---- The Chromium family: Google Chrome, Chromium, Opera ----

// Tables of History that hold visited addresses, titles or search terms; only
// the download tables (their own category) and the schema's meta table stay.
const QStringList kHistoryKept = {QStringLiteral("meta"), QStringLiteral("downloads"),
                                  QStringLiteral("downloads_url_chains"), QStringLiteral("downloads_slices")};
// Databases beside History that copy visited addresses.
const QStringList kHistoryCompanions = {QStringLiteral("Top Sites"), QStringLiteral("Shortcuts"),
                                        QStringLiteral("Network Action Predictor"), QStringLiteral("Favicons")};

QStringList passwordTables(BrowserKind kind)
{
    // Opera's category also held its search terms; both go.
    if (kind == BrowserKind::Opera)
        return {QStringLiteral("logins"), QStringLiteral("keyword_search_terms")};
    return {QStringLiteral("logins")};
}

BrowserMeasure countIn(const QStringList &dbs, const QStringList &tables)
{
    Tally t(Unit::Items);
    for (const QString &db : dbs) {
        for (const QString &table : tables)
            t.add(BrowserDatabase::count(db, table));
    }
    return t.result();
}

BrowserMeasure measureChromium(const BrowerObj &c, const BrowserPlaces &places)
{
    const QStringList ps = paths(c, places);
    const bool opera = c.kind == BrowserKind::Opera;
    if (c.name == kSession) {
        Tally t(Unit::Bytes);
        for (const QString &folder : ps)
            t.add(bytesOfAll(entriesContaining(folder, kSession, Qt::CaseSensitive)));
        return t.result();
    }
    if (c.name == kPasswords)
        return countIn(ps, passwordTables(c.kind));
    if (c.name == kDownloads)
        return countIn(ps, {QStringLiteral("downloads")});
    if (c.name == kHistory)
        return countIn(ps, {QStringLiteral("urls")});
    if (c.name == kCookies && !opera)
        return countIn(ps, {QStringLiteral("cookies")});
    if (opera && c.name != kCookies && c.name != kCaches)
        return none();
    Tally t(Unit::Bytes);
    t.add(bytesOfAll(ps));
    return t.result();
}

bool cleanChromiumHistory(const QString &history)
{
    bool ok = BrowserDatabase::clean(history, [](BrowserDatabase::Session &s) { s.clearTablesExcept(kHistoryKept); });
    const QString folder = QFileInfo(history).path();
    for (const QString &name : kHistoryCompanions) {
        ok = BrowserDatabase::clean(folder + QLatin1Char('/') + name,
                                    [](BrowserDatabase::Session &s) { s.clearTablesExcept({QStringLiteral("meta")}); })
            && ok;
    }
    return BrowserFiles::remove(folder + QStringLiteral("/Visited Links")).complete && ok;
}

bool cleanChromium(const BrowerObj &c, const BrowserPlaces &places)
{
    const QStringList ps = paths(c, places);
    const bool opera = c.kind == BrowserKind::Opera;
    bool ok = true;
    if (c.name == kSession) {
        for (const QString &folder : ps)
            ok = removeAll(entriesContaining(folder, kSession, Qt::CaseSensitive)) && ok;
    } else if (c.name == kPasswords) {
        const QStringList tables = passwordTables(c.kind);
        for (const QString &db : ps) {
            ok = BrowserDatabase::clean(db, [&tables](BrowserDatabase::Session &s) {
                     for (const QString &t : tables)
                         s.deleteRows(t);
                     // Rows that only describe a removed login.
                     s.deleteRows(QStringLiteral("insecure_credentials"));
                     s.deleteRows(QStringLiteral("password_notes"));
                 }) && ok;
        }
    } else if (c.name == kDownloads) {
        for (const QString &db : ps) {
            ok = BrowserDatabase::clean(db, [](BrowserDatabase::Session &s) {
                     s.deleteRows(QStringLiteral("downloads"));
                     s.deleteRows(QStringLiteral("downloads_url_chains"));
                     s.deleteRows(QStringLiteral("downloads_slices"));
                 }) && ok;
        }
    } else if (c.name == kHistory) {
        for (const QString &db : ps)
            ok = cleanChromiumHistory(db) && ok;
    } else if (c.name == kCookies && !opera) {
        for (const QString &db : ps)
            ok = BrowserDatabase::clean(db, [](BrowserDatabase::Session &s) { s.deleteRows(QStringLiteral("cookies")); }) && ok;
    } else if (c.name == kCookies) {
        for (const QString &db : ps)
            ok = removeAll(withCompanions(db)) && ok;
    } else if (!opera || c.name == kCaches) {
        ok = removeAll(ps);
    }
    return ok;
}

// ---- Firefox ----

QStringList firefoxProfiles(const BrowerObj &c, const BrowserPlaces &places)
{
    QStringList found;
    for (const QString &folder : paths(c, places)) {
        const QString profile = FirefoxProfiles::defaultProfile(folder);
        if (!profile.isEmpty() && !found.contains(profile))
            found << profile;
    }
    return found;
}

// On Linux the disk cache of a profile lives apart from it, under the cache home.
QString firefoxCacheFolder(const QString &profile, const BrowserPlaces &places)
{
    if (places.layout != BrowserPlaces::Layout::Linux || places.cacheHome.isEmpty())
        return QString();
    return places.root + places.cacheHome + QStringLiteral("/mozilla/firefox/") + QFileInfo(profile).fileName();
}

QStringList firefoxCaches(const QString &profile, const BrowserPlaces &places)
{
    QStringList list = entriesContaining(profile, QStringLiteral("cache"), Qt::CaseInsensitive);
    const QString cacheFolder = firefoxCacheFolder(profile, places);
    if (!cacheFolder.isEmpty()) {
        for (const QString &n : BrowserFiles::entries(cacheFolder))
            list << cacheFolder + QLatin1Char('/') + n;
    }
    return list;
}

QStringList firefoxSession(const QString &profile)
{
    QStringList list;
    for (const QString &n : BrowserFiles::entries(profile)) {
        if (n.startsWith(QLatin1String("sessionstore")))
            list << profile + QLatin1Char('/') + n;
    }
    return list;
}

// Newer Firefox keeps saved logins in a database instead of logins.json.
const QString kLoginsDb = QStringLiteral("logins.db");
const QStringList kLoginFiles = {QStringLiteral("logins.json"), QStringLiteral("logins-backup.json")};

std::optional<qint64> savedLogins(const QString &profile)
{
    QFile f(profile + QStringLiteral("/logins.json"));
    if (!f.exists())
        return 0;
    // Firefox keeps a few kilobytes per login; far more is not its file.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024 * 1024)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object().value(QStringLiteral("logins")).toArray().size();
}

// Visits of downloads carry this transition type.
const QString kDownloadVisit = QStringLiteral("visit_type = 7");

// Addresses no visit, bookmark or keyword needs any more, with what hangs on them.
// Every "not in" list leaves out nulls: one null in it (a separator's
// bookmark, a place that another program added without an origin) makes
// "not in" false for every row, and the statement would delete nothing.
void dropUnusedPlaces(BrowserDatabase::Session &s)
{
    s.deleteRows(QStringLiteral("moz_places"),
                 QStringLiteral("id not in (select place_id from moz_historyvisits where place_id is not null)"
                                " and id not in (select fk from moz_bookmarks where fk is not null)"
                                " and id not in (select place_id from moz_keywords where place_id is not null)"));
    s.deleteRows(QStringLiteral("moz_annos"), QStringLiteral("place_id not in (select id from moz_places)"));
    s.deleteRows(QStringLiteral("moz_inputhistory"), QStringLiteral("place_id not in (select id from moz_places)"));
    s.deleteRows(QStringLiteral("moz_origins"),
                 QStringLiteral("id not in (select origin_id from moz_places where origin_id is not null)"));
}

bool cleanFirefoxHistory(const QString &profile)
{
    const QString places = profile + QStringLiteral("/places.sqlite");
    bool ok = BrowserDatabase::clean(places, [](BrowserDatabase::Session &s) {
        s.deleteRows(QStringLiteral("moz_historyvisits"));
        s.deleteRows(QStringLiteral("moz_inputhistory"));
        s.deleteRows(QStringLiteral("moz_places_metadata"));
        s.deleteRows(QStringLiteral("moz_places_metadata_search_queries"));
        s.deleteRows(QStringLiteral("moz_previews_tombstones"));
        dropUnusedPlaces(s);
        // Bookmarked addresses stay, without their visits.
        if (s.tableExists(QStringLiteral("moz_places")))
            s.exec(QStringLiteral("update moz_places set visit_count = 0, last_visit_date = null"));
    });
    // The icons database names every page it has an icon for.
    const QString favicons = profile + QStringLiteral("/favicons.sqlite");
    if (QFileInfo::exists(favicons) && QFileInfo::exists(places)) {
        ok = BrowserDatabase::clean(favicons, [&places](BrowserDatabase::Session &s) {
                 if (!s.tableExists(QStringLiteral("moz_pages_w_icons")))
                     return;
                 s.deleteRows(QStringLiteral("moz_pages_w_icons"),
                              QStringLiteral("page_url not in (select url from other.moz_places where url is not null)"));
                 s.deleteRows(QStringLiteral("moz_icons_to_pages"), QStringLiteral("page_id not in (select id from moz_pages_w_icons)"));
                 // An icon's address names the site it came from. Icons no page
                 // uses any more go too, but for a site's root icon, which
                 // Firefox finds through the site and not through a page: it
                 // stays while an address that stays (a bookmark) is on that site.
                 s.deleteRows(QStringLiteral("moz_icons"),
                              QStringLiteral("id not in (select icon_id from moz_icons_to_pages where icon_id is not null)"
                                             " and icon_url not in (select prefix || host || '/favicon.ico'"
                                             " from other.moz_origins where prefix is not null and host is not null)"));
             }, places) && ok;
    }
    return ok;
}

BrowserMeasure measureFirefox(const BrowerObj &c, const BrowserPlaces &places)
{
    const QStringList profiles = firefoxProfiles(c, places);
    if (c.name == kCaches || c.name == kCookies || c.name == kSession) {
        Tally t(Unit::Bytes);
        for (const QString &p : profiles) {
            if (c.name == kCaches)
                t.add(bytesOfAll(firefoxCaches(p, places)));
            else if (c.name == kCookies)
                t.add(bytesOfAll(withCompanions(p + QStringLiteral("/cookies.sqlite"))));
            else
                t.add(bytesOfAll(firefoxSession(p)));
        }
        return t.result();
    }
    if (c.name != kHistory && c.name != kDownloads && c.name != kPasswords)
        return none();
    Tally t(Unit::Items);
    for (const QString &p : profiles) {
        const QString db = p + QStringLiteral("/places.sqlite");
        if (c.name == kHistory) {
            t.add(BrowserDatabase::count(db, QStringLiteral("moz_historyvisits")));
        } else if (c.name == kDownloads) {
            t.add(BrowserDatabase::count(db, QStringLiteral("moz_annos")));
            t.add(BrowserDatabase::count(db, QStringLiteral("moz_historyvisits"), kDownloadVisit));
        } else {
            t.add(BrowserDatabase::count(db, QStringLiteral("moz_keywords")));
            t.add(savedLogins(p));
            const QString logins = p + QStringLiteral("/") + kLoginsDb;
            t.add(BrowserDatabase::count(logins, QStringLiteral("loginsL"), QStringLiteral("is_deleted = 0")));
            t.add(BrowserDatabase::count(logins, QStringLiteral("loginsM"),
                                         QStringLiteral("guid not in (select guid from loginsL where guid is not null)")));
        }
    }
    return t.result();
}

bool cleanFirefox(const BrowerObj &c, const BrowserPlaces &places)
{
    bool ok = true;
    for (const QString &p : firefoxProfiles(c, places)) {
        const QString db = p + QStringLiteral("/places.sqlite");
        if (c.name == kCaches) {
            ok = removeAll(firefoxCaches(p, places)) && ok;
        } else if (c.name == kCookies) {
            ok = removeAll(withCompanions(p + QStringLiteral("/cookies.sqlite"))) && ok;
        } else if (c.name == kSession) {
            ok = removeAll(firefoxSession(p)) && ok;
        } else if (c.name == kHistory) {
            ok = cleanFirefoxHistory(p) && ok;
        } else if (c.name == kDownloads) {
            ok = BrowserDatabase::clean(db, [](BrowserDatabase::Session &s) {
                     s.deleteRows(QStringLiteral("moz_annos"));
                     s.deleteRows(QStringLiteral("moz_historyvisits"), kDownloadVisit);
                     dropUnusedPlaces(s);
                 }) && ok;
        } else if (c.name == kPasswords) {
            ok = BrowserDatabase::clean(db, [](BrowserDatabase::Session &s) {
                     s.deleteRows(QStringLiteral("moz_keywords"));
                 }) && ok;
            // The synced copies count as saved logins too: a login only in
            // the mirror is still offered.
            ok = BrowserDatabase::clean(p + QStringLiteral("/") + kLoginsDb, [](BrowserDatabase::Session &s) {
                     s.deleteRows(QStringLiteral("loginsL"));
                     s.deleteRows(QStringLiteral("loginsM"));
                     s.deleteRows(QStringLiteral("loginsSyncMeta"));
                 }) && ok;
            for (const QString &f : kLoginFiles)
                ok = BrowserFiles::remove(p + QLatin1Char('/') + f).complete && ok;
        }
    }
    return ok;
}

// ---- Safari (macOS layout) ----

QString safariFile(const QString &relative, const BrowserPlaces &places)
{
    return fixed(QStringLiteral("/Users/%@/Library/") + relative, places);
}

QStringList safariCaches(const QString &prefix)
{
    return {prefix + QStringLiteral("Metadata"), prefix + QStringLiteral("com.apple.Safari")};
}

BrowserMeasure measureSafari(const BrowerObj &c, const BrowserPlaces &places)
{
    const QStringList ps = paths(c, places);
    const QString first = ps.value(0);
    if (c.name == kCaches) {
        Tally t(Unit::Bytes);
        for (const QString &p : ps)
            t.add(bytesOfAll(safariCaches(p)));
        return t.result();
    }
    if (c.name == kHistory) {
        Tally t(Unit::Items);
        for (const QString &p : ps)
            t.add(BrowserDatabase::count(p, QStringLiteral("history_visits")));
        if (BrowserFiles::exists(safariFile(QStringLiteral("Safari/RecentlyClosedTabs.plist"), places)))
            t.add(1);
        return t.result();
    }
    if (c.name == kSafariDownloads) {
        Tally t(Unit::Items);
        QFile f(safariFile(QStringLiteral("Safari/Downloads.plist"), places));
        if (f.exists()) {
            const std::optional<QVariantMap> d = Plist::readDictionary(f.fileName());
            t.add(d ? std::optional<qint64>(d->value(QStringLiteral("DownloadHistory")).toList().size()) : std::nullopt);
        }
        return t.result();
    }
    if (c.name == kCookies) {
        Tally t(Unit::Items);
        t.add(BrowserFiles::entries(safariFile(QStringLiteral("Safari/LocalStorage/"), places)).size());
        t.add(BrowserFiles::entries(safariFile(QStringLiteral("WebKit/LocalStorage/"), places)).size());
        return t.result();
    }
    Tally t(Unit::Bytes);
    t.add(bytesOfAll(ps));
    return t.result();
}

bool cleanSafari(const BrowerObj &c, const BrowserPlaces &places)
{
    const QStringList ps = paths(c, places);
    if (c.name == kCaches) {
        bool ok = true;
        for (const QString &p : ps)
            ok = removeAll(safariCaches(p)) && ok;
        return ok;
    }
    if (c.name == kHistory) {
        bool ok = true;
        for (const QString &p : ps) {
            ok = BrowserDatabase::clean(p, [](BrowserDatabase::Session &s) {
                     s.deleteRows(QStringLiteral("history_items"));
                     s.deleteRows(QStringLiteral("history_visits"));
                 }) && ok;
        }
        return BrowserFiles::remove(safariFile(QStringLiteral("Safari/RecentlyClosedTabs.plist"), places)).complete && ok;
    }
    if (c.name == kSafariDownloads)
        return BrowserFiles::remove(safariFile(QStringLiteral("Safari/Downloads.plist"), places)).complete;
    if (c.name == kCookies) {
        return removeAll({safariFile(QStringLiteral("Safari/LocalStorage"), places),
                          safariFile(QStringLiteral("WebKit/LocalStorage"), places)});
    }
    return removeAll(ps);
}

} // namespace

BrowserMeasure measure(const BrowerObj &category, const BrowserPlaces &places)
{
    switch (BrowserKinds::ruleFamily(category.kind)) {
    case BrowserKind::GoogleChrome:
    case BrowserKind::Opera: return measureChromium(category, places);
    case BrowserKind::Firefox: return measureFirefox(category, places);
    case BrowserKind::Safari: return measureSafari(category, places);
    case BrowserKind::Chromium: break;
    }
    return none();
}

bool clean(const BrowerObj &category, const BrowserPlaces &places)
{
    switch (BrowserKinds::ruleFamily(category.kind)) {
    case BrowserKind::GoogleChrome:
    case BrowserKind::Opera: return cleanChromium(category, places);
    case BrowserKind::Firefox: return cleanFirefox(category, places);
    case BrowserKind::Safari: return cleanSafari(category, places);
    case BrowserKind::Chromium: break;
    }
    return false;
}

} // namespace BrowserRules
