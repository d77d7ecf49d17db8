#include "core/browser/BrowserRules.h"

#include "core/browser/BrowserDatabase.h"
#include "core/browser/BrowserFiles.h"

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

using Unit = BrowserMeasure::Unit;
using What = Step::What;
using Root = Step::Root;

// Sums what each place holds; one place that cannot be read makes the sum
// unreadable, with the first reason.
class Tally
{
public:
    explicit Tally(Unit unit) { m.unit = unit; }
    void shown(qint64 v) { m.value += v; }
    void traces(qint64 v) { m.traces += v; }
    void add(const BrowserDatabase::Count &c, bool isShown)
    {
        m.traces += c.rows;
        if (isShown)
            m.value += c.shown;
        problem(c.problem);
    }
    // Files: in a Bytes rule their bytes are the value.
    void add(const BrowserFiles::Size &s)
    {
        m.traces += s.files;
        if (m.unit == Unit::Bytes)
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

// A database with its journal and log, as names in its folder: removing only
// the main file would leave the rows readable in the others.
Inside withCompanions(const QString &db)
{
    const QFileInfo info(db);
    const QString name = info.fileName();
    return {info.path(),
            {name, name + QStringLiteral("-journal"), name + QStringLiteral("-wal"), name + QStringLiteral("-shm")}};
}

// Tables of History that hold visited addresses, titles or search terms; only
// the download tables (their own category) and the schema's meta table stay.
const QStringList kHistoryKept = {QStringLiteral("meta"), QStringLiteral("downloads"),
                                  QStringLiteral("downloads_url_chains"), QStringLiteral("downloads_slices")};

// Newer Firefox keeps saved logins in a database instead of logins.json.
const QString kLoginsDb = QStringLiteral("logins.db");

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
    c.shown = c.rows;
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
    if (BrowserFiles::exists(favicons) && BrowserFiles::exists(places)) {
        steps.add(BrowserDatabase::clean(
            favicons,
            [](BrowserDatabase::Session &s) {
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

// ---- One record per category of each family ----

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

Step tableStep(What what, const QString &db, const QStringList &tables, const QList<Counted> &counted)
{
    Step s;
    s.what = what;
    s.path = db;
    s.tables = tables;
    s.counted = counted;
    return s;
}

Step deleteRows(const QString &db, const QStringList &tables, const QList<Counted> &counted)
{
    return tableStep(What::DeleteRows, db, tables, counted);
}

Step clearTablesExcept(const QString &db, const QStringList &kept, const QList<Counted> &counted)
{
    return tableStep(What::ClearTablesExcept, db, kept, counted);
}

// Every row of a table: a trace, not what the category is counted by.
Counted all(const QString &table)
{
    return Counted{table, QString(), false, QString()};
}

// Every row of a table, each one of what the category is counted by.
Counted each(const QString &table, const QString &where = QString())
{
    return Counted{table, where, true, QString()};
}

// The rows of a table, counted by the distinct values of an expression.
Counted distinct(const QString &table, const QString &expression)
{
    return Counted{table, QString(), true, expression};
}

// A cookie's host is its site; a leading dot makes it the site's and its
// subdomains', still one site.
const QString kCookieSite = QStringLiteral("ltrim(%1, '.')");

QList<Rule> chromiumRules()
{
    QList<Rule> list;
    {
        Rule r{BrowserCategory::History, Unit::Visits, {}};
        r.steps << clearTablesExcept(
            QStringLiteral("History"), kHistoryKept,
            {each(QStringLiteral("visits")), all(QStringLiteral("urls")), all(QStringLiteral("keyword_search_terms"))});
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
    {
        const QList<Counted> cookies = {
            distinct(QStringLiteral("cookies"), kCookieSite.arg(QStringLiteral("host_key")))};
        list << Rule{BrowserCategory::Cookies,
                     Unit::Sites,
                     {deleteRows(QStringLiteral("Network/Cookies"), {QStringLiteral("cookies")}, cookies),
                      deleteRows(QStringLiteral("Cookies"), {QStringLiteral("cookies")}, cookies)}};
    }
    list << Rule{BrowserCategory::Downloads,
                 Unit::Downloads,
                 {deleteRows(QStringLiteral("History"),
                             {QStringLiteral("downloads"), QStringLiteral("downloads_url_chains"),
                              QStringLiteral("downloads_slices")},
                             {each(QStringLiteral("downloads"))})}};
    {
        // stats names the user and the site of every login the browser saw.
        const QStringList tables = {QStringLiteral("logins"), QStringLiteral("stats"),
                                    QStringLiteral("insecure_credentials"), QStringLiteral("password_notes")};
        const QList<Counted> counted = {each(QStringLiteral("logins")), all(QStringLiteral("stats"))};
        list << Rule{BrowserCategory::Passwords,
                     Unit::Logins,
                     {deleteRows(QStringLiteral("Login Data"), tables, counted),
                      deleteRows(QStringLiteral("Login Data For Account"), tables, counted)}};
    }
    // What was typed into forms (autocomplete, autofill before it) and the
    // addresses saved for filling them in. Payment cards, IBANs and the
    // documents kept for filling (autofill_ai_*: passports, vehicles) are not
    // what the label names: they stay, as do the search engines (keywords).
    list << Rule{
        BrowserCategory::Autofill,
        Unit::Entries,
        {deleteRows(QStringLiteral("Web Data"),
                    {QStringLiteral("autocomplete"), QStringLiteral("autofill"), QStringLiteral("autofill_profiles"),
                     QStringLiteral("autofill_profile_names"), QStringLiteral("autofill_profile_emails"),
                     QStringLiteral("autofill_profile_phones"), QStringLiteral("autofill_profile_addresses"),
                     QStringLiteral("addresses"), QStringLiteral("address_type_tokens"),
                     QStringLiteral("local_addresses"), QStringLiteral("local_addresses_type_tokens")},
                    {each(QStringLiteral("autocomplete")), each(QStringLiteral("autofill")),
                     each(QStringLiteral("autofill_profiles")), each(QStringLiteral("addresses")),
                     each(QStringLiteral("local_addresses"))})}};
    return list;
}

QList<Rule> firefoxRules()
{
    QList<Rule> list;
    {
        Rule r{BrowserCategory::History, Unit::Visits, {}};
        Step places;
        places.what = What::FirefoxHistory;
        places.path = QStringLiteral("places.sqlite");
        places.counted = {each(QStringLiteral("moz_historyvisits"))};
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
        // The whole database goes: Firefox makes a new one.
        Step cookies = removeDatabase(QStringLiteral("cookies.sqlite"));
        cookies.counted = {distinct(QStringLiteral("moz_cookies"), kCookieSite.arg(QStringLiteral("host")))};
        list << Rule{BrowserCategory::Cookies, Unit::Sites, {cookies}};
    }
    {
        Step downloads;
        downloads.what = What::FirefoxDownloads;
        downloads.path = QStringLiteral("places.sqlite");
        downloads.counted = {each(QStringLiteral("moz_historyvisits"), kDownloadVisit),
                             all(QStringLiteral("moz_annos"))};
        list << Rule{BrowserCategory::Downloads, Unit::Downloads, {downloads}};
    }
    {
        Rule r{BrowserCategory::Passwords, Unit::Logins, {}};
        Step json = removeStep(QStringLiteral("logins.json"));
        json.jsonArray = QStringLiteral("logins");
        json.shown = true;
        r.steps << json;
        Step backup = removeStep(QStringLiteral("logins-backup.json"));
        backup.counts = false;
        r.steps << backup;
        // Newer Firefox keeps logins in a database; a login only in the synced
        // mirror is still offered.
        r.steps << deleteRows(kLoginsDb,
                              {QStringLiteral("loginsL"), QStringLiteral("loginsM"), QStringLiteral("loginsSyncMeta")},
                              {each(QStringLiteral("loginsL"), QStringLiteral("is_deleted = 0")),
                               each(QStringLiteral("loginsM"),
                                    QStringLiteral("guid not in (select guid from loginsL where guid is not null)"))});
        list << r;
    }
    {
        Rule r{BrowserCategory::Autofill,
               Unit::Entries,
               {deleteRows(QStringLiteral("formhistory.sqlite"),
                           {QStringLiteral("moz_formhistory"), QStringLiteral("moz_deleted_formhistory"),
                            QStringLiteral("moz_history_to_sources"), QStringLiteral("moz_sources")},
                           {each(QStringLiteral("moz_formhistory"))})}};
        // The addresses saved for filling in forms; the payment cards beside
        // them are not form data and stay.
        Step addresses;
        addresses.what = What::JsonEntries;
        addresses.path = QStringLiteral("autofill-profiles.json");
        addresses.tables = {QStringLiteral("addresses")};
        addresses.shown = true;
        r.steps << addresses;
        list << r;
    }
    return list;
}

Rule unfinishedRule()
{
    Rule r{BrowserCategory::Unfinished, Unit::Bytes, {}};
    for (Root root : {Root::Profile, Root::Cache}) {
        Step s;
        s.what = What::RemoveUnfinished;
        s.root = root;
        r.steps << s;
    }
    return r;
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
    case What::RemoveUnfinished: {
        const BrowserFiles::Listing l = BrowserFiles::unfinished(place);
        return {place, l.names, l.problem};
    }
    default: break;
    }
    return {};
}

bool isFileStep(const Step &s)
{
    return s.what == What::Remove || s.what == What::RemoveContaining || s.what == What::RemoveAllBut
           || s.what == What::RemoveUnfinished;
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
    c.shown = c.rows;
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
    const QByteArray name = QFile::encodeName(info.fileName());
    if (BrowserFiles::isMountPoint(folder.get(), name))
        return BrowserProblem::OtherFileSystem;
    const ScopedFd fd(::openat(folder.get(), name.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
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

// ---- Measuring and cleaning by the rule ----

// The folders a profile's data lies in, for BrowserFiles::Scope: nothing
// below them on another mount is entered, and what goes is gathered in each
// of the profile's own folders.
BrowserFiles::Scope scopeOf(const BrowserNode &browser)
{
    return BrowserFiles::Scope({browser.profilePath, browser.cachePath}, {browser.rootPath});
}

BrowserMeasure measureRule(const BrowserNode &c, const Rule &rule)
{
    const BrowserNode &browser = *c.browser;
    const BrowserFiles::Scope scope = scopeOf(browser);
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
            for (const Counted &k : s.counted)
                t.add(BrowserDatabase::count(place, k.table, k.where, k.distinct), k.shown);
            break;
        case What::JsonEntries: t.add(countJsonEntries(s, place), s.shown); break;
        case What::Remove:
        case What::RemoveContaining:
        case What::RemoveAllBut:
        case What::RemoveUnfinished:
            if (!s.jsonArray.isEmpty()) {
                t.add(jsonArraySize(place, s.jsonArray), s.shown);
            } else if (s.what == What::Remove && !s.database) {
                // A place the rule names: when it is a link it points out of
                // the browser's data, and is reported instead of measured.
                t.add(BrowserFiles::bytesOf(place));
            } else {
                const Inside in = insideOf(s, place);
                t.problem(in.problem);
                t.add(BrowserFiles::bytesIn(in.folder, in.names));
            }
            // A database removed whole holds the rows it is counted by.
            if (s.database) {
                for (const Counted &k : s.counted)
                    t.add(BrowserDatabase::count(place, k.table, k.where, k.distinct), k.shown);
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
    case What::RemoveAllBut:
    case What::RemoveUnfinished: {
        Steps steps;
        // A place the rule names is left when it is a link (and reported);
        // what is found inside a folder goes as what it is.
        if (s.what == What::Remove && !s.database) {
            steps.add(BrowserFiles::remove(place));
        } else {
            const Inside in = insideOf(s, place);
            steps.add(in.problem);
            steps.add(BrowserFiles::removeIn(in.folder, in.names));
        }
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

BrowserProblem cleanRule(const BrowserNode &c, const Rule &rule)
{
    const BrowserFiles::Scope scope = scopeOf(*c.browser);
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
        const Inside in = insideOf(s, place);
        steps.add(in.problem);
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
    return family == BrowserFamily::Firefox ? firefox : chromium;
}

const Rule &unfinished()
{
    static const Rule rule = unfinishedRule();
    return rule;
}

const Rule *rule(BrowserFamily family, BrowserCategory category)
{
    if (category == BrowserCategory::Unfinished)
        return &unfinished();
    for (const Rule &r : rules(family)) {
        if (r.category == category)
            return &r;
    }
    return nullptr;
}

BrowserMeasure measure(const BrowserNode &category)
{
    const Rule *r = category.browser ? rule(category.family, category.category) : nullptr;
    return r ? measureRule(category, *r) : BrowserMeasure{};
}

BrowserProblem clean(const BrowserNode &category)
{
    const Rule *r = category.browser ? rule(category.family, category.category) : nullptr;
    return r ? cleanRule(category, *r) : BrowserProblem::Failed;
}

} // namespace BrowserRules
