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

#include <algorithm>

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

// Sums what each place holds; one place that cannot be read makes the sum
// unreadable, with the first reason.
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
            problem(BrowserProblem::Damaged);
    }
    void add(const BrowserDatabase::Count &c)
    {
        m.value += c.rows;
        problem(c.problem);
    }
    void add(const BrowserFiles::Size &s)
    {
        m.value += s.bytes;
        problem(s.problem);
    }
    void problem(BrowserProblem p) { BrowserProblems::note(m.problem, p); }
    BrowserMeasure result() const { return m; }

private:
    BrowserMeasure m;
};

// The first problem of a cleaning's steps; None when all succeeded.
class Steps
{
public:
    void add(BrowserProblem p) { BrowserProblems::note(m_problem, p); }
    void add(const BrowserFiles::Removal &r)
    {
        if (!r.complete)
            add(r.problem == BrowserProblem::None ? BrowserProblem::Failed : r.problem);
    }
    BrowserProblem result() const { return m_problem; }

private:
    BrowserProblem m_problem = BrowserProblem::None;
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

// Names found inside one folder of a profile. Measured and removed as what
// they are: a link among them is only a link.
struct Inside {
    QString folder;
    QStringList names;
    BrowserProblem problem = BrowserProblem::None; // the folder could not be listed
};

Inside entriesContaining(const QString &folder, const QString &part, Qt::CaseSensitivity cs)
{
    const BrowserFiles::Listing listing = BrowserFiles::entries(folder);
    Inside found{folder, {}, listing.problem};
    for (const QString &n : listing.names) {
        if (part.isEmpty() || n.contains(part, cs))
            found.names << n;
    }
    return found;
}

void measureInside(Tally &t, const Inside &in)
{
    t.problem(in.problem);
    t.add(BrowserFiles::bytesIn(in.folder, in.names));
}

void removeInside(Steps &s, const Inside &in)
{
    s.add(in.problem);
    s.add(BrowserFiles::removeIn(in.folder, in.names));
}

// Places the catalogue names: a link there points out of the browser's data
// and is reported, never followed.
void measureRoots(Tally &t, const QStringList &list)
{
    for (const QString &p : list)
        t.add(BrowserFiles::bytesOf(p));
}

BrowserProblem removeRoots(const QStringList &list)
{
    Steps s;
    for (const QString &p : list)
        s.add(BrowserFiles::remove(p));
    return s.result();
}

// A database with its journal and log, as names in its folder: removing only
// the main file would leave the rows readable in the others.
Inside withCompanions(const QString &db)
{
    const QFileInfo info(db);
    const QString name = info.fileName();
    return {info.path(), {name, name + QStringLiteral("-journal"), name + QStringLiteral("-wal"), name + QStringLiteral("-shm")}};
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
            measureInside(t, entriesContaining(folder, kSession, Qt::CaseSensitive));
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
    measureRoots(t, ps);
    return t.result();
}

BrowserProblem cleanChromiumHistory(const QString &history)
{
    Steps steps;
    steps.add(BrowserDatabase::clean(history, [](BrowserDatabase::Session &s) { s.clearTablesExcept(kHistoryKept); }));
    const QString folder = QFileInfo(history).path();
    for (const QString &name : kHistoryCompanions) {
        steps.add(BrowserDatabase::clean(folder + QLatin1Char('/') + name, [](BrowserDatabase::Session &s) {
            s.clearTablesExcept({QStringLiteral("meta")});
        }));
    }
    steps.add(BrowserFiles::removeIn(folder, {QStringLiteral("Visited Links")}));
    return steps.result();
}

BrowserProblem cleanChromium(const BrowerObj &c, const BrowserPlaces &places)
{
    const QStringList ps = paths(c, places);
    const bool opera = c.kind == BrowserKind::Opera;
    Steps steps;
    if (c.name == kSession) {
        for (const QString &folder : ps)
            removeInside(steps, entriesContaining(folder, kSession, Qt::CaseSensitive));
    } else if (c.name == kPasswords) {
        const QStringList tables = passwordTables(c.kind);
        for (const QString &db : ps) {
            steps.add(BrowserDatabase::clean(db, [&tables](BrowserDatabase::Session &s) {
                for (const QString &t : tables)
                    s.deleteRows(t);
                // Rows that only describe a removed login.
                s.deleteRows(QStringLiteral("insecure_credentials"));
                s.deleteRows(QStringLiteral("password_notes"));
            }));
        }
    } else if (c.name == kDownloads) {
        for (const QString &db : ps) {
            steps.add(BrowserDatabase::clean(db, [](BrowserDatabase::Session &s) {
                s.deleteRows(QStringLiteral("downloads"));
                s.deleteRows(QStringLiteral("downloads_url_chains"));
                s.deleteRows(QStringLiteral("downloads_slices"));
            }));
        }
    } else if (c.name == kHistory) {
        for (const QString &db : ps)
            steps.add(cleanChromiumHistory(db));
    } else if (c.name == kCookies && !opera) {
        for (const QString &db : ps)
            steps.add(BrowserDatabase::clean(db, [](BrowserDatabase::Session &s) { s.deleteRows(QStringLiteral("cookies")); }));
    } else if (c.name == kCookies) {
        for (const QString &db : ps)
            removeInside(steps, withCompanions(db));
    } else if (!opera || c.name == kCaches) {
        steps.add(removeRoots(ps));
    }
    return steps.result();
}

// ---- Firefox ----

// problem: a profiles folder that is there but cannot be read, so its
// profiles are not known.
QStringList firefoxProfiles(const BrowerObj &c, const BrowserPlaces &places, BrowserProblem *problem = nullptr)
{
    QStringList found;
    for (const QString &folder : paths(c, places)) {
        if (problem)
            BrowserProblems::note(*problem, BrowserFiles::entries(folder).problem);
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

// The profile's own cache entries, and everything in its folder under the
// cache home. That folder itself is not removed; when it is a link it is
// reported and left with what it points to.
QList<Inside> firefoxCaches(const QString &profile, const BrowserPlaces &places)
{
    QList<Inside> list{entriesContaining(profile, QStringLiteral("cache"), Qt::CaseInsensitive)};
    const QString cacheFolder = firefoxCacheFolder(profile, places);
    if (!cacheFolder.isEmpty())
        list << entriesContaining(cacheFolder, QString(), Qt::CaseSensitive);
    return list;
}

Inside firefoxSession(const QString &profile)
{
    Inside in = entriesContaining(profile, QStringLiteral("sessionstore"), Qt::CaseSensitive);
    in.names.erase(std::remove_if(in.names.begin(), in.names.end(),
                                  [](const QString &n) { return !n.startsWith(QLatin1String("sessionstore")); }),
                   in.names.end());
    return in;
}

// Newer Firefox keeps saved logins in a database instead of logins.json.
const QString kLoginsDb = QStringLiteral("logins.db");
const QStringList kLoginFiles = {QStringLiteral("logins.json"), QStringLiteral("logins-backup.json")};

BrowserDatabase::Count savedLogins(const QString &profile)
{
    BrowserDatabase::Count c;
    // Firefox keeps a few kilobytes per login; far more is not its file.
    const BrowserFiles::Contents f = BrowserFiles::read(profile + QStringLiteral("/logins.json"), 64 * 1024 * 1024);
    c.problem = f.problem;
    if (!f.exists || !c.ok())
        return c;
    const QJsonDocument doc = QJsonDocument::fromJson(f.bytes);
    if (!doc.isObject()) {
        c.problem = BrowserProblem::Damaged;
        return c;
    }
    c.rows = doc.object().value(QStringLiteral("logins")).toArray().size();
    return c;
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

BrowserProblem cleanFirefoxHistory(const QString &profile)
{
    const QString places = profile + QStringLiteral("/places.sqlite");
    Steps steps;
    steps.add(BrowserDatabase::clean(places, [](BrowserDatabase::Session &s) {
        s.deleteRows(QStringLiteral("moz_historyvisits"));
        s.deleteRows(QStringLiteral("moz_inputhistory"));
        s.deleteRows(QStringLiteral("moz_places_metadata"));
        s.deleteRows(QStringLiteral("moz_places_metadata_search_queries"));
        s.deleteRows(QStringLiteral("moz_previews_tombstones"));
        dropUnusedPlaces(s);
        // Bookmarked addresses stay, without their visits.
        if (s.tableExists(QStringLiteral("moz_places")))
            s.exec(QStringLiteral("update moz_places set visit_count = 0, last_visit_date = null"));
    }));
    // The icons database names every page it has an icon for.
    const QString favicons = profile + QStringLiteral("/favicons.sqlite");
    if (QFileInfo::exists(favicons) && QFileInfo::exists(places)) {
        steps.add(BrowserDatabase::clean(favicons, [&places](BrowserDatabase::Session &s) {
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
             }, places));
    }
    return steps.result();
}

BrowserMeasure measureFirefox(const BrowerObj &c, const BrowserPlaces &places)
{
    BrowserProblem unlisted = BrowserProblem::None;
    const QStringList profiles = firefoxProfiles(c, places, &unlisted);
    if (c.name == kCaches || c.name == kCookies || c.name == kSession) {
        Tally t(Unit::Bytes);
        t.problem(unlisted);
        for (const QString &p : profiles) {
            if (c.name == kCaches) {
                for (const Inside &in : firefoxCaches(p, places))
                    measureInside(t, in);
            } else if (c.name == kCookies) {
                measureInside(t, withCompanions(p + QStringLiteral("/cookies.sqlite")));
            } else {
                measureInside(t, firefoxSession(p));
            }
        }
        return t.result();
    }
    if (c.name != kHistory && c.name != kDownloads && c.name != kPasswords)
        return none();
    Tally t(Unit::Items);
    t.problem(unlisted);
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

BrowserProblem cleanFirefox(const BrowerObj &c, const BrowserPlaces &places)
{
    Steps steps;
    BrowserProblem unlisted = BrowserProblem::None;
    const QStringList profiles = firefoxProfiles(c, places, &unlisted);
    steps.add(unlisted);
    for (const QString &p : profiles) {
        const QString db = p + QStringLiteral("/places.sqlite");
        if (c.name == kCaches) {
            for (const Inside &in : firefoxCaches(p, places))
                removeInside(steps, in);
        } else if (c.name == kCookies) {
            removeInside(steps, withCompanions(p + QStringLiteral("/cookies.sqlite")));
        } else if (c.name == kSession) {
            removeInside(steps, firefoxSession(p));
        } else if (c.name == kHistory) {
            steps.add(cleanFirefoxHistory(p));
        } else if (c.name == kDownloads) {
            steps.add(BrowserDatabase::clean(db, [](BrowserDatabase::Session &s) {
                s.deleteRows(QStringLiteral("moz_annos"));
                s.deleteRows(QStringLiteral("moz_historyvisits"), kDownloadVisit);
                dropUnusedPlaces(s);
            }));
        } else if (c.name == kPasswords) {
            steps.add(BrowserDatabase::clean(db, [](BrowserDatabase::Session &s) {
                s.deleteRows(QStringLiteral("moz_keywords"));
            }));
            // The synced copies count as saved logins too: a login only in
            // the mirror is still offered.
            steps.add(BrowserDatabase::clean(p + QStringLiteral("/") + kLoginsDb, [](BrowserDatabase::Session &s) {
                s.deleteRows(QStringLiteral("loginsL"));
                s.deleteRows(QStringLiteral("loginsM"));
                s.deleteRows(QStringLiteral("loginsSyncMeta"));
            }));
            steps.add(BrowserFiles::removeIn(p, kLoginFiles));
        }
    }
    return steps.result();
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
            measureRoots(t, safariCaches(p));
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
        for (const char *folder : {"Safari/LocalStorage/", "WebKit/LocalStorage/"}) {
            const BrowserFiles::Listing l = BrowserFiles::entries(safariFile(QString::fromLatin1(folder), places));
            t.add(qint64(l.names.size()));
            t.problem(l.problem);
        }
        return t.result();
    }
    Tally t(Unit::Bytes);
    measureRoots(t, ps);
    return t.result();
}

BrowserProblem cleanSafari(const BrowerObj &c, const BrowserPlaces &places)
{
    const QStringList ps = paths(c, places);
    Steps steps;
    if (c.name == kCaches) {
        for (const QString &p : ps)
            steps.add(removeRoots(safariCaches(p)));
    } else if (c.name == kHistory) {
        for (const QString &p : ps) {
            steps.add(BrowserDatabase::clean(p, [](BrowserDatabase::Session &s) {
                s.deleteRows(QStringLiteral("history_items"));
                s.deleteRows(QStringLiteral("history_visits"));
            }));
        }
        steps.add(BrowserFiles::remove(safariFile(QStringLiteral("Safari/RecentlyClosedTabs.plist"), places)));
    } else if (c.name == kSafariDownloads) {
        steps.add(BrowserFiles::remove(safariFile(QStringLiteral("Safari/Downloads.plist"), places)));
    } else if (c.name == kCookies) {
        steps.add(removeRoots({safariFile(QStringLiteral("Safari/LocalStorage"), places),
                               safariFile(QStringLiteral("WebKit/LocalStorage"), places)}));
    } else {
        steps.add(removeRoots(ps));
    }
    return steps.result();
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

BrowserProblem clean(const BrowerObj &category, const BrowserPlaces &places)
{
    switch (BrowserKinds::ruleFamily(category.kind)) {
    case BrowserKind::GoogleChrome:
    case BrowserKind::Opera: return cleanChromium(category, places);
    case BrowserKind::Firefox: return cleanFirefox(category, places);
    case BrowserKind::Safari: return cleanSafari(category, places);
    case BrowserKind::Chromium: break;
    }
    return BrowserProblem::Failed;
}

} // namespace BrowserRules
