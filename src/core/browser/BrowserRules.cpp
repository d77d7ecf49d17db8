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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BrowserRules {

namespace {

using platform::BrowserPlaces;
using Unit = BrowserMeasure::Unit;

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

QStringList paths(const BrowserNode &c, const BrowserPlaces &places)
{
    return BrowserCatalogue::fillAll(c.pathTemplates, places);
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
    return {info.path(),
            {name, name + QStringLiteral("-journal"), name + QStringLiteral("-wal"), name + QStringLiteral("-shm")}};
}

// ---- The macOS layout: categories with the catalogue's own paths ----

// Tables of History that hold visited addresses, titles or search terms; only
// the download tables (their own category) and the schema's meta table stay.
const QStringList kHistoryKept = {QStringLiteral("meta"), QStringLiteral("downloads"),
                                  QStringLiteral("downloads_url_chains"), QStringLiteral("downloads_slices")};
// Databases beside History that copy visited addresses.
const QStringList kHistoryCompanions = {QStringLiteral("Top Sites"), QStringLiteral("Shortcuts"),
                                        QStringLiteral("Network Action Predictor"), QStringLiteral("Favicons")};

// Search terms and bookmark keywords are not login data: the logins category
// leaves them.
QStringList passwordTables()
{
    return {QStringLiteral("logins"), QStringLiteral("stats")};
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

BrowserMeasure measureChromium(const BrowserNode &c, const BrowserPlaces &places)
{
    const QStringList ps = paths(c, places);
    const bool opera = c.key == QLatin1String("Opera");
    if (c.category == BrowserCategory::Session) {
        Tally t(Unit::Bytes);
        for (const QString &folder : ps)
            measureInside(t, entriesContaining(folder, kSession, Qt::CaseSensitive));
        return t.result();
    }
    if (c.category == BrowserCategory::Passwords)
        return countIn(ps, passwordTables());
    if (c.category == BrowserCategory::Downloads)
        return countIn(ps, {QStringLiteral("downloads")});
    if (c.category == BrowserCategory::History)
        return countIn(ps, {QStringLiteral("urls")});
    if (c.category == BrowserCategory::Cookies && !opera)
        return countIn(ps, {QStringLiteral("cookies")});
    if (opera && c.category != BrowserCategory::Cookies && c.category != BrowserCategory::Caches)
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

BrowserProblem cleanChromium(const BrowserNode &c, const BrowserPlaces &places)
{
    const QStringList ps = paths(c, places);
    const bool opera = c.key == QLatin1String("Opera");
    Steps steps;
    if (c.category == BrowserCategory::Session) {
        for (const QString &folder : ps)
            removeInside(steps, entriesContaining(folder, kSession, Qt::CaseSensitive));
    } else if (c.category == BrowserCategory::Passwords) {
        const QStringList tables = passwordTables();
        for (const QString &db : ps) {
            steps.add(BrowserDatabase::clean(db, [&tables](BrowserDatabase::Session &s) {
                for (const QString &t : tables)
                    s.deleteRows(t);
                // Rows that only describe a removed login.
                s.deleteRows(QStringLiteral("insecure_credentials"));
                s.deleteRows(QStringLiteral("password_notes"));
            }));
        }
    } else if (c.category == BrowserCategory::Downloads) {
        for (const QString &db : ps) {
            steps.add(BrowserDatabase::clean(db, [](BrowserDatabase::Session &s) {
                s.deleteRows(QStringLiteral("downloads"));
                s.deleteRows(QStringLiteral("downloads_url_chains"));
                s.deleteRows(QStringLiteral("downloads_slices"));
            }));
        }
    } else if (c.category == BrowserCategory::History) {
        for (const QString &db : ps)
            steps.add(cleanChromiumHistory(db));
    } else if (c.category == BrowserCategory::Cookies && !opera) {
        for (const QString &db : ps)
            steps.add(BrowserDatabase::clean(
                db, [](BrowserDatabase::Session &s) { s.deleteRows(QStringLiteral("cookies")); }));
    } else if (c.category == BrowserCategory::Cookies) {
        for (const QString &db : ps)
            removeInside(steps, withCompanions(db));
    } else if (!opera || c.category == BrowserCategory::Caches) {
        steps.add(removeRoots(ps));
    }
    return steps.result();
}

// ---- Firefox ----

// problem: a profiles folder that is there but cannot be read, so its
// profiles are not known.
QStringList firefoxProfiles(const BrowserNode &c, const BrowserPlaces &places, BrowserProblem *problem = nullptr)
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

// The length of one array of a JSON file, read without following a link.
BrowserDatabase::Count jsonArraySize(const QString &path, const QString &key)
{
    BrowserDatabase::Count c;
    // A few kilobytes per entry; far more is not the browser's file.
    const BrowserFiles::Contents f = BrowserFiles::read(path, 64 * 1024 * 1024);
    c.problem = f.problem;
    if (!f.exists || !c.ok())
        return c;
    const QJsonDocument doc = QJsonDocument::fromJson(f.bytes);
    if (!doc.isObject()) {
        c.problem = BrowserProblem::Damaged;
        return c;
    }
    c.rows = doc.object().value(key).toArray().size();
    return c;
}

BrowserDatabase::Count savedLogins(const QString &profile)
{
    return jsonArraySize(profile + QStringLiteral("/logins.json"), QStringLiteral("logins"));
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
        steps.add(BrowserDatabase::clean(
            favicons,
            [&places](BrowserDatabase::Session &s) {
                if (!s.tableExists(QStringLiteral("moz_pages_w_icons")))
                    return;
                s.deleteRows(
                    QStringLiteral("moz_pages_w_icons"),
                    QStringLiteral("page_url not in (select url from other.moz_places where url is not null)"));
                s.deleteRows(QStringLiteral("moz_icons_to_pages"),
                             QStringLiteral("page_id not in (select id from moz_pages_w_icons)"));
                // An icon's address names the site it came from. Icons no page
                // uses any more go too, but for a site's root icon, which
                // Firefox finds through the site and not through a page: it
                // stays while an address that stays (a bookmark) is on that site.
                s.deleteRows(
                    QStringLiteral("moz_icons"),
                    QStringLiteral("id not in (select icon_id from moz_icons_to_pages where icon_id is not null)"
                                   " and icon_url not in (select prefix || host || '/favicon.ico'"
                                   " from other.moz_origins where prefix is not null and host is not null)"));
            },
            places));
    }
    return steps.result();
}

BrowserProblem cleanFirefoxDownloads(const QString &places)
{
    return BrowserDatabase::clean(places, [](BrowserDatabase::Session &s) {
        s.deleteRows(QStringLiteral("moz_annos"));
        s.deleteRows(QStringLiteral("moz_historyvisits"), kDownloadVisit);
        dropUnusedPlaces(s);
    });
}

BrowserMeasure measureFirefox(const BrowserNode &c, const BrowserPlaces &places)
{
    BrowserProblem unlisted = BrowserProblem::None;
    const QStringList profiles = firefoxProfiles(c, places, &unlisted);
    if (c.category == BrowserCategory::Caches || c.category == BrowserCategory::Cookies
        || c.category == BrowserCategory::Session) {
        Tally t(Unit::Bytes);
        t.problem(unlisted);
        for (const QString &p : profiles) {
            if (c.category == BrowserCategory::Caches) {
                for (const Inside &in : firefoxCaches(p, places))
                    measureInside(t, in);
            } else if (c.category == BrowserCategory::Cookies) {
                measureInside(t, withCompanions(p + QStringLiteral("/cookies.sqlite")));
            } else {
                measureInside(t, firefoxSession(p));
            }
        }
        return t.result();
    }
    if (c.category != BrowserCategory::History && c.category != BrowserCategory::Downloads
        && c.category != BrowserCategory::Passwords)
        return none();
    Tally t(Unit::Items);
    t.problem(unlisted);
    for (const QString &p : profiles) {
        const QString db = p + QStringLiteral("/places.sqlite");
        if (c.category == BrowserCategory::History) {
            t.add(BrowserDatabase::count(db, QStringLiteral("moz_historyvisits")));
        } else if (c.category == BrowserCategory::Downloads) {
            t.add(BrowserDatabase::count(db, QStringLiteral("moz_annos")));
            t.add(BrowserDatabase::count(db, QStringLiteral("moz_historyvisits"), kDownloadVisit));
        } else {
            t.add(savedLogins(p));
            const QString logins = p + QStringLiteral("/") + kLoginsDb;
            t.add(BrowserDatabase::count(logins, QStringLiteral("loginsL"), QStringLiteral("is_deleted = 0")));
            t.add(BrowserDatabase::count(
                logins, QStringLiteral("loginsM"),
                QStringLiteral("guid not in (select guid from loginsL where guid is not null)")));
        }
    }
    return t.result();
}

BrowserProblem cleanFirefox(const BrowserNode &c, const BrowserPlaces &places)
{
    Steps steps;
    BrowserProblem unlisted = BrowserProblem::None;
    const QStringList profiles = firefoxProfiles(c, places, &unlisted);
    steps.add(unlisted);
    for (const QString &p : profiles) {
        const QString db = p + QStringLiteral("/places.sqlite");
        if (c.category == BrowserCategory::Caches) {
            for (const Inside &in : firefoxCaches(p, places))
                removeInside(steps, in);
        } else if (c.category == BrowserCategory::Cookies) {
            removeInside(steps, withCompanions(p + QStringLiteral("/cookies.sqlite")));
        } else if (c.category == BrowserCategory::Session) {
            removeInside(steps, firefoxSession(p));
        } else if (c.category == BrowserCategory::History) {
            steps.add(cleanFirefoxHistory(p));
        } else if (c.category == BrowserCategory::Downloads) {
            steps.add(cleanFirefoxDownloads(db));
        } else if (c.category == BrowserCategory::Passwords) {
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

BrowserMeasure measureSafari(const BrowserNode &c, const BrowserPlaces &places)
{
    const QStringList ps = paths(c, places);
    const QString first = ps.value(0);
    if (c.category == BrowserCategory::Caches) {
        Tally t(Unit::Bytes);
        for (const QString &p : ps)
            measureRoots(t, safariCaches(p));
        return t.result();
    }
    if (c.category == BrowserCategory::History) {
        Tally t(Unit::Items);
        for (const QString &p : ps)
            t.add(BrowserDatabase::count(p, QStringLiteral("history_visits")));
        if (BrowserFiles::exists(safariFile(QStringLiteral("Safari/RecentlyClosedTabs.plist"), places)))
            t.add(1);
        return t.result();
    }
    if (c.category == BrowserCategory::Downloads) {
        Tally t(Unit::Items);
        QFile f(safariFile(QStringLiteral("Safari/Downloads.plist"), places));
        if (f.exists()) {
            const std::optional<QVariantMap> d = Plist::readDictionary(f.fileName());
            t.add(d ? std::optional<qint64>(d->value(QStringLiteral("DownloadHistory")).toList().size())
                    : std::nullopt);
        }
        return t.result();
    }
    if (c.category == BrowserCategory::Cookies) {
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

BrowserProblem cleanSafari(const BrowserNode &c, const BrowserPlaces &places)
{
    const QStringList ps = paths(c, places);
    Steps steps;
    if (c.category == BrowserCategory::Caches) {
        for (const QString &p : ps)
            steps.add(removeRoots(safariCaches(p)));
    } else if (c.category == BrowserCategory::History) {
        for (const QString &p : ps) {
            steps.add(BrowserDatabase::clean(p, [](BrowserDatabase::Session &s) {
                s.deleteRows(QStringLiteral("history_items"));
                s.deleteRows(QStringLiteral("history_visits"));
            }));
        }
        steps.add(BrowserFiles::remove(safariFile(QStringLiteral("Safari/RecentlyClosedTabs.plist"), places)));
    } else if (c.category == BrowserCategory::Downloads) {
        steps.add(BrowserFiles::remove(safariFile(QStringLiteral("Safari/Downloads.plist"), places)));
    } else if (c.category == BrowserCategory::Cookies) {
        steps.add(removeRoots({safariFile(QStringLiteral("Safari/LocalStorage"), places),
                               safariFile(QStringLiteral("WebKit/LocalStorage"), places)}));
    } else {
        steps.add(removeRoots(ps));
    }
    return steps.result();
}

// ---- The Linux layout: one record per category of each family ----

using What = Step::What;
using Root = Step::Root;

Step removeStep(const QString &path, Root root = Root::Profile)
{
    Step s;
    s.what = What::Remove;
    s.root = root;
    s.path = path;
    return s;
}

Step removeDatabase(const QString &path)
{
    Step s = removeStep(path);
    s.database = true;
    return s;
}

// The entries of a folder but those whose names start with kept.
Step entriesBut(const QString &folder, const QString &kept, Root root = Root::Profile)
{
    Step s;
    s.what = What::RemoveAllBut;
    s.root = root;
    s.path = folder;
    s.match = kept;
    return s;
}

// The entries of the profile folder whose names hold part.
Step entriesContainingStep(const QString &part)
{
    Step s;
    s.what = What::RemoveContaining;
    s.match = part;
    return s;
}

Step tableStep(What what, const QString &db, const QStringList &tables, const QList<QPair<QString, QString>> &counted)
{
    Step s;
    s.what = what;
    s.path = db;
    s.tables = tables;
    s.counted = counted;
    return s;
}

Step deleteRows(const QString &db, const QStringList &tables, const QList<QPair<QString, QString>> &counted)
{
    return tableStep(What::DeleteRows, db, tables, counted);
}

Step clearTablesExcept(const QString &db, const QStringList &kept, const QList<QPair<QString, QString>> &counted)
{
    return tableStep(What::ClearTablesExcept, db, kept, counted);
}

QPair<QString, QString> all(const QString &table)
{
    return qMakePair(table, QString());
}

QList<Rule> chromiumRules()
{
    QList<Rule> list;
    {
        Rule r{BrowserCategory::History, Unit::Items, {}};
        r.steps << clearTablesExcept(QStringLiteral("History"), kHistoryKept,
                                     {all(QStringLiteral("urls")), all(QStringLiteral("keyword_search_terms"))});
        r.steps << clearTablesExcept(QStringLiteral("Top Sites"), {QStringLiteral("meta")},
                                     {all(QStringLiteral("top_sites"))});
        r.steps << clearTablesExcept(QStringLiteral("Shortcuts"), {QStringLiteral("meta")},
                                     {all(QStringLiteral("omni_box_shortcuts"))});
        r.steps << clearTablesExcept(QStringLiteral("Network Action Predictor"), {QStringLiteral("meta")},
                                     {all(QStringLiteral("network_action_predictor"))});
        r.steps << clearTablesExcept(QStringLiteral("Favicons"), {QStringLiteral("meta")},
                                     {all(QStringLiteral("icon_mapping"))});
        // Files that list the sites visited or the tabs that were open.
        for (const char *name : {"Visited Links", "Sessions", "Current Session", "Current Tabs", "Last Session",
                                 "Last Tabs", "segmentation_platform", "shared_proto_db", "History Provider Cache",
                                 "Network/Network Persistent State", "Network Persistent State"})
            r.steps << removeStep(QString::fromLatin1(name));
        for (const char *name : {"DIPS", "Network/Reporting and NEL", "Reporting and NEL"})
            r.steps << removeDatabase(QString::fromLatin1(name));
        // Chromium keeps one more list of the pages visited beside the profiles, for all of them.
        r.steps << removeStep(QStringLiteral("segmentation_platform"), Root::UserData);
        // Preferences keeps, beside the settings, a dictionary per site of how
        // much and when each was used.
        Step prefs;
        prefs.what = What::JsonEntries;
        prefs.path = QStringLiteral("Preferences");
        for (const char *key : {"site_engagement",
                                "media_engagement",
                                "app_banner",
                                "client_hints",
                                "cookie_controls_metadata",
                                "formfill_metadata",
                                "important_site_info",
                                "https_enforced",
                                "http_allowed",
                                "intent_picker_auto_display",
                                "accessibility_events",
                                "durable_storage",
                                "notification_interactions",
                                "permission_autoblocking_data",
                                "ssl_cert_decisions",
                                "third_party_storage_partitioning",
                                "top_level_storage_access",
                                "storage_access",
                                "fedcm_idp_signin",
                                "get_display_media_set_select_all_screens",
                                "unused_site_permissions",
                                "abusive_notification_permissions",
                                "revoked_unused_site_permissions"})
            prefs.tables << QStringLiteral("profile.content_settings.exceptions.") + QString::fromLatin1(key);
        r.steps << prefs;
        list << r;
    }
    {
        Rule r{BrowserCategory::Caches, Unit::Bytes, {}};
        for (const char *name : {"Cache", "Code Cache", "Media Cache"})
            r.steps << removeStep(QString::fromLatin1(name), Root::Cache);
        for (const char *name : {"Cache", "Code Cache", "GPUCache", "DawnGraphiteCache", "DawnWebGPUCache",
                                 "GrShaderCache", "ShaderCache"})
            r.steps << removeStep(QString::fromLatin1(name));
        list << r;
    }
    {
        Rule r{BrowserCategory::SiteData, Unit::Bytes, {}};
        // Extensions keep their own databases here too; they stay with the extension.
        r.steps << entriesBut(QStringLiteral("IndexedDB"), QStringLiteral("chrome-extension_"));
        for (const char *name :
             {"Local Storage", "Session Storage", "Service Worker", "WebStorage", "File System", "databases",
              "blob_storage", "SharedStorage", "Shared Dictionary", "BrowsingTopicsSiteData", "BrowsingTopicsState",
              "Trust Tokens", "InterestGroups", "PrivateAggregation", "Conversions", "AggregationService",
              "Network/Trust Tokens", "Network/SharedDictionary"})
            r.steps << removeStep(QString::fromLatin1(name));
        list << r;
    }
    list << Rule{
        BrowserCategory::Cookies,
        Unit::Items,
        {deleteRows(QStringLiteral("Network/Cookies"), {QStringLiteral("cookies")}, {all(QStringLiteral("cookies"))}),
         deleteRows(QStringLiteral("Cookies"), {QStringLiteral("cookies")}, {all(QStringLiteral("cookies"))})}};
    list << Rule{BrowserCategory::Downloads,
                 Unit::Items,
                 {deleteRows(QStringLiteral("History"),
                             {QStringLiteral("downloads"), QStringLiteral("downloads_url_chains"),
                              QStringLiteral("downloads_slices")},
                             {all(QStringLiteral("downloads"))})}};
    {
        // stats names the user and the site of every login the browser saw.
        const QStringList tables = {QStringLiteral("logins"), QStringLiteral("stats"),
                                    QStringLiteral("insecure_credentials"), QStringLiteral("password_notes")};
        const QList<QPair<QString, QString>> counted = {all(QStringLiteral("logins")), all(QStringLiteral("stats"))};
        list << Rule{BrowserCategory::Passwords,
                     Unit::Items,
                     {deleteRows(QStringLiteral("Login Data"), tables, counted),
                      deleteRows(QStringLiteral("Login Data For Account"), tables, counted)}};
    }
    // What was typed into forms (autocomplete, autofill before it) and the
    // addresses saved for filling them in. Payment cards, IBANs and the
    // documents kept for filling (autofill_ai_*: passports, vehicles) are not
    // what the label names: they stay, as do the search engines (keywords).
    list << Rule{
        BrowserCategory::Autofill,
        Unit::Items,
        {deleteRows(QStringLiteral("Web Data"),
                    {QStringLiteral("autocomplete"), QStringLiteral("autofill"), QStringLiteral("autofill_profiles"),
                     QStringLiteral("autofill_profile_names"), QStringLiteral("autofill_profile_emails"),
                     QStringLiteral("autofill_profile_phones"), QStringLiteral("autofill_profile_addresses"),
                     QStringLiteral("addresses"), QStringLiteral("address_type_tokens"),
                     QStringLiteral("local_addresses"), QStringLiteral("local_addresses_type_tokens")},
                    {all(QStringLiteral("autocomplete")), all(QStringLiteral("autofill")),
                     all(QStringLiteral("autofill_profiles")), all(QStringLiteral("addresses")),
                     all(QStringLiteral("local_addresses"))})}};
    return list;
}

QList<Rule> firefoxRules()
{
    QList<Rule> list;
    {
        Rule r{BrowserCategory::History, Unit::Items, {}};
        Step places;
        places.what = What::FirefoxHistory;
        places.path = QStringLiteral("places.sqlite");
        places.counted = {all(QStringLiteral("moz_historyvisits"))};
        r.steps << places;
        r.steps << entriesContainingStep(QStringLiteral("sessionstore"));
        r.steps << removeDatabase(QStringLiteral("bounce-tracking-protection.sqlite"));
        list << r;
    }
    {
        Rule r{BrowserCategory::Caches, Unit::Bytes, {}};
        r.steps << entriesContainingStep(QStringLiteral("cache"));
        // The disk cache lives apart from the profile, under the cache home.
        r.steps << entriesBut(QString(), QString(), Root::Cache);
        list << r;
    }
    {
        Rule r{BrowserCategory::SiteData, Unit::Bytes, {}};
        // An extension's storage is the extension's, not a site's.
        r.steps << entriesBut(QStringLiteral("storage/default"), QStringLiteral("moz-extension"));
        r.steps << removeStep(QStringLiteral("serviceworker.txt"));
        // The storage manager's own database lists the sites that stored something.
        r.steps << removeDatabase(QStringLiteral("storage.sqlite"));
        r.steps << removeDatabase(QStringLiteral("webappsstore.sqlite"));
        r.steps << removeDatabase(QStringLiteral("storage/ls-archive.sqlite"));
        list << r;
    }
    {
        Rule r{BrowserCategory::Cookies, Unit::Bytes, {removeDatabase(QStringLiteral("cookies.sqlite"))}};
        list << r;
    }
    {
        Step downloads;
        downloads.what = What::FirefoxDownloads;
        downloads.path = QStringLiteral("places.sqlite");
        downloads.counted = {all(QStringLiteral("moz_annos")),
                             qMakePair(QStringLiteral("moz_historyvisits"), kDownloadVisit)};
        list << Rule{BrowserCategory::Downloads, Unit::Items, {downloads}};
    }
    {
        Rule r{BrowserCategory::Passwords, Unit::Items, {}};
        Step json = removeStep(QStringLiteral("logins.json"));
        json.jsonArray = QStringLiteral("logins");
        r.steps << json;
        Step backup = removeStep(QStringLiteral("logins-backup.json"));
        backup.counts = false;
        r.steps << backup;
        // Newer Firefox keeps logins in a database; a login only in the synced
        // mirror is still offered.
        r.steps << deleteRows(
            kLoginsDb, {QStringLiteral("loginsL"), QStringLiteral("loginsM"), QStringLiteral("loginsSyncMeta")},
            {qMakePair(QStringLiteral("loginsL"), QStringLiteral("is_deleted = 0")),
             qMakePair(QStringLiteral("loginsM"),
                       QStringLiteral("guid not in (select guid from loginsL where guid is not null)"))});
        list << r;
    }
    {
        Rule r{BrowserCategory::Autofill,
               Unit::Items,
               {deleteRows(QStringLiteral("formhistory.sqlite"),
                           {QStringLiteral("moz_formhistory"), QStringLiteral("moz_deleted_formhistory"),
                            QStringLiteral("moz_history_to_sources"), QStringLiteral("moz_sources")},
                           {all(QStringLiteral("moz_formhistory"))})}};
        // The addresses saved for filling in forms; the payment cards beside
        // them are not form data and stay.
        Step addresses;
        addresses.what = What::JsonEntries;
        addresses.path = QStringLiteral("autofill-profiles.json");
        addresses.tables = {QStringLiteral("addresses")};
        r.steps << addresses;
        list << r;
    }
    return list;
}

QString rootOf(const BrowserNode &browser, Root root)
{
    switch (root) {
    case Root::Profile: break;
    case Root::Cache: return browser.cachePath;
    case Root::UserData: return browser.rootPath;
    }
    return browser.profilePath;
}

QString placeOf(const BrowserNode &browser, const Step &s)
{
    const QString root = rootOf(browser, s.root);
    if (root.isEmpty())
        return QString();
    return s.path.isEmpty() ? root : root + QLatin1Char('/') + s.path;
}

// What a file step reaches, as names inside one folder: a link among them
// is measured and removed as the link it is.
Inside insideOf(const Step &s, const QString &place)
{
    switch (s.what) {
    case What::Remove: {
        if (s.database)
            return withCompanions(place);
        const QFileInfo info(place);
        return {info.path(), {info.fileName()}};
    }
    case What::RemoveContaining: return entriesContaining(place, s.match, Qt::CaseInsensitive);
    case What::RemoveAllBut: {
        Inside in = entriesContaining(place, QString(), Qt::CaseSensitive);
        if (!s.match.isEmpty()) {
            in.names.erase(std::remove_if(in.names.begin(), in.names.end(),
                                          [&s](const QString &n) { return n.startsWith(s.match); }),
                           in.names.end());
        }
        return in;
    }
    default: break;
    }
    return {};
}

// ---- Per-site entries of a JSON preferences file ----

constexpr qint64 MaxPreferencesBytes = 64 * 1024 * 1024;

struct Preferences {
    bool exists = false;
    QJsonObject root;
    BrowserProblem problem = BrowserProblem::None;
};

Preferences readPreferences(const QString &path)
{
    Preferences p;
    const BrowserFiles::Contents f = BrowserFiles::read(path, MaxPreferencesBytes);
    p.exists = f.exists;
    p.problem = f.problem;
    if (!f.exists || p.problem != BrowserProblem::None)
        return p;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        p.problem = BrowserProblem::Damaged;
    else
        p.root = doc.object();
    return p;
}

QJsonObject objectAt(const QJsonObject &root, const QStringList &keys)
{
    QJsonObject o = root;
    for (const QString &k : keys)
        o = o.value(k).toObject();
    return o;
}

// Entries of the dictionary or list at keys; 0 when there is none.
qint64 entriesAt(const QJsonObject &root, QStringList keys)
{
    const QString last = keys.takeLast();
    const QJsonValue v = objectAt(root, keys).value(last);
    return v.isObject() ? v.toObject().size() : (v.isArray() ? v.toArray().size() : 0);
}

// Empties the dictionary or list at keys, keeping every other value as it was.
bool emptyAt(QJsonObject &o, QStringList keys)
{
    if (keys.isEmpty())
        return false;
    const QString first = keys.takeFirst();
    if (keys.isEmpty()) {
        const QJsonValue v = o.value(first);
        if (v.isObject() && !v.toObject().isEmpty())
            o.insert(first, QJsonObject());
        else if (v.isArray() && !v.toArray().isEmpty())
            o.insert(first, QJsonArray());
        else
            return false;
        return true;
    }
    if (!o.value(first).isObject())
        return false;
    QJsonObject child = o.value(first).toObject();
    const bool changed = emptyAt(child, keys);
    if (changed)
        o.insert(first, child);
    return changed;
}

BrowserDatabase::Count countJsonEntries(const Step &s, const QString &path)
{
    const Preferences prefs = readPreferences(path);
    BrowserDatabase::Count c;
    c.problem = prefs.problem;
    for (const QString &dotted : s.tables)
        c.rows += entriesAt(prefs.root, dotted.split(QLatin1Char('.')));
    return c;
}

// The new text is written over the old one in place and padded with blanks
// (which JSON allows after the value) to the old length: no part of the old
// text is left behind in the file or in a freed block, as a copy written
// beside it and renamed over it would leave the whole old file.
BrowserProblem cleanJsonEntries(const Step &s, const QString &path)
{
    Preferences prefs = readPreferences(path);
    if (!prefs.exists || prefs.problem != BrowserProblem::None)
        return prefs.problem;
    bool changed = false;
    for (const QString &dotted : s.tables)
        changed = emptyAt(prefs.root, dotted.split(QLatin1Char('.'))) || changed;
    if (!changed)
        return BrowserProblem::None;
    QByteArray text = QJsonDocument(prefs.root).toJson(QJsonDocument::Compact);
    const QFileInfo info(path);
    BrowserProblem problem = BrowserProblem::None;
    const ScopedFd folder = BrowserFiles::openFolder(info.path(), &problem);
    if (!folder.valid())
        return problem == BrowserProblem::None ? BrowserProblem::Failed : problem;
    const ScopedFd fd(
        ::openat(folder.get(), QFile::encodeName(info.fileName()).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return BrowserProblems::fromErrno(errno);
    struct stat st {
    };
    // Written in place, a file other names also reach would change under
    // them too: such a file is left and reported.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return BrowserProblem::Failed;
    if (text.size() < st.st_size)
        text.append(QByteArray(st.st_size - text.size(), ' '));
    qint64 done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd.get(), text.constData() + done, size_t(text.size() - done), off_t(done));
        if (n <= 0)
            return BrowserProblems::fromErrno(errno);
        done += n;
    }
    // In a batch, its flush of the file system puts the new text on the disk.
    if (BrowserFiles::Batch *batch = BrowserFiles::Batch::current()) {
        batch->addWritten(fd.get());
        return BrowserProblem::None;
    }
    return ::fsync(fd.get()) == 0 ? BrowserProblem::None : BrowserProblems::fromErrno(errno);
}

BrowserMeasure measureLinux(const BrowserNode &c, const Rule &rule)
{
    const BrowserNode &browser = *c.browser;
    Tally t(rule.unit);
    for (const Step &s : rule.steps) {
        const QString place = placeOf(browser, s);
        if (place.isEmpty() || !s.counts)
            continue;
        switch (s.what) {
        case What::DeleteRows:
        case What::ClearTablesExcept:
        case What::FirefoxHistory:
        case What::FirefoxDownloads:
            for (const auto &[table, where] : s.counted)
                t.add(BrowserDatabase::count(place, table, where));
            break;
        case What::JsonEntries: t.add(countJsonEntries(s, place)); break;
        case What::Remove:
        case What::RemoveContaining:
        case What::RemoveAllBut:
            if (!s.jsonArray.isEmpty()) {
                t.add(jsonArraySize(place, s.jsonArray));
            } else if (rule.unit == Unit::Bytes && s.what == What::Remove && !s.database) {
                // A place the rule names: when it is a link it points out of
                // the browser's data, and is reported instead of measured.
                measureRoots(t, {place});
            } else if (rule.unit == Unit::Bytes) {
                measureInside(t, insideOf(s, place));
            } else {
                const Inside in = insideOf(s, place);
                t.problem(in.problem);
                for (const QString &n : in.names)
                    t.add(BrowserFiles::exists(in.folder + QLatin1Char('/') + n) ? 1 : 0);
            }
            break;
        }
    }
    return t.result();
}

BrowserProblem cleanStep(const BrowserNode &browser, const Step &s)
{
    const QString place = placeOf(browser, s);
    if (place.isEmpty())
        return BrowserProblem::None;
    switch (s.what) {
    case What::Remove:
    case What::RemoveContaining:
    case What::RemoveAllBut: {
        Steps steps;
        // A place the rule names is left when it is a link (and reported);
        // what is found inside a folder goes as what it is.
        if (s.what == What::Remove && !s.database)
            steps.add(BrowserFiles::remove(place));
        else
            removeInside(steps, insideOf(s, place));
        return steps.result();
    }
    case What::DeleteRows:
        return BrowserDatabase::clean(place, [&s](BrowserDatabase::Session &session) {
            for (const QString &table : s.tables)
                session.deleteRows(table, s.where);
        });
    case What::ClearTablesExcept:
        return BrowserDatabase::clean(place,
                                      [&s](BrowserDatabase::Session &session) { session.clearTablesExcept(s.tables); });
    case What::JsonEntries: return cleanJsonEntries(s, place);
    case What::FirefoxHistory: return cleanFirefoxHistory(browser.profilePath);
    case What::FirefoxDownloads: return cleanFirefoxDownloads(place);
    }
    return BrowserProblem::Failed;
}

bool isFileStep(const Step &s)
{
    return s.what == What::Remove || s.what == What::RemoveContaining || s.what == What::RemoveAllBut;
}

BrowserProblem cleanLinux(const BrowserNode &c, const Rule &rule)
{
    Steps steps;
    // The files of one folder go in one pass of the erase engine, which
    // flushes the file system once per pass rather than once per name.
    QList<Inside> folders;
    for (const Step &s : rule.steps) {
        if (!isFileStep(s)) {
            steps.add(cleanStep(*c.browser, s));
            continue;
        }
        const QString place = placeOf(*c.browser, s);
        if (place.isEmpty())
            continue;
        // A place the rule names that is a link points out of the browser's
        // data: it is reported and left, never gathered with the names
        // removed as what they are.
        if (s.what == What::Remove && !s.database && QFileInfo(place).isSymLink()) {
            steps.add(cleanStep(*c.browser, s));
            continue;
        }
        Inside in = insideOf(s, place);
        steps.add(in.problem);
        // A name that is not there costs the engine a pass for nothing.
        in.names.erase(
            std::remove_if(in.names.begin(), in.names.end(),
                           [&in](const QString &n) { return !BrowserFiles::exists(in.folder + QLatin1Char('/') + n); }),
            in.names.end());
        auto it = std::find_if(folders.begin(), folders.end(),
                               [&in](const Inside &f) { return f.folder == in.folder; });
        if (it == folders.end()) {
            folders << in;
        } else {
            for (const QString &n : in.names) {
                if (!it->names.contains(n))
                    it->names << n;
            }
        }
    }
    for (const Inside &in : folders) {
        if (!in.names.isEmpty())
            steps.add(BrowserFiles::removeIn(in.folder, in.names));
    }
    return steps.result();
}

} // namespace

const QList<Rule> &rules(BrowserFamily family)
{
    static const QList<Rule> chromium = chromiumRules();
    static const QList<Rule> firefox = firefoxRules();
    static const QList<Rule> none;
    switch (family) {
    case BrowserFamily::Chromium: return chromium;
    case BrowserFamily::Firefox: return firefox;
    case BrowserFamily::Safari: break;
    }
    return none;
}

const Rule *rule(BrowserFamily family, BrowserCategory category)
{
    for (const Rule &r : rules(family)) {
        if (r.category == category)
            return &r;
    }
    return nullptr;
}

BrowserMeasure measure(const BrowserNode &category, const BrowserPlaces &places)
{
    if (places.layout == BrowserPlaces::Layout::Linux) {
        const Rule *r = category.browser ? rule(category.family, category.category) : nullptr;
        return r ? measureLinux(category, *r) : none();
    }
    switch (category.family) {
    case BrowserFamily::Chromium: return measureChromium(category, places);
    case BrowserFamily::Firefox: return measureFirefox(category, places);
    case BrowserFamily::Safari: return measureSafari(category, places);
    }
    return none();
}

BrowserProblem clean(const BrowserNode &category, const BrowserPlaces &places)
{
    if (places.layout == BrowserPlaces::Layout::Linux) {
        const Rule *r = category.browser ? rule(category.family, category.category) : nullptr;
        return r ? cleanLinux(category, *r) : BrowserProblem::Failed;
    }
    switch (category.family) {
    case BrowserFamily::Chromium: return cleanChromium(category, places);
    case BrowserFamily::Firefox: return cleanFirefox(category, places);
    case BrowserFamily::Safari: return cleanSafari(category, places);
    }
    return BrowserProblem::Failed;
}

} // namespace BrowserRules
