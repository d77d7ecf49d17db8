/*
 * Builds small browser profiles in a temporary home and checks how they are scanned, named, ticked
 * and erased. A typical test writes fixture files and databases, points a BrowserPlaces at them,
 * gets a BrowserTree from BrowserScan::scan, and hands that same tree to BrowserCleaner::clean,
 * which reports per category and updates the rows in place. Assertions then read the files
 * themselves, so a report that claims success over leftover data still fails. Other tests need no
 * scan and build tree nodes by hand to check tick states, texts and the search for running
 * browsers. The tests share one temporary folder, so each keeps its home under a subfolder name of
 * its own.
 */
#include "TestSupport.h"

#include "core/browser/BrowserCatalogue.h"
#include "core/browser/BrowserCleaner.h"
#include "core/browser/BrowserScan.h"
#include "core/browser/BrowserTexts.h"
#include "core/browser/FirefoxProfiles.h"
#include "core/browser/RunningBrowsers.h"
#include "core/erasure/EraseEngine.h"
#include "core/settings/Plist.h"
#include "platform/BrowserPlaces.h"
#include "platform/Paths.h"
#include "platform/fakes/FakeRunningProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <unistd.h>

#include <mutex>

namespace {

// A failed QVERIFY in a helper marks the test as failed but returns from the helper only; the
// calling test runs on. The first failure in the log is therefore the one to read, since later
// ones may just follow from a fixture that was not written.
void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs a script against the database at path, which SQLite creates when it is missing. The
// connection is closed again before returning, so no handle or lock of the test's own is open when
// the scan or the cleaning gets to the file.
void sql(const QString &path, const char *script)
{
    // SQLite creates a missing file but not the folders above it.
    QDir().mkpath(QFileInfo(path).path());
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, script, nullptr, nullptr, &error);
    // The text is copied before sqlite3_free releases SQLite's buffer. On success the pointer
    // stays null, which both the fallback here and sqlite3_free accept.
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    // Checked only after the close, because a failing QVERIFY2 returns at once and would leave the
    // connection open.
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// Makes a Chromium history with the given number of visits. The tables are created without "if not
// exists", so a path can be passed once only. Each round adds one row to both tables: visits(path,
// 5) leaves five urls and five visits, all five visits pointing at url 1.
void visits(const QString &path, int rows)
{
    sql(path,
        "create table urls(id integer primary key, url text); create table visits(id integer primary key, url integer);"
        "create table meta(key text, value text); insert into meta values('version', '1');");
    for (int i = 0; i < rows; ++i)
        sql(path, "insert into urls(url) values('http://a.example/'); insert into visits(url) values(1);");
}

// A Firefox cookie jar: one cookie per host, and one more for the first host's
// subdomains, which is still that one site.
void firefoxCookies(const QString &path, const QStringList &hosts)
{
    // An empty host list leaves a valid jar with no cookies in it.
    sql(path, "create table moz_cookies(id integer primary key, host text, name text, value text);");
    for (const QString &h : hosts)
        sql(path, QStringLiteral("insert into moz_cookies(host, name, value) values('%1', 'id', 'v');")
                      .arg(h)
                      .toUtf8()
                      .constData());
    // For the hosts b.example and c.example the jar gets three rows: the two names and
    // ".b.example". A count of 2 sites then shows that the leading dot is ignored, where counting
    // rows or distinct host values would give 3.
    if (!hosts.isEmpty())
        sql(path, QStringLiteral("insert into moz_cookies(host, name, value) values('.%1', 'sub', 'v');")
                      .arg(hosts.first())
                      .toUtf8()
                      .constData());
}

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes also proves
// that the file is still there. A check that something is absent from the result would pass for a
// missing file too.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Looks a category up by its internal English key, not by the label shown to the user. The result
// belongs to the browser node and is null when the node has no such category; callers that
// dereference it directly rely on the scan listing it.
const BrowserNode *category(const BrowserNode &browser, const QString &key)
{
    for (const auto &c : browser.categories) {
        if (c->name == key)
            return c.get();
    }
    return nullptr;
}

} // namespace

// All tests and all data rows work below the one m_dir, which is removed when the object goes. A
// new test needs a subfolder name that no other uses, or it would scan profiles left by an earlier
// one.
class TestBrowserRules : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A Linux home with its own catalogue and application folder.
    platform::BrowserPlaces linuxPlaces(const QString &home, const QVariantMap &catalogue)
    {
        // The places are filled in by hand, so the scan looks at the temporary home and not at
        // that of the user running the tests.
        platform::BrowserPlaces p;
        p.home = home;
        p.configHome = home + QStringLiteral("/.config");
        p.cacheHome = home + QStringLiteral("/.cache");
        p.applicationFolders = {home + QStringLiteral("/.local/share/applications")};
        p.catalogue = home + QStringLiteral("/EraserHistory.plist");
        // The catalogue is written straight into the home, so that folder has to exist first.
        QDir().mkpath(home);
        // QVERIFY returns without a value and cannot be used in a function that returns one, hence
        // the warning. The tests here pass an empty catalogue and then point the field at the
        // delivered one.
        if (!Plist::writeDictionary(p.catalogue, catalogue))
            qWarning("catalogue not written");
        return p;
    }

private Q_SLOTS:
    // The profiles a Firefox profiles folder holds, as profiles.ini lists
    // them; never one outside it by a relative path, never a resource path,
    // and never a folder that is a link or lies behind one, wherever it leads.
    void firefoxProfilesListed_data()
    {
        QTest::addColumn<QStringList>("folders");
        // Links made in the profiles folder: "name" to a folder elsewhere,
        // "name:inside" to one that holds the folder inside.
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QStringList>("expected");
        // Without the list the folder names decide: "other" has no .default in its name and is
        // left out, while "zzzz.default-release" shows that the word need not come last.
        QTest::newRow("no profiles.ini: the .default folders")
            << QStringList{"aaaa.default", "zzzz.default-release", "other"} << QStringList() << QString()
            << QStringList{"aaaa.default", "zzzz.default-release"};
        // The order is that of the sections in the file, not of their numbers: Profile1 stands
        // first, so old.default is listed first. The Install section names new.default-esr again
        // and must not add a second row for it.
        QTest::newRow("profiles.ini in its order")
            << QStringList{"old.default", "new.default-esr"} << QStringList()
            << "[Profile1]\nName=default\nIsRelative=1\nPath=old.default\nDefault=1\n\n"
               "[Profile0]\nName=default-esr\nIsRelative=1\nPath=new.default-esr\n\n"
               "[Install3B6073811A6ABF12]\nDefault=new.default-esr\nLocked=1\n"
            << QStringList{"old.default", "new.default-esr"};
        // x.default exists but is not named in the list, so the empty result also shows that a
        // list whose entries are all refused does not fall back to searching for .default folders.
        QTest::newRow("a relative path that climbs out is refused")
            << QStringList{"x.default"} << QStringList() << "[Profile0]\nName=x\nIsRelative=1\nPath=../../etc\n"
            << QStringList();
        // Taking "./" as a profile would make the whole folder, with every profile in it, the
        // thing to clean. The entry has no IsRelative key either, so that case is covered along
        // the way.
        QTest::newRow("a relative path naming the profiles folder itself is refused")
            << QStringList{"y.default"} << QStringList() << "[Profile0]\nName=y\nPath=./\nDefault=1\n"
            << QStringList();
        // ":" is where Qt keeps its compiled-in resources, never a profile.
        QTest::newRow("a resource path is refused")
            << QStringList{"z.default"} << QStringList()
            << "[Profile0]\nName=z\nIsRelative=0\nPath=:/profiles-fixture\nDefault=1\n"
            << QStringList();
        // Run from inside the profiles folder, so the folder the path names
        // exists relative to the working folder too.
        QTest::newRow("IsRelative=0 with a relative path is refused")
            << QStringList{"w.default"} << QStringList() << "[Profile0]\nName=w\nIsRelative=0\nPath=w.default\n"
            << QStringList();
        // @ROOT@ becomes the profiles folder with its trailing slash when the file is written, so
        // the path needs no separator of its own.
        QTest::newRow("IsRelative=0 with an absolute path is taken")
            << QStringList{"abs.default"} << QStringList()
            << "[Profile0]\nName=a\nIsRelative=0\nPath=@ROOT@abs.default\n"
            << QStringList{"abs.default"};
        // The linked profile is listed first and the real one after it: a refused entry must be
        // passed over without ending the list.
        QTest::newRow("a relative profile that is a link")
            << QStringList{"real.default"} << QStringList{"l.default"}
            << "[Profile0]\nName=l\nIsRelative=1\nPath=l.default\n[Profile1]\nName=r\nIsRelative=1\nPath=real.default\n"
            << QStringList{"real.default"};
        // Here the last part of the path is a real folder and only its parent is a link, so
        // checking the profile folder alone would not be enough.
        QTest::newRow("a relative profile behind a linked folder")
            << QStringList() << QStringList{"Profiles:p.default"}
            << "[Profile0]\nName=p\nIsRelative=1\nPath=Profiles/p.default\n"
            << QStringList();
        // An absolute path is allowed to lead anywhere, but the folder it names still may not be a
        // link.
        QTest::newRow("an absolute profile that is a link")
            << QStringList() << QStringList{"abs.default"}
            << "[Profile0]\nName=a\nIsRelative=0\nPath=@ROOT@abs.default\n"
            << QStringList();
        // The search by folder name has to refuse links just as the list does; both names end in
        // .default and only the real folder is expected.
        QTest::newRow("no profiles.ini: a .default folder that is a link")
            << QStringList{"mine.default"} << QStringList{"theirs.default"} << QString() << QStringList{"mine.default"};
    }
    void firefoxProfilesListed()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, links);
        QFETCH(QString, ini);
        QFETCH(QStringList, expected);
        // The tags hold spaces, colons and an equals sign, so a hash of the tag names the folders
        // instead. Both folders of a row carry the same number, which keeps the rows apart from
        // one another.
        const QString tag = QString::number(qHash(QString::fromLatin1(QTest::currentDataTag())));
        // The trailing slash matters: names are appended to root directly, here and in the
        // replacement of @ROOT@.
        const QString root = m_dir.path() + QStringLiteral("/ff-") + tag + QLatin1Char('/');
        const QString elsewhere = m_dir.path() + QStringLiteral("/elsewhere-") + tag;
        for (const QString &f : folders)
            QVERIFY(QDir().mkpath(root + f));
        // Some rows list no folders, so the loop above may not have made the root yet, and the
        // links and profiles.ini need it.
        QVERIFY(QDir().mkpath(root));
        for (const QString &l : links) {
            // "Profiles:p.default" gives the name Profiles, a target holding p.default, and a link
            // root/Profiles to that target. For "l.default" the second section is empty and only
            // the target itself is made.
            const QString name = l.section(QLatin1Char(':'), 0, 0);
            const QString target = elsewhere + QLatin1Char('/') + name;
            QVERIFY(QDir().mkpath(target + QLatin1Char('/') + l.section(QLatin1Char(':'), 1)));
            // The link leads to a folder with real data in it, so leaving the profile out cannot
            // be explained by the target being empty.
            writeFile(target + QStringLiteral("/cookies.sqlite"), "not the profile's");
            QVERIFY(QFile::link(target, root + name));
        }
        // An empty text means no profiles.ini at all, which is a different case from an empty
        // file.
        if (!ini.isEmpty())
            writeFile(root + QStringLiteral("profiles.ini"),
                      QString(ini).replace(QStringLiteral("@ROOT@"), root).toUtf8());
        // Proves that the resource folder named in one of the rows exists. Otherwise that row
        // would pass simply because nothing was found there.
        QVERIFY(QFileInfo(QStringLiteral(":/profiles-fixture")).isDir());
        const QString before = QDir::currentPath();
        // The working folder belongs to the whole process. It is put back before the lists are
        // compared, because a failing QCOMPARE returns at once and would leave the later rows
        // running in this folder.
        QVERIFY(QDir::setCurrent(root));
        QStringList listed;
        // Made relative to root, a profile given by an absolute path below it compares as plain
        // "abs.default", the same as one given by a relative path.
        for (const FirefoxProfiles::Profile &p : FirefoxProfiles::all(root))
            listed << QDir(root).relativeFilePath(p.path);
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(listed, expected);
    }

    // The first three rows show each placeholder going to its own folder. The other four expect no
    // path at all: a template has to hold exactly one known placeholder and may not climb out with
    // "..".
    void templatesTakeTheRightFolder_data()
    {
        QTest::addColumn<QString>("pathTemplate");
        QTest::addColumn<QString>("expected");
        QTest::newRow("home") << "%@/.mozilla/firefox/"
                              << "/root/.mozilla/firefox/";
        QTest::newRow("config") << "$XDG_CONFIG_HOME/chromium/Default/History"
                                << "/cfg/chromium/Default/History";
        QTest::newRow("cache") << "$XDG_CACHE_HOME/chromium"
                               << "/cch/chromium";
        QTest::newRow("two placeholders") << "%@/%@" << QString();
        QTest::newRow("no placeholder") << "/etc/chromium" << QString();
        QTest::newRow("climbing out") << "%@/../etc/passwd" << QString();
        QTest::newRow("another variable") << "$HOME/.config/chromium" << QString();
    }
    void templatesTakeTheRightFolder()
    {
        QFETCH(QString, pathTemplate);
        QFETCH(QString, expected);
        // The three folders have nothing in common, so a template filled from the wrong one cannot
        // give the expected path by chance.
        platform::BrowserPlaces p;
        p.home = QStringLiteral("/root");
        p.configHome = QStringLiteral("/cfg");
        p.cacheHome = QStringLiteral("/cch");
        QCOMPARE(BrowserCatalogue::fill(pathTemplate, p), expected);
    }

    void realUserHomeFromPasswordDatabase()
    {
        // Tests run as root, whose home is not under /home.
        if (!TestSupport::isRoot())
            QSKIP("needs root to know the expected home");
        // HOME is set to a wrong value on purpose: the answer must not come from the environment.
        // The variable stays changed for the rest of the process, so later tests take their homes
        // from m_dir.
        qputenv("HOME", "/tmp/not-the-home");
        QCOMPARE(platform::browserPlacesForThisUser().home, QStringLiteral("/root"));
    }

    // Every profile of every root, named as the user knows it, each with its
    // own places; what Local State or profiles.ini names outside its root, a
    // listed folder that is missing and a profile that is a link are left out.
    void everyProfileOfEveryBrowser()
    {
        const QString home = m_dir.path() + QStringLiteral("/profiles");
        platform::BrowserPlaces places = linuxPlaces(home, {});
        // The delivered catalogue replaces the empty one, so the test also covers the paths that
        // the program really ships with.
        places.catalogue = platform::resourcePath(QStringLiteral("EraserHistory.plist"));
        const QString chromium = home + QStringLiteral("/.config/chromium");
        // Default and Profile 2 carry default names, expected to be shown in Chinese with a
        // number, while "工作" was chosen by the user and stays as it is. The last three entries are
        // the ones to leave out: a path that climbs out, a folder that does not exist and a link.
        writeFile(chromium + QStringLiteral("/Local State"),
                  R"({"profile": {"info_cache": {)"
                  R"("Default": {"name": "Person 1", "is_using_default_name": true},)"
                  R"("Profile 1": {"name": "工作", "is_using_default_name": false},)"
                  R"("Profile 2": {"name": "Person 3", "is_using_default_name": true},)"
                  R"("../escape": {"name": "x"}, "Profile 9": {"name": "gone"}, "linked": {"name": "l"}}}})");
        // The profiles get different numbers of visits, 2, 5, 1, 6, 3 and 4, so a row that read
        // another profile's history would show the wrong count.
        visits(chromium + QStringLiteral("/Default/History"), 2);
        visits(chromium + QStringLiteral("/Profile 1/History"), 5);
        visits(chromium + QStringLiteral("/Profile 2/History"), 1);
        // This is where the "linked" profile leads. Its seven rows are counted again after the
        // cleaning to show that nothing was erased through the link.
        visits(home + QStringLiteral("/escape/History"), 7);
        // A profile folder the Local State does not list is listed too.
        visits(chromium + QStringLiteral("/Profile 7/History"), 6);
        QVERIFY(QFile::link(home + QStringLiteral("/escape"), chromium + QStringLiteral("/linked")));
        writeFile(home + QStringLiteral("/.cache/chromium/Profile 1/Cache/data_1"), QByteArray(2000, 'c'));
        // A Flatpak Brave and Opera, whose one profile is its folder.
        visits(home + QStringLiteral("/.var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser/Default/History"),
               3);
        // Opera keeps its history right in its own folder, without a Default below it, which is
        // why its profile id is expected to be empty.
        visits(home + QStringLiteral("/.config/opera/History"), 4);
        // Two Firefox profiles, one relative and one absolute, and one that
        // profiles.ini places beside its root.
        const QString firefox = home + QStringLiteral("/.mozilla/firefox");
        // This profile lies outside the Firefox folder and is still accepted, since profiles.ini
        // gives it as an absolute path. Only relative paths are held to the folder.
        const QString elsewhere = home + QStringLiteral("/elsewhere/work");
        writeFile(firefox + QStringLiteral("/profiles.ini"),
                  QStringLiteral("[Profile0]\nName=default-esr\nIsRelative=1\nPath=Profiles/a.default-esr\n"
                                 "[Profile1]\nName=work\nIsRelative=0\nPath=%1\n"
                                 "[Profile2]\nName=out\nIsRelative=1\nPath=../out\n")
                      .arg(elsewhere)
                      .toUtf8());
        // One host makes two cookies, one for the host and one for its subdomains, and must still
        // be counted as one site.
        firefoxCookies(firefox + QStringLiteral("/Profiles/a.default-esr/cookies.sqlite"),
                       {QStringLiteral("a.example")});
        firefoxCookies(elsewhere + QStringLiteral("/cookies.sqlite"),
                       {QStringLiteral("b.example"), QStringLiteral("c.example")});
        // The file stands exactly where "../out" leads from the Firefox folder. The entry is thus
        // refused for its place and not because nothing was there.
        writeFile(home + QStringLiteral("/.mozilla/out/cookies.sqlite"), QByteArray(700, 'c'));
        writeFile(home + QStringLiteral("/.cache/mozilla/firefox/Profiles/a.default-esr/cache2/x"),
                  QByteArray(1000, 'x'));
        // A folder named like the absolute profile under the cache root is not its cache.
        writeFile(home + QStringLiteral("/.cache/mozilla/firefox/work/cache2/y"), QByteArray(900, 'y'));
        // Preferences that another name also reaches is not written through.
        writeFile(chromium + QStringLiteral("/Profile 2/Preferences"),
                  "{\"profile\": {\"content_settings\": {\"exceptions\": {\"site_engagement\": "
                  "{\"http://a.example:80,*\": {}}}}}}");
        // A second hard link, not a symbolic one: both names are the same file, and writing to
        // Preferences in place would change the other name's contents as well.
        QVERIFY(::link(QFile::encodeName(chromium + QStringLiteral("/Profile 2/Preferences")).constData(),
                       QFile::encodeName(home + QStringLiteral("/prefs-elsewhere")).constData())
                == 0);

        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        // Each row is compared as "name=profileId", so a right name on a wrong folder shows up as
        // a difference.
        QStringList rows;
        for (const auto &b : tree)
            rows << b->name + QLatin1Char('=') + b->profileId;
        // Firefox and Firefox ESR share the root: it is listed once.
        QCOMPARE(rows.size(), 8);
        // The four Chromium profiles come first, then Brave and Opera. Profile 7 has no entry in
        // Local State, so its name comes from the folder: it is shown as number 8, one above the
        // folder's, just as Default is 1 and Profile 2 is 3.
        QCOMPARE(
            rows.mid(0, 6),
            (QStringList{QStringLiteral("Chromium — 个人资料 1=Default"), QStringLiteral("Chromium — 工作=Profile 1"),
                         QStringLiteral("Chromium — 个人资料 3=Profile 2"),
                         QStringLiteral("Chromium — 个人资料 8=Profile 7"),
                         QStringLiteral("Brave — 个人资料 1=Default"), QStringLiteral("Opera — 个人资料 1=")}));
        // Only the end of the name is compared, as two catalogue entries share this folder and the
        // test leaves open which name stands in front. The id is the path below the Firefox folder
        // for a relative profile and the full path for an absolute one.
        QVERIFY2(rows[6].endsWith(QStringLiteral(" — default-esr=Profiles/a.default-esr")), qPrintable(rows[6]));
        QVERIFY2(rows[7].endsWith(QStringLiteral(" — work=") + elsewhere), qPrintable(rows[7]));
        QCOMPARE(category(*tree[0], QStringLiteral("Browsing History"))->size, QStringLiteral("2 次访问"));
        QCOMPARE(category(*tree[1], QStringLiteral("Browsing History"))->size, QStringLiteral("5 次访问"));
        // Sizes count in thousands: the 2000 bytes written to Profile 1's cache show as 2.00 KB,
        // and Default, which has no cache, shows zero rather than its neighbour's bytes.
        QCOMPARE(category(*tree[1], QStringLiteral("Caches"))->size, QStringLiteral("2.00 KB"));
        QCOMPARE(category(*tree[0], QStringLiteral("Caches"))->size, QStringLiteral("0 字节"));
        QCOMPARE(category(*tree[3], QStringLiteral("Browsing History"))->size, QStringLiteral("6 次访问"));
        QCOMPARE(category(*tree[4], QStringLiteral("Browsing History"))->size, QStringLiteral("3 次访问"));
        QCOMPARE(category(*tree[5], QStringLiteral("Browsing History"))->size, QStringLiteral("4 次访问"));
        QCOMPARE(category(*tree[6], QStringLiteral("Caches"))->size, QStringLiteral("1.00 KB"));
        QCOMPARE(category(*tree[7], QStringLiteral("Cookies"))->size, QStringLiteral("2 个网站"));
        QCOMPARE(category(*tree[6], QStringLiteral("Cookies"))->size, QStringLiteral("1 个网站"));
        // Each browser shows the same seven categories in the same order, even where it has no
        // data for some of them. The exact comparison also rules out a row for unfinished
        // cleaning, since nothing was left over here.
        for (const auto &b : tree) {
            QStringList keys;
            for (const auto &c : b->categories)
                keys << c->name;
            QCOMPARE(keys, (QStringList{QStringLiteral("Browsing History"), QStringLiteral("Caches"),
                                        QStringLiteral("Site Data"), QStringLiteral("Cookies"),
                                        QStringLiteral("Download History"), QStringLiteral("Save Password"),
                                        QStringLiteral("Autofill")}));
        }

        // The 900 bytes under the cache folder's "work" belong to no listed profile. Matching the
        // absolute profile by its last folder name alone would show them here and then erase them.
        QCOMPARE(category(*tree[7], QStringLiteral("Caches"))->size, QStringLiteral("0 字节"));
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, CancelToken());
        for (const BrowserCleaner::CategoryResult &r : report.categories) {
            const bool linked = r.browser == QStringLiteral("Chromium — 个人资料 3")
                                && r.category == QLatin1String("Browsing History");
            // The comparison works both ways: the category with the doubly linked Preferences must
            // not be reported as cleared, and each of the others must be.
            QVERIFY2((r.outcome == BrowserCleaner::Outcome::Cleared) != linked,
                     qPrintable(r.browser + QLatin1Char('/') + r.category));
        }
        // Read through the second name, so this shows that the shared contents were not changed,
        // whatever became of the name inside the profile.
        QVERIFY(readFile(home + QStringLiteral("/prefs-elsewhere")).contains("a.example"));
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/.cache/mozilla/firefox/work/cache2/y")));
        // Cleaning takes the data and not the profile: a new scan still lists all eight rows.
        QCOMPARE(BrowserScan::scan(places, CancelToken()).size(), size_t(8));
        // What was named outside the roots stays as it was.
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/.mozilla/out/cookies.sqlite")));
        // The history behind the link is opened as a database, which shows both that it still has
        // its seven urls and that it was not damaged.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(home + QStringLiteral("/escape/History")).constData(), &db), SQLITE_OK);
        sqlite3_stmt *st = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "select count(*) from urls", -1, &st, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(st, 0), 7);
        // The statement has to be finalized first, as sqlite3_close refuses to close a connection
        // that still has one.
        sqlite3_finalize(st);
        sqlite3_close(db);
        // The absolute profile was a listed row, so it is cleaned like the others although it lies
        // outside the Firefox folder.
        QVERIFY(!QFileInfo::exists(elsewhere + QStringLiteral("/cookies.sqlite")));
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/.cache/chromium/Profile 1/Cache")));
    }

    // A browser is named by its desktop entry's Chinese name, as the
    // uninstaller names the same entry; the catalogue's name only when no
    // entry of it is installed.
    void browserNamedByItsDesktopEntry_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("shown");
        // The lines shared by most rows: the program and the icon both point to Chromium, so only
        // the names and the file name vary between those rows.
        const QByteArray head = "[Desktop Entry]\nType=Application\nExec=/usr/bin/chromium %U\nIcon=chromium\n";
        // The exact locale wins over the plain language. The Taiwanese name is there to be passed
        // over, although it is Chinese too.
        QTest::newRow("zh_CN first") << "chromium.desktop"
                                     << head
                                            + "Name=Chromium Web Browser\nName[zh]=Chromium 浏览器\n"
                                              "Name[zh_CN]=Chromium 网页浏览器\nName[zh_TW]=Chromium 網頁瀏覽器\n"
                                     << "Chromium 网页浏览器";
        QTest::newRow("then zh") << "chromium.desktop" << head + "Name=Chromium Web Browser\nName[zh]=Chromium 浏览器\n"
                                 << "Chromium 浏览器";
        QTest::newRow("then Name") << "chromium.desktop" << head + "Name=Chromium Web Browser\n"
                                   << "Chromium Web Browser";
        // The file is not called chromium.desktop, so the entry has to be recognised by its icon
        // and program.
        QTest::newRow("a launcher of another file name, same icon and program")
            << "debian-chromium.desktop" << head + "Name=Chromium\nName[zh_CN]=Chromium 网页浏览器\n"
            << "Chromium 网页浏览器";
        // An icon can be borrowed by any launcher. As the program differs, the expected name falls
        // back to the catalogue's "Chromium".
        QTest::newRow("another program under the same icon is not it")
            << "kiosk.desktop"
            << QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/bin/kiosk\nIcon=chromium\nName=Kiosk\n")
            << "Chromium";
        // The entry would match in every other respect, so only its Hidden key can be the reason
        // for the fallback.
        QTest::newRow("a hidden entry is not it")
            << "chromium.desktop" << head + "Hidden=true\nName[zh_CN]=Chromium 网页浏览器\nName=x\n"
            << "Chromium";
        QTest::newRow("no entry") << QString() << QByteArray() << "Chromium";
    }

    void browserNamedByItsDesktopEntry()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, entry);
        QFETCH(QString, shown);
        // The tag makes the home unique to the row, with its spaces turned into hyphens, so that
        // an entry installed for one row is not found by the next.
        const QString home = m_dir.path() + QStringLiteral("/named-")
                             + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        platform::BrowserPlaces places = linuxPlaces(home, {});
        places.catalogue = platform::resourcePath(QStringLiteral("EraserHistory.plist"));
        // The last row has no file name and installs nothing, which leaves the application folder
        // missing altogether.
        if (!file.isEmpty())
            writeFile(places.applicationFolders.first() + QLatin1Char('/') + file, entry);
        writeFile(home + QStringLiteral("/.config/chromium/Local State"),
                  R"({"profile": {"info_cache": {"Default": {"name": "Person 1", "is_using_default_name": true}}}})");
        visits(home + QStringLiteral("/.config/chromium/Default/History"), 1);
        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        QCOMPARE(tree.size(), size_t(1));
        // appName is the application alone and name adds the profile, so both are checked against
        // the same expected text.
        QCOMPARE(tree[0]->appName, shown);
        QCOMPARE(tree[0]->name, shown + QStringLiteral(" — 个人资料 1"));
        // The running-browser question names it the same way.
        BrowserTree selected;
        // The node is moved because the tree owns it, which leaves tree[0] null; nothing may use
        // it afterwards. The value(0) below gives an empty entry for an empty list, so a missing
        // browser fails the comparison instead of reading out of range.
        selected.push_back(std::move(tree[0]));
        QCOMPARE(RunningBrowsers::selectedBrowsers(selected).value(0).name, shown);
    }

    void firefoxIsLookedForInBothProfileFolders()
    {
        // The delivered catalogue: Debian's firefox-esr makes profiles under
        // the XDG config folder, older installs under ~/.mozilla.
        const QString home = m_dir.path() + QStringLiteral("/both");
        platform::BrowserPlaces places = linuxPlaces(home, {});
        places.catalogue = platform::resourcePath(QStringLiteral("EraserHistory.plist"));
        // The newer folder has a profiles.ini, the older one below has none. One scan thus has to
        // use both ways of finding profiles.
        writeFile(home + QStringLiteral("/.config/mozilla/firefox/profiles.ini"),
                  "[Profile0]\nName=a\nIsRelative=1\nPath=new.default-esr\nDefault=1\n");
        firefoxCookies(home + QStringLiteral("/.config/mozilla/firefox/new.default-esr/cookies.sqlite"),
                       {QStringLiteral("a.example"), QStringLiteral("b.example"), QStringLiteral("c.example")});
        firefoxCookies(home + QStringLiteral("/.mozilla/firefox/old.default/cookies.sqlite"),
                       {QStringLiteral("d.example")});
        writeFile(home + QStringLiteral("/.cache/mozilla/firefox/new.default-esr/cache2/entries/A"),
                  QByteArray(1000, 'a'));
        // Firefox keeps this cache inside the profile and not under the cache folder. The two add
        // up: 1000 bytes there and 500 here are the 1.50 KB expected below.
        writeFile(home + QStringLiteral("/.config/mozilla/firefox/new.default-esr/startupCache/x"),
                  QByteArray(500, 's'));
        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        // Each folder's profile is a row of its own.
        QCOMPARE(tree.size(), size_t(2));
        // The profile under ~/.mozilla comes first, so tree[0] is the old one with its single site
        // and tree[1] the new one with three.
        QCOMPARE(tree[0]->profileId, QStringLiteral("old.default"));
        QCOMPARE(category(*tree[0], QStringLiteral("Cookies"))->size, QStringLiteral("1 个网站"));
        QCOMPARE(category(*tree[1], QStringLiteral("Cookies"))->size, QStringLiteral("3 个网站"));
        QCOMPARE(category(*tree[1], QStringLiteral("Caches"))->size, QStringLiteral("1.50 KB"));
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, CancelToken());
        QVERIFY(report.allCleared());
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/.mozilla/firefox/old.default/cookies.sqlite")));
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/.cache/mozilla/firefox/new.default-esr/cache2")));
        // The list of profiles is no browsing data, and without it Firefox would lose track of its
        // profiles.
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/.config/mozilla/firefox/profiles.ini")));
    }

    // Nulls in the columns a cleaning compares with: a separator's bookmark
    // has no place, a place another program added has no origin, a keyword
    // may name no place, a place may have no address. None of them may keep
    // a visited address in the files.
    void firefoxHistoryLeavesNoAddressWhateverIsNull()
    {
        const QString home = m_dir.path() + QStringLiteral("/nulls");
        platform::BrowserPlaces places = linuxPlaces(home, {});
        places.catalogue = platform::resourcePath(QStringLiteral("EraserHistory.plist"));
        const QString profile = home + QStringLiteral("/.config/mozilla/firefox/p.default-esr");
        writeFile(home + QStringLiteral("/.config/mozilla/firefox/profiles.ini"),
                  "[Profile0]\nName=p\nIsRelative=1\nPath=p.default-esr\nDefault=1\n");
        // In SQL, "x not in (...)" is null and not true when the list holds a null and no match,
        // so a delete written that way removes nothing. The bookmark without a place, the place
        // without an origin and the keyword without a place each put such a null where the
        // cleaning may look. Place 1 is visited and must go; places 2 and 3 have bookmarks and
        // must stay. The journal mode is stored in the file, so the cleaning also meets a
        // write-ahead log.
        sql(profile + QStringLiteral("/places.sqlite"),
            "pragma journal_mode = wal;"
            "create table moz_origins(id integer primary key, prefix text, host text, frecency integer);"
            "create table moz_places(id integer primary key, url text, title text, rev_host text, visit_count integer,"
            " last_visit_date integer, origin_id integer, guid text);"
            "create table moz_historyvisits(id integer primary key, from_visit integer, place_id integer, visit_date "
            "integer,"
            " visit_type integer);"
            "create table moz_bookmarks(id integer primary key, type integer, fk integer, parent integer, title text);"
            "create table moz_keywords(id integer primary key, keyword text, place_id integer);"
            "create table moz_annos(id integer primary key, place_id integer, content text);"
            "create table moz_inputhistory(place_id integer, input text, primary key(place_id, input));"
            "insert into moz_origins values(1, 'http://', 'secret-host.example:8080', 100);"
            "insert into moz_origins values(2, 'https://', 'kept.example', 1);"
            "insert into moz_places values(1, 'http://secret-host.example:8080/a', 'secret-title', "
            "'elpmaxe.tsoh-terces.',"
            " 1, 1, 1, 'guid1');"
            "insert into moz_places values(2, 'https://kept.example/', 'Kept', 'elpmaxe.tpek.', 3, 3, 2, 'guid2');"
            "insert into moz_places values(3, null, 'no address', null, 0, null, null, 'guid3');"
            "insert into moz_historyvisits values(1, 0, 1, 1, 1);"
            "insert into moz_historyvisits values(2, 0, null, 2, 1);"
            "insert into moz_bookmarks values(1, 2, null, 0, 'toolbar');"
            "insert into moz_bookmarks values(2, 3, null, 1, 'separator');"
            "insert into moz_bookmarks values(3, 1, 2, 1, 'Kept');"
            "insert into moz_bookmarks values(4, 1, 3, 1, 'no address');"
            "insert into moz_keywords values(1, 'k', null);"
            "insert into moz_annos values(1, 1, 'secret-annotation');"
            "insert into moz_inputhistory values(1, 'secret-typed');");
        // Each site has one icon tied to a page and one root icon without a page. The root icon of
        // the secret host can only be found by its address, and the one of the kept site must not
        // be taken for an orphan.
        sql(profile + QStringLiteral("/favicons.sqlite"),
            "create table moz_icons(id integer primary key, icon_url text, root integer);"
            "create table moz_pages_w_icons(id integer primary key, page_url text);"
            "create table moz_icons_to_pages(page_id integer, icon_id integer);"
            "insert into moz_icons values(1, 'http://secret-host.example:8080/icon.png', 0);"
            "insert into moz_icons values(2, 'https://kept.example/icon.png', 0);"
            // Root icons: found through the site, linked to no page.
            "insert into moz_icons values(3, 'http://secret-host.example:8080/favicon.ico', 1);"
            "insert into moz_icons values(4, 'https://kept.example/favicon.ico', 1);"
            "insert into moz_pages_w_icons values(1, 'http://secret-host.example:8080/a');"
            "insert into moz_pages_w_icons values(2, 'https://kept.example/');"
            "insert into moz_icons_to_pages values(1, 1);"
            "insert into moz_icons_to_pages values(2, 2);");

        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        QCOMPARE(tree.size(), size_t(1));
        // The visit without a place counts as well: two rows in the table, two visits shown.
        QCOMPARE(category(*tree[0], QStringLiteral("Browsing History"))->size, QStringLiteral("2 次访问"));
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, CancelToken());
        QVERIFY(report.allCleared());
        // The raw bytes are searched because a deleted row can live on in free space of the
        // database or in its log, where no query would find it. A log that is gone counts as empty
        // and passes.
        for (const char *name : {"places.sqlite", "places.sqlite-wal", "favicons.sqlite", "favicons.sqlite-wal"}) {
            QFile f(profile + QLatin1Char('/') + QLatin1String(name));
            const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            QVERIFY2(!bytes.contains("secret"), name);
        }
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(profile + QStringLiteral("/places.sqlite")).constData(), &db,
                                 SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        // Captures db by reference, so the same function serves the second database once db has
        // been reopened. It returns the first column of each row, and a query that fails comes
        // back as a single "error: ..." row, which then shows up in the failed comparison.
        auto rows = [&db](const char *query) {
            QStringList out;
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, query, -1, &st, nullptr) != SQLITE_OK)
                return QStringList{QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db))};
            while (sqlite3_step(st) == SQLITE_ROW)
                out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
            sqlite3_finalize(st);
            return out;
        };
        // The bookmarks keep their places, without their visits.
        QCOMPARE(rows("select coalesce(url, '-') || ' ' || visit_count from moz_places order by id"),
                 QStringList({QStringLiteral("https://kept.example/ 0"), QStringLiteral("- 0")}));
        // The origin of the secret host has no place left and must go; the kept bookmark still
        // needs its own.
        QCOMPARE(rows("select host from moz_origins"), QStringList(QStringLiteral("kept.example")));
        sqlite3_close(db);
        // A kept bookmark keeps its icons.
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(profile + QStringLiteral("/favicons.sqlite")).constData(), &db,
                                 SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        // Icons 1 and 3 belonged to the secret host. Of the kept site both stay: icon 2 through
        // its page and root icon 4 through the site.
        QCOMPARE(rows("select icon_url from moz_icons order by id"),
                 QStringList({QStringLiteral("https://kept.example/icon.png"),
                              QStringLiteral("https://kept.example/favicon.ico")}));
        sqlite3_close(db);
    }

    void aDatabaseThatCannotBeReadIsNotShownAsEmpty()
    {
        const QString home = m_dir.path() + QStringLiteral("/bad");
        platform::BrowserPlaces places = linuxPlaces(home, {});
        places.catalogue = platform::resourcePath(QStringLiteral("EraserHistory.plist"));
        // The bytes do not begin with SQLite's header, so the file cannot be read as a database.
        // Writing it also creates the Default folder, which makes the profile exist for the scan.
        writeFile(home + QStringLiteral("/.config/google-chrome/Default/History"),
                  QByteArray(4096, 'n')); // not a database
        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        QCOMPARE(tree.size(), size_t(1));
        // Not "0 次访问": what could not be read says so.
        QCOMPARE(category(*tree[0], QStringLiteral("Browsing History"))->size, QStringLiteral("文件已损坏"));
        QCOMPARE(category(*tree[0], QStringLiteral("Cookies"))->size,
                 QStringLiteral("0 个网站")); // missing: nothing kept
        // A fresh scan comes with its categories ticked, so toggling turns the others off. Just
        // the unreadable history and the missing cookies stay selected, which is why the report
        // has two entries, in that order.
        for (auto &c : tree[0]->categories) {
            if (c->name != QLatin1String("Browsing History") && c->name != QLatin1String("Cookies"))
                BrowserSelection::toggleCategory(*c);
        }
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, CancelToken());
        QVERIFY(!report.allCleared());
        QCOMPARE(report.categories.size(), 2);
        QCOMPARE(report.categories[0].outcome, BrowserCleaner::Outcome::Unreadable);
        // A cookie file that does not exist leaves nothing to erase and counts as cleared, not as
        // a failure.
        QCOMPARE(report.categories[1].outcome, BrowserCleaner::Outcome::Cleared);
        QCOMPARE(report.categories[0].reason, BrowserProblem::Damaged);
        QCOMPARE(BrowserTexts::leftText(report.categories[0].after, report.categories[0].reason),
                 QStringLiteral("仍有残留（文件已损坏）"));
        // The cleaning writes its result back into the tree, so the row shows the same text as the
        // one built from the report.
        QCOMPARE(category(*tree[0], QStringLiteral("Browsing History"))->size,
                 QStringLiteral("仍有残留（文件已损坏）"));
        // The failure must also reach the log, not just the window.
        QVERIFY(TestSupport::logLines().join(QLatin1Char('\n')).contains(QStringLiteral("delete time error")));
    }

    // Every kind of site data a profile holds goes with the categories a user
    // ticks; bookmarks, extensions and settings stay, and so do the bookmark
    // keywords, search terms and cards that no category names.
    void siteDataFormsAndSiteListsGoBookmarksStay()
    {
        const QString home = m_dir.path() + QStringLiteral("/sitedata");
        platform::BrowserPlaces places = linuxPlaces(home, {});
        places.catalogue = platform::resourcePath(QStringLiteral("EraserHistory.plist"));
        const QString chromium = home + QStringLiteral("/.config/chromium/Default");
        // One text stands in everything that has to go. After the cleaning a single search for it
        // through all files can then find a leftover in any of them, whichever format it was
        // stored in.
        const QByteArray marker = "visited-marker.example";
        for (const char *name :
             {"IndexedDB/http_visited-marker.example_0.indexeddb.leveldb/000003.log",
              "Local Storage/leveldb/000003.log", "Session Storage/000003.log", "Service Worker/CacheStorage/abc/index",
              "WebStorage/1/CacheStorage/x", "segmentation_platform/ukm_db", "shared_proto_db/000003.log",
              "Sessions/Session_1", "Network/Network Persistent State"})
            writeFile(chromium + QLatin1Char('/') + QString::fromLatin1(name), "http://" + marker + "/");
        // Extensions keep their databases in the same IndexedDB folder as web sites. Only the
        // start of the name tells them apart, so the folder cannot be erased as a whole.
        writeFile(chromium + QStringLiteral("/IndexedDB/chrome-extension_abc_0.indexeddb.leveldb/000003.log"),
                  "extension");
        writeFile(chromium + QStringLiteral("/Extensions/abc/1.0/manifest.json"), "{}");
        const QByteArray bookmarks = R"({"roots": {"bookmark_bar": {"children": [{"url": "https://kept.example/"}]}}})";
        writeFile(chromium + QStringLiteral("/Bookmarks"), bookmarks);
        // Both engagement lists record visited sites and must be emptied. The notification
        // permission beside them is a setting the user made and has to survive in the same object.
        const QByteArray prefs =
            R"({"browser": {"show_home_button": true}, "profile": {"content_settings": {"exceptions": {)"
            R"("site_engagement": {"http://visited-marker.example:80,*": {"setting": {"rawScore": 3.5}}},)"
            R"("media_engagement": {"http://visited-marker.example:80,*": {"setting": {}}},)"
            R"("notifications": {"https://kept.example:443,*": {"setting": 1}}}}, "name": "Person 1"}})";
        writeFile(chromium + QStringLiteral("/Preferences"), prefs);
        // Two tables with typed values go, two with saved cards and search engines stay, all in
        // one database; deleting the file would lose what must be kept.
        sql(chromium + QStringLiteral("/Web Data"),
            "create table autofill(name text, value text, value_lower text);"
            "insert into autofill values('q', 'visited-marker.example', 'x');"
            "create table autocomplete(name text, label text, value text);"
            "insert into autocomplete values('q', 'search', 'visited-marker.example');"
            "create table credit_cards(guid text, name_on_card text); insert into credit_cards values('g', 'Kept "
            "Card');"
            "create table keywords(id integer, keyword text); insert into keywords values(1, 'kept-engine');");
        // The stats table also names the site, so it has to be emptied along with the logins even
        // though the user never sees it counted.
        sql(chromium + QStringLiteral("/Login Data"),
            "create table logins(origin_url text, username_value text);"
            "insert into logins values('http://visited-marker.example/', 'alice');"
            "create table stats(origin_domain text, username_value text);"
            "insert into stats values('http://visited-marker.example/', 'alice');");

        const QString firefox = home + QStringLiteral("/.mozilla/firefox/f.default-esr");
        writeFile(home + QStringLiteral("/.mozilla/firefox/profiles.ini"),
                  "[Profile0]\nName=f\nIsRelative=1\nPath=f.default-esr\n");
        for (const char *name :
             {"storage/default/http+++visited-marker.example/ls/data.sqlite", "serviceworker.txt", "storage.sqlite",
              "bounce-tracking-protection.sqlite", "sessionstore.jsonlz4", "sessionstore-backups/recovery.jsonlz4"})
            writeFile(firefox + QLatin1Char('/') + QString::fromLatin1(name), "http://" + marker + "/");
        // The same case as Chromium's extension database: it lies beside the web sites' storage
        // and is told apart by its name.
        writeFile(firefox + QStringLiteral("/storage/default/moz-extension+++1234/idb/x.sqlite"), "extension");
        writeFile(firefox + QStringLiteral("/prefs.js"), "user_pref(\"browser.startup.page\", 3);");
        // The second address is only a marker for a deleted one, but it counts and is removed like
        // the first. The card in the same file must stay.
        const QByteArray autofill =
            R"({"version":1,"addresses":[{"guid":"a1","street-address":"1 visited-marker.example Road"},)"
            R"({"guid":"a2","deleted":true}],"creditCards":[{"guid":"c1","cc-name":"Kept Card FF"}]})";
        writeFile(firefox + QStringLiteral("/autofill-profiles.json"), autofill);
        sql(firefox + QStringLiteral("/formhistory.sqlite"),
            "create table moz_formhistory(id integer primary key, fieldname text, value text);"
            "insert into moz_formhistory(fieldname, value) values('q', 'visited-marker.example');");
        // The page is bookmarked and has a keyword but no row in the visits table. Neither the
        // place nor the keyword may be taken for an orphan.
        sql(firefox + QStringLiteral("/places.sqlite"),
            "create table moz_places(id integer primary key, url text, origin_id integer, visit_count integer, "
            "last_visit_date integer);"
            "create table moz_historyvisits(id integer primary key, place_id integer, visit_type integer);"
            "create table moz_bookmarks(id integer primary key, type integer, fk integer);"
            "create table moz_keywords(id integer primary key, keyword text, place_id integer);"
            "create table moz_annos(id integer primary key, place_id integer);"
            "create table moz_origins(id integer primary key, prefix text, host text);"
            "insert into moz_places values(1, 'https://kept.example/', null, 1, 1);"
            "insert into moz_bookmarks values(1, 1, 1);"
            "insert into moz_keywords values(1, 'kept-keyword', 1);");

        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        QCOMPARE(tree.size(), size_t(2));
        // One login; its stats row goes with it but is not a login of its own.
        QCOMPARE(category(*tree[0], QStringLiteral("Save Password"))->size, QStringLiteral("1 个登录"));
        // The shown count and the traces differ on purpose: the user is told of one login, while
        // the measure also counts the stats row, so a leftover there would not go unnoticed.
        QCOMPARE(category(*tree[0], QStringLiteral("Save Password"))->measure.traces, qint64(2));
        // A typed value in each of Chromium's two tables; Firefox's form
        // history and its two saved addresses.
        QCOMPARE(category(*tree[0], QStringLiteral("Autofill"))->size, QStringLiteral("2 条"));
        // One row of form history and two address entries, the deleted one included, make three.
        QCOMPARE(category(*tree[1], QStringLiteral("Autofill"))->size, QStringLiteral("3 条"));
        QCOMPARE(BrowserTexts::label(category(*tree[0], QStringLiteral("Site Data"))->name),
                 QStringLiteral("网站数据"));
        QVERIFY(category(*tree[0], QStringLiteral("Site Data"))->measure.value > 0);
        QVERIFY(category(*tree[1], QStringLiteral("Site Data"))->measure.value > 0);
        // Four site lists and two per-site entries of Preferences are the history here.
        // No visit is recorded, but what the history also cleans is there:
        // the count says 0 and that something is left to clean.
        QCOMPARE(category(*tree[0], QStringLiteral("Browsing History"))->measure.traces, qint64(4 + 2));
        QCOMPARE(category(*tree[0], QStringLiteral("Browsing History"))->size,
                 QStringLiteral("0 次访问（另有其他痕迹）"));
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, CancelToken());
        // All categories have to be cleared, not just most of them. On failure the message names
        // the row and says what was left.
        for (const BrowserCleaner::CategoryResult &r : report.categories)
            QVERIFY2(r.outcome == BrowserCleaner::Outcome::Cleared,
                     qPrintable(r.browser + QLatin1Char('/') + r.category + QLatin1Char(' ')
                                + BrowserTexts::leftText(r.after, r.reason)));

        // No file of either profile holds the visited site any more.
        for (const QString &root : {chromium, firefox}) {
            // With Hidden the search also enters folders that start with a dot, so data left in
            // one of the cleaning's own folders would be found as well.
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                QVERIFY2(!f.readAll().contains(marker), qPrintable(f.fileName()));
            }
        }
        QCOMPARE(readFile(chromium + QStringLiteral("/Bookmarks")), bookmarks);
        QVERIFY(QFileInfo::exists(chromium + QStringLiteral("/Extensions/abc/1.0/manifest.json")));
        QVERIFY(QFileInfo::exists(chromium
                                  + QStringLiteral("/IndexedDB/chrome-extension_abc_0.indexeddb.leveldb/000003.log")));
        QVERIFY(QFileInfo::exists(firefox + QStringLiteral("/storage/default/moz-extension+++1234/idb/x.sqlite")));
        QVERIFY(QFileInfo::exists(firefox + QStringLiteral("/prefs.js")));
        // Preferences keeps every other value, written in place to its old length.
        const QByteArray cleaned = readFile(chromium + QStringLiteral("/Preferences"));
        // The same length, with JSON that still parses below, means that the room of the removed
        // entries has to be filled with something JSON allows, such as spaces. Otherwise the old
        // text would remain at the end or spoil the file.
        QCOMPARE(cleaned.size(), prefs.size());
        // A file that no longer parses gives an empty object, and the next comparison then fails
        // because the home button setting is missing.
        const QJsonObject o = QJsonDocument::fromJson(cleaned).object();
        QCOMPARE(o.value(QStringLiteral("browser")).toObject().value(QStringLiteral("show_home_button")).toBool(),
                 true);
        const QJsonObject exceptions = o.value(QStringLiteral("profile"))
                                           .toObject()
                                           .value(QStringLiteral("content_settings"))
                                           .toObject()
                                           .value(QStringLiteral("exceptions"))
                                           .toObject();
        // A missing key also reads as an empty object, so the list may be emptied or removed. That
        // media_engagement went too is shown by the search for the marker above.
        QVERIFY(exceptions.value(QStringLiteral("site_engagement")).toObject().isEmpty());
        QCOMPARE(exceptions.value(QStringLiteral("notifications")).toObject().size(), 1);
        QVERIFY(readFile(chromium + QStringLiteral("/Web Data")).contains("Kept Card"));
        QVERIFY(readFile(chromium + QStringLiteral("/Web Data")).contains("kept-engine"));
        // The saved cards stay, in a file Firefox still reads.
        const QByteArray cards = readFile(firefox + QStringLiteral("/autofill-profiles.json"));
        QCOMPARE(cards.size(), autofill.size());
        const QJsonObject saved = QJsonDocument::fromJson(cards).object();
        // Both addresses are gone, the deletion marker included, while the card and the version
        // number of the same file are still there.
        QVERIFY(saved.value(QStringLiteral("addresses")).toArray().isEmpty());
        QCOMPARE(saved.value(QStringLiteral("creditCards"))
                     .toArray()
                     .first()
                     .toObject()
                     .value(QStringLiteral("cc-name"))
                     .toString(),
                 QStringLiteral("Kept Card FF"));
        QCOMPARE(saved.value(QStringLiteral("version")).toInt(), 1);
        QVERIFY(readFile(firefox + QStringLiteral("/places.sqlite")).contains("kept-keyword"));
        QVERIFY(readFile(firefox + QStringLiteral("/places.sqlite")).contains("https://kept.example/"));
    }

    // The question before a clean names every ticked row and category, and
    // says what cookies and passwords take with them only when they are ticked.
    void theQuestionNamesWhatGoes()
    {
        BrowserTree tree;
        // The rows are built by hand, without a scan. Each has three categories, in this order:
        // history at index 0, cookies at 1 and passwords at 2, which the lines below refer to.
        for (const char *name : {"Chromium — 个人资料 1", "Chromium — 工作", "Firefox ESR — default-esr"}) {
            auto b = std::make_unique<BrowserNode>();
            b->name = QString::fromUtf8(name);
            // Ticks set directly do not carry over to the browser row, so its state has to be
            // given here to match its categories.
            b->tick = Tick::Partly;
            b->addCategory(QStringLiteral("Browsing History"));
            b->addCategory(QStringLiteral("Cookies"))->tick = Tick::Unticked;
            b->addCategory(QStringLiteral("Save Password"))->tick = Tick::Unticked;
            tree.push_back(std::move(b));
        }
        // Its history category is still ticked, so this also shows that the text goes by the
        // browser's own tick first.
        tree[2]->tick = Tick::Unticked;
        QString detail = BrowserTexts::cleanDetail(tree);
        QVERIFY(detail.contains(QStringLiteral("Chromium — 个人资料 1：浏览记录")));
        QVERIFY(detail.contains(QStringLiteral("Chromium — 工作：浏览记录")));
        QVERIFY(!detail.contains(QStringLiteral("Firefox")));
        // Being signed out follows from deleting cookies. With no cookies ticked yet, neither that
        // warning nor the one about passwords may appear.
        QVERIFY(!detail.contains(QStringLiteral("退出")));
        QVERIFY(!detail.contains(QStringLiteral("密码")));
        // Cookies of the second row only. Its line gains the category, and the sign-out warning
        // appears while the password warning still stays away.
        tree[1]->categories[1]->tick = Tick::Ticked;
        detail = BrowserTexts::cleanDetail(tree);
        QVERIFY(detail.contains(QStringLiteral("Chromium — 工作：浏览记录、Cookies")));
        QVERIFY(detail.contains(QStringLiteral("退出")));
        QVERIFY(!detail.contains(QStringLiteral("密码")));
        tree[0]->categories[2]->tick = Tick::Ticked;
        QVERIFY(BrowserTexts::cleanDetail(tree).contains(QStringLiteral("保存的密码将被删除")));
        // A row with everything ticked is said in short.
        BrowserSelection::toggleBrowser(*tree[2]);
        // Toggling an unticked row ticks all of it, and three names are then replaced by the total
        // with the number of categories.
        QVERIFY(
            BrowserTexts::cleanDetail(tree).contains(QStringLiteral("Firefox ESR — default-esr：全部数据（3 类）")));
        QCOMPARE(BrowserTexts::quitAndContinue({QStringLiteral("Chromium")}), QStringLiteral("退出 Chromium 并继续"));
    }

    void threeTickStates()
    {
        // toggleCategory is given the category alone, yet the browser's tick follows, so each
        // category has to know the browser that holds it. The three start ticked: one off gives
        // Partly, all off Unticked, and one on again Partly.
        BrowserNode browser;
        browser.tick = Tick::Ticked;
        for (const char *key : {"Caches", "Cookies", "Autofill"})
            browser.addCategory(QString::fromLatin1(key));
        BrowserTree tree;
        BrowserSelection::toggleCategory(*browser.categories[0]);
        QCOMPARE(browser.tick, Tick::Partly);
        BrowserSelection::toggleCategory(*browser.categories[1]);
        BrowserSelection::toggleCategory(*browser.categories[2]);
        QCOMPARE(browser.tick, Tick::Unticked);
        BrowserSelection::toggleCategory(*browser.categories[2]);
        QCOMPARE(browser.tick, Tick::Partly);
        BrowserSelection::toggleBrowser(browser); // partly selected: all on
        QCOMPARE(browser.tick, Tick::Ticked);
        for (const auto &c : browser.categories)
            QCOMPARE(c->tick, Tick::Ticked);
        // From fully ticked the same call turns everything off, so only a fully ticked row is
        // cleared by it.
        BrowserSelection::toggleBrowser(browser);
        for (const auto &c : browser.categories)
            QCOMPARE(c->tick, Tick::Unticked);
        auto node = std::make_unique<BrowserNode>();
        tree.push_back(std::move(node));
        // A new node starts out unselected. It has no categories here, so the answer can only come
        // from the browser's own tick, and Partly has to count as selected.
        QVERIFY(!BrowserSelection::anySelected(tree));
        tree[0]->tick = Tick::Partly;
        QVERIFY(BrowserSelection::anySelected(tree));
    }

    // What a cleaning erases waits in a folder of its own inside the profile
    // folder or cache folder it came from, so that whatever stops the
    // cleaning halfway leaves each profile's data with that profile only.
    void eachProfileGathersOnlyItsOwnData()
    {
        const QString home = m_dir.path() + QStringLiteral("/staging");
        platform::BrowserPlaces places = linuxPlaces(home, {});
        places.catalogue = platform::resourcePath(QStringLiteral("EraserHistory.plist"));
        const QString chromium = home + QStringLiteral("/.config/chromium");
        const QString cache = home + QStringLiteral("/.cache/chromium");
        for (const char *profile : {"Default", "Profile 1"}) {
            // Files only: a database's journal, which its cleaning makes, carries no owner.
            const QString owner = QStringLiteral("owner=chromium/") + QString::fromLatin1(profile);
            for (const char *name : {"Local Storage/leveldb/000003.log", "IndexedDB/http_a.example_0/000003.log",
                                     "Sessions/Session_1", "GPUCache/data_0"})
                writeFile(chromium + QLatin1Char('/') + QLatin1String(profile) + QLatin1Char('/') + QLatin1String(name),
                          owner.toUtf8());
            writeFile(cache + QLatin1Char('/') + QLatin1String(profile) + QStringLiteral("/Cache/Cache_Data/f_1"),
                      owner.toUtf8());
        }
        // This folder belongs to no single profile. Its owner is plain "chromium", so finding it
        // in a profile's staging folder would add a second owner there and fail the comparison.
        writeFile(chromium + QStringLiteral("/segmentation_platform/ukm_db"), "owner=chromium");
        const QString firefox = home + QStringLiteral("/.mozilla/firefox");
        writeFile(firefox + QStringLiteral("/profiles.ini"), "[Profile0]\nName=f\nIsRelative=1\nPath=f.default\n");
        for (const char *name :
             {"storage/default/http+++a.example/ls/data.sqlite", "sessionstore.jsonlz4", "startupCache/x"})
            writeFile(firefox + QStringLiteral("/f.default/") + QLatin1String(name), "owner=firefox/f.default");
        writeFile(home + QStringLiteral("/.cache/mozilla/firefox/f.default/cache2/entries/A"),
                  "owner=firefox/f.default");

        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        QCOMPARE(tree.size(), size_t(3));
        // Where each staging folder stood and whose data it held, looked at
        // just before the engine wrote anything.
        // The runs start side by side: the first to come looks while the
        // others wait, so none has written yet.
        QMap<QString, QSet<QString>> gathered;
        std::mutex looking;
        // The hook works on local variables by reference, so it has to be taken out again before
        // this function ends. It runs on whichever thread is about to write, hence the lock.
        erasure::setBeforeWriteHook([&](const QByteArray &) {
            const std::lock_guard<std::mutex> lock(looking);
            // Only the first look that finds something is kept. The runs that waited come after
            // it, when files may already be overwritten, and must not add to the result.
            if (!gathered.isEmpty())
                return;
            // The staging folders start with a dot and are skipped by the iterator unless Hidden
            // is given.
            QDirIterator it(home, {QStringLiteral(".dravoni-cleaning-*")}, QDir::Dirs | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString staging = it.next();
                // The key is the folder that holds the staging folder, which is the profile or
                // cache folder the data should have come from. Two staging folders in one place
                // would share a set.
                QSet<QString> &owners = gathered[QFileInfo(staging).path()];
                QDirIterator files(staging, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                while (files.hasNext()) {
                    const QByteArray bytes = readFile(files.next());
                    // Drops the six characters of "owner=", so "owner=chromium/Default" is kept as
                    // "chromium/Default". A file without the mark becomes "?" and would show up as
                    // an unexpected owner.
                    owners.insert(bytes.startsWith("owner=") ? QString::fromUtf8(bytes.mid(6)) : QStringLiteral("?"));
                }
            }
        });
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, CancelToken());
        // Taken out before the first check, since a failing QVERIFY returns and would leave a hook
        // that refers to variables which are gone.
        erasure::setBeforeWriteHook(nullptr);
        QVERIFY(report.allCleared());
        // Six folders with exactly one owner each: the three profiles, and for each of them its
        // folder under the cache root. Data moved to a shared place or to another profile would
        // change a key or a set.
        const QMap<QString, QSet<QString>> expected = {
            {chromium + QStringLiteral("/Default"), {QStringLiteral("chromium/Default")}},
            {chromium + QStringLiteral("/Profile 1"), {QStringLiteral("chromium/Profile 1")}},
            {cache + QStringLiteral("/Default"), {QStringLiteral("chromium/Default")}},
            {cache + QStringLiteral("/Profile 1"), {QStringLiteral("chromium/Profile 1")}},
            {firefox + QStringLiteral("/f.default"), {QStringLiteral("firefox/f.default")}},
            {home + QStringLiteral("/.cache/mozilla/firefox/f.default"), {QStringLiteral("firefox/f.default")}},
        };
        QCOMPARE(gathered, expected);
        // The folder the profiles share was erased where it was.
        QVERIFY(!QFileInfo::exists(chromium + QStringLiteral("/segmentation_platform")));
        QDirIterator left(home, {QStringLiteral(".dravoni-cleaning-*")}, QDir::Dirs | QDir::Hidden,
                          QDirIterator::Subdirectories);
        // Once the cleaning has succeeded, no staging folder may remain anywhere in the home.
        QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));
    }

    // What a cleaning stopped halfway left is a row of its own, with its
    // size, until a cleaning of any category of any profile of that browser
    // finishes it; a cleaning of another browser leaves it alone.
    void anUnfinishedCleaningIsShownAndFinishedWithItsBrowser()
    {
        const QString home = m_dir.path() + QStringLiteral("/unfinished");
        platform::BrowserPlaces places = linuxPlaces(home, {});
        places.catalogue = platform::resourcePath(QStringLiteral("EraserHistory.plist"));
        const QString chromium = home + QStringLiteral("/.config/chromium");
        const QString chrome = home + QStringLiteral("/.config/google-chrome");
        visits(chromium + QStringLiteral("/Default/History"), 1);
        visits(chromium + QStringLiteral("/Profile 1/History"), 1);
        visits(chrome + QStringLiteral("/Default/History"), 1);
        // The name of the leftover folder is what marks it as one. This one lies in the profile
        // folder and the next in the cache folder; together their 3000 and 2000 bytes make the
        // 5.00 KB expected for the one row.
        const QString left = chromium + QStringLiteral("/Default/.dravoni-cleaning-x1/0/Local Storage/000003.log");
        writeFile(left, QByteArray(3000, 'l'));
        writeFile(home + QStringLiteral("/.cache/chromium/Default/.dravoni-cleaning-x2/0/f_1"), QByteArray(2000, 'c'));
        const QString otherLeft = chrome + QStringLiteral("/Default/.dravoni-cleaning-x3/0/f_2");
        writeFile(otherLeft, QByteArray(1000, 'o'));
        // A file of that name is not a cleaning's: it stays, and is not counted.
        writeFile(chromium + QStringLiteral("/Default/.dravoni-cleaning-notes"), "mine");

        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        // Captures the tree by reference, so it also searches the new tree once a later scan has
        // replaced this one. It returns null when no row has that key and profile, which is
        // checked once before the results are used.
        const auto row = [&tree](const QString &key, const QString &profile) -> BrowserNode * {
            for (auto &b : tree) {
                if (b->key == key && b->profileId == profile)
                    return b.get();
            }
            return nullptr;
        };
        const QString chromiumKey = QStringLiteral("Chromium");
        const QString chromeKey = QStringLiteral("Google Chrome");
        QVERIFY(row(chromiumKey, QStringLiteral("Default")) && row(chromiumKey, QStringLiteral("Profile 1"))
                && row(chromeKey, QStringLiteral("Default")));
        // This pointer is valid only until the cleaning, which takes the finished category out of
        // the row again.
        const BrowserNode *unfinished = category(*row(chromiumKey, QStringLiteral("Default")),
                                                 QStringLiteral("Unfinished Cleaning"));
        QVERIFY(unfinished);
        QCOMPARE(BrowserTexts::label(unfinished->name), QStringLiteral("上次清理未完成"));
        QCOMPARE(unfinished->size, QStringLiteral("5.00 KB"));
        // The leftover is shown with the profile whose folder holds it, not with each profile of
        // that browser.
        QVERIFY(!category(*row(chromiumKey, QStringLiteral("Profile 1")), QStringLiteral("Unfinished Cleaning")));

        // Chromium's Profile 1 alone: Default's leftover goes with it, Google
        // Chrome's stays, and the rows said are the one ticked.
        for (auto &b : tree) {
            if (b.get() != row(chromiumKey, QStringLiteral("Profile 1")))
                BrowserSelection::toggleBrowser(*b);
        }
        BrowserCleaner::Report report = BrowserCleaner::clean(tree, CancelToken());
        QVERIFY(report.allCleared());
        // The count for the user is one row, the one ticked, although Default's leftover was
        // erased too and has its own entry in the report.
        QCOMPARE(report.rows(), 1);
        QVERIFY(std::any_of(report.categories.cbegin(), report.categories.cend(),
                            [](const BrowserCleaner::CategoryResult &c) {
                                return c.category == QLatin1String("Unfinished Cleaning");
                            }));
        QVERIFY(!QFileInfo::exists(chromium + QStringLiteral("/Default/.dravoni-cleaning-x1")));
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/.cache/chromium/Default/.dravoni-cleaning-x2")));
        // Only folders are leftovers. The plain file with the same beginning was neither counted
        // nor erased.
        QCOMPARE(readFile(chromium + QStringLiteral("/Default/.dravoni-cleaning-notes")), QByteArray("mine"));
        // Nothing else of Default was taken.
        QVERIFY(QFileInfo::exists(chromium + QStringLiteral("/Default/History")));
        QCOMPARE(readFile(otherLeft), QByteArray(1000, 'o'));
        // The row disappears from the tree at hand without a new scan, while Google Chrome, which
        // was not cleaned, still shows its own.
        QVERIFY(!category(*row(chromiumKey, QStringLiteral("Default")), QStringLiteral("Unfinished Cleaning")));
        QVERIFY(category(*row(chromeKey, QStringLiteral("Default")), QStringLiteral("Unfinished Cleaning")));

        // One category of Google Chrome, its unfinished row left unticked: it goes too.
        tree = BrowserScan::scan(places, CancelToken());
        // Turns off each category in the new tree except the cookies of Google Chrome, including
        // the row for the unfinished cleaning itself.
        for (auto &b : tree) {
            for (auto &c : b->categories) {
                if (b->key != chromeKey || c->name != QLatin1String("Cookies"))
                    BrowserSelection::toggleCategory(*c);
            }
        }
        QCOMPARE(category(*row(chromeKey, QStringLiteral("Default")), QStringLiteral("Unfinished Cleaning"))->tick,
                 Tick::Unticked);
        report = BrowserCleaner::clean(tree, CancelToken());
        QVERIFY(report.allCleared());
        // Cookies were asked for and the leftover came along, so the report has two entries.
        // kinds() leaves the leftover out and gives 1, the number of categories the user ticked.
        QCOMPARE(report.categories.size(), 2);
        QCOMPARE(report.categories[1].category, QStringLiteral("Unfinished Cleaning"));
        QCOMPARE(report.kinds(), 1);
        QVERIFY(!QFileInfo::exists(QFileInfo(otherLeft).path()));
        // Finished, it is no longer a row.
        QVERIFY(!category(*row(chromeKey, QStringLiteral("Default")), QStringLiteral("Unfinished Cleaning")));
        for (const auto &b : BrowserScan::scan(places, CancelToken()))
            QVERIFY(!category(*b, QStringLiteral("Unfinished Cleaning")));
    }

    void removalClearsTheImmutableFlagAndStaysBelowThePath()
    {
        const QString home = m_dir.path() + QStringLiteral("/imm");
        platform::BrowserPlaces places = linuxPlaces(home, {});
        places.catalogue = platform::resourcePath(QStringLiteral("EraserHistory.plist"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/google-chrome/Default")));
        const QString cache = home + QStringLiteral("/.cache/google-chrome/Default/Cache");
        // The file is big enough to be more than a name, and it lies one folder down, so the flag
        // has to be dealt with while walking the tree.
        writeFile(cache + QStringLiteral("/a/locked"), QByteArray(5000, 'L'));
        writeFile(home + QStringLiteral("/outside/keep"), "keep");
        // A link inside the cache goes with it, but as a link: the file it leads to has to be
        // there afterwards.
        QVERIFY(QFile::link(home + QStringLiteral("/outside"), cache + QStringLiteral("/link")));
        // The flag needs both the privilege to set it and a file system that has it. The result is
        // kept instead of checked here, so that the rest of the test runs in either case.
        const int chattr = QProcess::execute(QStringLiteral("chattr"),
                                             {QStringLiteral("+i"), cache + QStringLiteral("/a/locked")});
        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        QCOMPARE(tree.size(), size_t(1));
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, CancelToken());
        QVERIFY(report.allCleared());
        // Linux does not let even root delete a file with this flag, so an absent cache folder
        // shows that the flag was removed first.
        QVERIFY(!QFileInfo::exists(cache));
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/outside/keep")));
        // Skipped at the very end, after the other checks have passed, so the report does not
        // claim the flag was tested where it could not be set.
        if (chattr != 0)
            QSKIP("this file system has no immutable flag; the rest was checked");
    }

    void runningBrowsersOfTheSelectedKinds()
    {
        platform::FakeRunningProcesses processes;
        // The third process only begins with the name of a selected program. It has to be left
        // alone, so the names must be compared as a whole.
        processes.processes = {{10, 0, QStringLiteral("chromium")},
                               {11, 0, QStringLiteral("firefox-esr")},
                               {12, 0, QStringLiteral("chromium-wrapper")}};
        BrowserTree tree;
        // Two profiles of Chromium, one partly ticked; Firefox not ticked.
        for (const auto &[key, program, select] :
             {std::tuple{"Chromium", "chromium", 2}, std::tuple{"Chromium", "chromium", 0},
              std::tuple{"Firefox ESR", "firefox-esr", 0}}) {
            auto b = std::make_unique<BrowserNode>();
            b->key = b->appName = QString::fromLatin1(key);
            b->programs = {QString::fromLatin1(program)};
            // The number is cast straight to the enum, so these values depend on the order of its
            // members.
            b->tick = Tick(select);
            tree.push_back(std::move(b));
        }
        // Two Chromium rows, one of them selected, lead to a single process in the result. Firefox
        // is running too but is not ticked, so its process must not be found.
        const auto running = RunningBrowsers::find(RunningBrowsers::selectedBrowsers(tree), processes);
        QCOMPARE(running.size(), 1);
        QCOMPARE(running.first().pid, qint64(10));
        QCOMPARE(running.first().name, QStringLiteral("Chromium"));
        QVERIFY(RunningBrowsers::close(running, processes, 1000, CancelToken()));
        // Exactly one process was asked to end, which rules out both a second request to the same
        // one and any to the other two.
        QCOMPARE(processes.terminated, QList<qint64>{10});
    }
};

// No windows are used here, so the core application is enough and the test needs no display. The
// moc file has to be included below because the Q_OBJECT class is defined in this source file and
// not in a header.
DRAVONI_TEST_MAIN(TestBrowserRules, QCoreApplication)
#include "tst_browser_rules.moc"
