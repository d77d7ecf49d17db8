#include "TestSupport.h"

#include "core/browser/BrowserCatalogue.h"
#include "core/browser/BrowserCleaner.h"
#include "core/browser/BrowserScan.h"
#include "core/browser/BrowserTexts.h"
#include "core/browser/FirefoxProfiles.h"
#include "core/browser/RunningBrowsers.h"
#include "core/settings/Plist.h"
#include "platform/BrowserPlaces.h"
#include "platform/Paths.h"
#include "platform/fakes/FakeRunningProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

void sql(const QString &path, const char *script)
{
    QDir().mkpath(QFileInfo(path).path());
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, script, nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

void visits(const QString &path, int rows)
{
    sql(path, "create table urls(id integer primary key, url text); create table visits(id integer primary key, url integer);"
              "create table meta(key text, value text); insert into meta values('version', '1');");
    for (int i = 0; i < rows; ++i)
        sql(path, "insert into urls(url) values('http://a.example/'); insert into visits(url) values(1);");
}

// A desktop entry as an application folder holds it.
void desktopEntry(const QString &folder, const QString &id, const QString &name)
{
    writeFile(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nIcon=%2\nExec=true\n").arg(name, id).toUtf8());
}

const BrowerObj *category(const BrowerObj &browser, const QString &key)
{
    for (const auto &c : browser.chrArr) {
        if (c->name == key)
            return c.get();
    }
    return nullptr;
}

} // namespace

class TestBrowserRules : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A Linux home with its own catalogue and application folder.
    platform::BrowserPlaces linuxPlaces(const QString &home, const QVariantMap &catalogue)
    {
        platform::BrowserPlaces p;
        p.layout = platform::BrowserPlaces::Layout::Linux;
        p.userName = QStringLiteral("alice");
        p.home = home;
        p.configHome = home + QStringLiteral("/.config");
        p.cacheHome = home + QStringLiteral("/.cache");
        p.applicationFolders = {home + QStringLiteral("/.local/share/applications")};
        p.catalogue = home + QStringLiteral("/EraserHistory.plist");
        QDir().mkpath(home);
        if (!Plist::writeDictionary(p.catalogue, catalogue))
            qWarning("catalogue not written");
        return p;
    }

private Q_SLOTS:
    void firefoxProfileChoice_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two .default, no profiles.ini: the last")
            << QStringList{"aaaa.default", "zzzz.default"} << QString() << "zzzz.default";
        QTest::newRow("only .default-release, no profiles.ini: none")
            << QStringList{"abcd.default-release"} << QString() << QString();
        QTest::newRow("Install section beats Default=1")
            << QStringList{"old.default", "new.default-esr"}
            << "[Profile1]\nName=default\nIsRelative=1\nPath=old.default\nDefault=1\n\n"
               "[Profile0]\nName=default-esr\nIsRelative=1\nPath=new.default-esr\n\n"
               "[Install3B6073811A6ABF12]\nDefault=new.default-esr\nLocked=1\n"
            << "new.default-esr";
        QTest::newRow("Default=1 without Install")
            << QStringList{"a.default-release", "b.work"}
            << "[Profile0]\nName=a\nIsRelative=1\nPath=a.default-release\n\n[Profile1]\nName=b\nIsRelative=1\nPath=b.work\nDefault=1\n"
            << "b.work";
        QTest::newRow("a relative path that climbs out is refused")
            << QStringList{"x.default"} << "[Profile0]\nName=x\nIsRelative=1\nPath=../../etc\nDefault=1\n" << QString();
        QTest::newRow("a relative path naming the profiles folder itself is refused")
            << QStringList{"y.default"} << "[Install4F96D1932A9F858E]\nDefault=.\n\n[Profile0]\nName=y\nPath=./\nDefault=1\n"
            << QString();
        // ":" is where Qt keeps its compiled-in resources, never a profile.
        QTest::newRow("a resource path is refused")
            << QStringList{"z.default"} << "[Install4F96D1932A9F858E]\nDefault=:/profiles-fixture\n\n[Profile0]\nName=z\nIsRelative=0\nPath=:\nDefault=1\n"
            << QString();
        // Run from inside the profiles folder, so the folder the path names
        // exists relative to the working folder too.
        QTest::newRow("IsRelative=0 with a relative path is refused")
            << QStringList{"w.default"} << "[Profile0]\nName=w\nIsRelative=0\nPath=w.default\nDefault=1\n" << QString();
        QTest::newRow("IsRelative=0 with an absolute path is taken")
            << QStringList{"abs.default"} << "[Profile0]\nName=a\nIsRelative=0\nPath=@ROOT@abs.default\nDefault=1\n"
            << "abs.default";
    }
    void firefoxProfileChoice()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, ini);
        QFETCH(QString, expected);
        const QString root = m_dir.path() + QStringLiteral("/ff-") + QString::number(qHash(QTest::currentDataTag())) + QLatin1Char('/');
        for (const QString &f : folders)
            QVERIFY(QDir().mkpath(root + f));
        if (!ini.isEmpty())
            writeFile(root + QStringLiteral("profiles.ini"), QString(ini).replace(QStringLiteral("@ROOT@"), root).toUtf8());
        QVERIFY(QFileInfo(QStringLiteral(":/profiles-fixture")).isDir());
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root));
        const QString chosen = FirefoxProfiles::defaultProfile(root);
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(chosen, expected.isEmpty() ? QString() : QDir::cleanPath(root + expected));
    }

    void templatesTakeTheRightFolder_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pathTemplate");
        QTest::addColumn<QString>("expected");
        QTest::newRow("linux home") << 0 << "root" << "%@/.mozilla/firefox/" << "/root/.mozilla/firefox/";
        QTest::newRow("linux config") << 0 << "root" << "$XDG_CONFIG_HOME/chromium/Default/History"
                                      << "/cfg/chromium/Default/History";
        QTest::newRow("linux two placeholders") << 0 << "root" << "%@/%@" << QString();
        QTest::newRow("linux climbing out") << 0 << "root" << "%@/../etc/passwd" << QString();
        QTest::newRow("mac user") << 1 << "alice" << "/Users/%@/Library/Safari/History.db"
                                  << "/Users/alice/Library/Safari/History.db";
        QTest::newRow("mac user with a slash") << 1 << "../bob" << "/Users/%@/Library/Safari/History.db" << QString();
    }
    void templatesTakeTheRightFolder()
    {
        QFETCH(int, layout);
        QFETCH(QString, user);
        QFETCH(QString, pathTemplate);
        QFETCH(QString, expected);
        platform::BrowserPlaces p = layout == 1 ? platform::macBrowserPlaces(QString(), user) : platform::BrowserPlaces{};
        if (layout == 0) {
            p.userName = user;
            p.home = QStringLiteral("/root");
            p.configHome = QStringLiteral("/cfg");
        }
        QCOMPARE(BrowserCatalogue::fill(pathTemplate, p), expected);
    }

    void realUserHomeFromPasswordDatabase()
    {
        // Tests run as root, whose home is not under /home.
        if (!TestSupport::isRoot())
            QSKIP("needs root to know the expected home");
        qputenv("HOME", "/tmp/not-the-home");
        QCOMPARE(platform::browserPlacesForThisUser().home, QStringLiteral("/root"));
    }

    void nameWithTwoKeysUnknownKeyAndMissingEntry()
    {
        const QString home = m_dir.path() + QStringLiteral("/two");
        QVariantMap chrome{{QStringLiteral("Browsing History"), QStringLiteral("$XDG_CONFIG_HOME/google-chrome/Default/History")},
                           {QStringLiteral("Top Secret Things"), QStringLiteral("$XDG_CONFIG_HOME/google-chrome/Default/Secret")}};
        QVariantMap opera{{QStringLiteral("Browsing History"), QStringLiteral("$XDG_CONFIG_HOME/opera/History")},
                          {QStringLiteral("Top Secret Things"), QStringLiteral("$XDG_CONFIG_HOME/opera/Secret")}};
        const auto places = linuxPlaces(home, {{QStringLiteral("Google Chrome"), chrome}, {QStringLiteral("Opera"), opera}});
        const QString apps = places.applicationFolders.first();
        desktopEntry(apps, QStringLiteral("both"), QStringLiteral("Opera for Google Chrome users"));
        desktopEntry(apps, QStringLiteral("fox"), QStringLiteral("Firefox"));
        visits(home + QStringLiteral("/.config/google-chrome/Default/History"), 12);
        writeFile(home + QStringLiteral("/.config/google-chrome/Default/Secret"), QByteArray(1500, 'x'));
        writeFile(home + QStringLiteral("/.config/opera/Secret"), QByteArray(10, 'x'));

        const BrowserTree tree = BrowserScan::scan(places, CancelToken());
        QCOMPARE(tree.size(), size_t(3));
        // Listing order, then key order within one name.
        QCOMPARE(tree[0]->name, QStringLiteral("Opera for Google Chrome users"));
        QCOMPARE(tree[0]->kind, BrowserKind::GoogleChrome);
        QCOMPARE(tree[1]->kind, BrowserKind::Opera);
        QCOMPARE(tree[2]->kind, BrowserKind::Firefox);
        QVERIFY(tree[2]->chrArr.empty()); // no catalogue entry
        QCOMPARE(tree[2]->isSelect, 1);

        const BrowerObj *history = category(*tree[0], QStringLiteral("Browsing History"));
        QVERIFY(history);
        QCOMPARE(history->size, QStringLiteral("12 项"));
        QCOMPARE(history->iconName, QStringLiteral("icon_history"));
        QCOMPARE(BrowserTexts::label(history->name), QStringLiteral("浏览记录"));
        // Each node is measured by the rules of its own key: Opera's History is missing.
        QCOMPARE(category(*tree[1], QStringLiteral("Browsing History"))->size, QStringLiteral("0 项"));

        const BrowerObj *unknown = category(*tree[0], QStringLiteral("Top Secret Things"));
        QVERIFY(unknown);
        QCOMPARE(BrowserTexts::label(unknown->name), QStringLiteral("Top Secret Things"));
        QVERIFY(unknown->iconName.isEmpty());
        QCOMPARE(unknown->size, QStringLiteral("1.50 KB")); // Google Chrome measures any other key as bytes
        QCOMPARE(category(*tree[1], QStringLiteral("Top Secret Things"))->size, QString()); // Opera does not
    }

    void firefoxIsLookedForInBothProfileFolders()
    {
        // The delivered catalogue: Debian's firefox-esr makes profiles under
        // the XDG config folder, older installs under ~/.mozilla.
        const QString home = m_dir.path() + QStringLiteral("/both");
        platform::BrowserPlaces places = linuxPlaces(home, {});
        places.catalogue = platform::resourcePath(QStringLiteral("EraserHistory.plist"));
        desktopEntry(places.applicationFolders.first(), QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"));
        writeFile(home + QStringLiteral("/.config/mozilla/firefox/profiles.ini"),
                  "[Profile0]\nName=a\nIsRelative=1\nPath=new.default-esr\nDefault=1\n");
        writeFile(home + QStringLiteral("/.config/mozilla/firefox/new.default-esr/cookies.sqlite"), QByteArray(300, 'c'));
        writeFile(home + QStringLiteral("/.mozilla/firefox/old.default/cookies.sqlite"), QByteArray(200, 'c'));
        writeFile(home + QStringLiteral("/.cache/mozilla/firefox/new.default-esr/cache2/entries/A"), QByteArray(1000, 'a'));
        writeFile(home + QStringLiteral("/.config/mozilla/firefox/new.default-esr/startupCache/x"), QByteArray(500, 's'));
        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        QCOMPARE(tree.size(), size_t(1));
        QCOMPARE(category(*tree[0], QStringLiteral("Cookies"))->size, QStringLiteral("500 字节"));
        QCOMPARE(category(*tree[0], QStringLiteral("Caches"))->size, QStringLiteral("1.50 KB"));
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, places, CancelToken());
        QVERIFY(report.allCleared());
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/.mozilla/firefox/old.default/cookies.sqlite")));
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/.cache/mozilla/firefox/new.default-esr/cache2")));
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
        desktopEntry(places.applicationFolders.first(), QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"));
        const QString profile = home + QStringLiteral("/.config/mozilla/firefox/p.default-esr");
        writeFile(home + QStringLiteral("/.config/mozilla/firefox/profiles.ini"),
                  "[Profile0]\nName=p\nIsRelative=1\nPath=p.default-esr\nDefault=1\n");
        sql(profile + QStringLiteral("/places.sqlite"),
            "pragma journal_mode = wal;"
            "create table moz_origins(id integer primary key, prefix text, host text, frecency integer);"
            "create table moz_places(id integer primary key, url text, title text, rev_host text, visit_count integer,"
            " last_visit_date integer, origin_id integer, guid text);"
            "create table moz_historyvisits(id integer primary key, from_visit integer, place_id integer, visit_date integer,"
            " visit_type integer);"
            "create table moz_bookmarks(id integer primary key, type integer, fk integer, parent integer, title text);"
            "create table moz_keywords(id integer primary key, keyword text, place_id integer);"
            "create table moz_annos(id integer primary key, place_id integer, content text);"
            "create table moz_inputhistory(place_id integer, input text, primary key(place_id, input));"
            "insert into moz_origins values(1, 'http://', 'secret-host.example:8080', 100);"
            "insert into moz_origins values(2, 'https://', 'kept.example', 1);"
            "insert into moz_places values(1, 'http://secret-host.example:8080/a', 'secret-title', 'elpmaxe.tsoh-terces.',"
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
        QCOMPARE(category(*tree[0], QStringLiteral("Browsing History"))->size, QStringLiteral("2 项"));
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, places, CancelToken());
        QVERIFY(report.allCleared());
        for (const char *name : {"places.sqlite", "places.sqlite-wal", "favicons.sqlite", "favicons.sqlite-wal"}) {
            QFile f(profile + QLatin1Char('/') + QLatin1String(name));
            const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            QVERIFY2(!bytes.contains("secret"), name);
        }
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(profile + QStringLiteral("/places.sqlite")).constData(), &db,
                                 SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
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
        QCOMPARE(rows("select host from moz_origins"), QStringList(QStringLiteral("kept.example")));
        sqlite3_close(db);
        // A kept bookmark keeps its icons.
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(profile + QStringLiteral("/favicons.sqlite")).constData(), &db,
                                 SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        QCOMPARE(rows("select icon_url from moz_icons order by id"),
                 QStringList({QStringLiteral("https://kept.example/icon.png"), QStringLiteral("https://kept.example/favicon.ico")}));
        sqlite3_close(db);
    }

    void aDatabaseThatCannotBeReadIsNotShownAsEmpty()
    {
        const QString home = m_dir.path() + QStringLiteral("/bad");
        const auto places = linuxPlaces(home, {{QStringLiteral("Google Chrome"),
                                                QVariantMap{{QStringLiteral("Browsing History"), QStringLiteral("%@/History")},
                                                            {QStringLiteral("Cookies"), QStringLiteral("%@/Cookies")}}}});
        desktopEntry(places.applicationFolders.first(), QStringLiteral("g"), QStringLiteral("Google Chrome"));
        writeFile(home + QStringLiteral("/History"), QByteArray(4096, 'n')); // not a database
        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        QCOMPARE(tree.size(), size_t(1));
        QCOMPARE(category(*tree[0], QStringLiteral("Browsing History"))->size, QString());
        QCOMPARE(category(*tree[0], QStringLiteral("Cookies"))->size, QStringLiteral("0 项")); // missing: nothing kept
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, places, CancelToken());
        QVERIFY(!report.allCleared());
        QCOMPARE(report.categories.size(), 2);
        QCOMPARE(report.categories[0].outcome, BrowserCleaner::Outcome::Unreadable);
        QCOMPARE(report.categories[1].outcome, BrowserCleaner::Outcome::Cleared);
        QCOMPARE(BrowserTexts::leftText(report.categories[0].after), QStringLiteral("无法读取，可能仍有残留"));
        QVERIFY(TestSupport::logLines().join(QLatin1Char('\n')).contains(QStringLiteral("delete time error")));
    }

    void threeTickStates()
    {
        BrowerObj browser;
        browser.isSelect = 1;
        for (const char *key : {"Caches", "Cookies", "Session"})
            browser.addCategory(QString::fromLatin1(key), {});
        BrowserTree tree;
        BrowserSelection::toggleCategory(*browser.chrArr[0]);
        QCOMPARE(browser.isSelect, 2);
        BrowserSelection::toggleCategory(*browser.chrArr[1]);
        BrowserSelection::toggleCategory(*browser.chrArr[2]);
        QCOMPARE(browser.isSelect, 0);
        BrowserSelection::toggleCategory(*browser.chrArr[2]);
        QCOMPARE(browser.isSelect, 2);
        BrowserSelection::toggleBrowser(browser); // partly selected: all on
        QCOMPARE(browser.isSelect, 1);
        for (const auto &c : browser.chrArr)
            QCOMPARE(c->isSelect, 1);
        BrowserSelection::toggleBrowser(browser);
        for (const auto &c : browser.chrArr)
            QCOMPARE(c->isSelect, 0);
        auto node = std::make_unique<BrowerObj>();
        tree.push_back(std::move(node));
        QVERIFY(!BrowserSelection::anySelected(tree));
        tree[0]->isSelect = 2;
        QVERIFY(BrowserSelection::anySelected(tree));
    }

    void safariOnAMacLayout()
    {
        const QString root = m_dir.path() + QStringLiteral("/mac");
        platform::BrowserPlaces places = platform::macBrowserPlaces(root, QStringLiteral("alice"));
        QVERIFY(QFileInfo::exists(places.catalogue));
        const QString lib = root + QStringLiteral("/Users/alice/Library");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Applications/Safari.app")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Applications/Utilities/Google Chrome.app")));
        sql(lib + QStringLiteral("/Safari/History.db"),
            "create table history_items(id integer primary key, url text);"
            "create table history_visits(id integer primary key, history_item integer);"
            "insert into history_items(url) values('https://a.example/'), ('https://b.example/');"
            "insert into history_visits(history_item) values(1), (1), (2);");
        writeFile(lib + QStringLiteral("/Safari/RecentlyClosedTabs.plist"));
        QVERIFY(Plist::writeDictionary(lib + QStringLiteral("/Safari/Downloads.plist"),
                                       {{QStringLiteral("DownloadHistory"), QVariantList{QVariantMap{}, QVariantMap{}}}}));
        writeFile(lib + QStringLiteral("/Safari/LocalStorage/https_a.example_0.localstorage"));
        writeFile(lib + QStringLiteral("/WebKit/LocalStorage/one"));
        writeFile(lib + QStringLiteral("/WebKit/LocalStorage/two"));
        writeFile(lib + QStringLiteral("/Caches/Metadata/Safari/x"), QByteArray(600, 'm'));
        writeFile(lib + QStringLiteral("/Caches/com.apple.Safari/Cache.db"), QByteArray(400, 'c'));
        writeFile(lib + QStringLiteral("/Cookies/Cookies.binarycookies"));

        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        QCOMPARE(tree.size(), size_t(2));
        QCOMPARE(tree[0]->name, QStringLiteral("Safari.app"));
        QCOMPARE(BrowserTexts::displayName(tree[0]->name), QStringLiteral("Safari "));
        QCOMPARE(tree[0]->isSelect, 0);
        for (const auto &c : tree[0]->chrArr)
            QCOMPARE(c->isSelect, 0);
        QCOMPARE(tree[1]->isSelect, 1);
        const BrowerObj &safari = *tree[0];
        QCOMPARE(category(safari, QStringLiteral("Browsing History"))->size, QStringLiteral("4 项")); // 3 visits + closed tabs
        QCOMPARE(category(safari, QStringLiteral("Downloads History"))->size, QStringLiteral("2 项"));
        QCOMPARE(category(safari, QStringLiteral("Cookies"))->size, QStringLiteral("3 项"));
        QCOMPARE(category(safari, QStringLiteral("Caches"))->size, QStringLiteral("1.00 KB"));

        BrowserSelection::toggleBrowser(*tree[0]);
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, places, CancelToken());
        QVERIFY(!report.safariNotice);
        QVERIFY2(report.allCleared(), "a Safari category was left");
        for (const auto &c : safari.chrArr)
            QVERIFY2(c->size == QStringLiteral("0 项") || c->size == QStringLiteral("0 字节"), qPrintable(c->name + c->size));
        // Cookies removes the two local-storage folders, not the catalogue's path.
        QVERIFY(!QFileInfo::exists(lib + QStringLiteral("/WebKit/LocalStorage")));
        QVERIFY(QFileInfo::exists(lib + QStringLiteral("/Cookies/Cookies.binarycookies")));
        QVERIFY(!QFileInfo::exists(lib + QStringLiteral("/Safari/RecentlyClosedTabs.plist")));
        QCOMPARE(tree[0]->isSelect, 0);
    }

    void safariFolderNotWritableIsSkippedAndOthersCleaned()
    {
        const QString root = m_dir.path() + QStringLiteral("/mac2");
        platform::BrowserPlaces places = platform::macBrowserPlaces(root, QStringLiteral("bob"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Applications/Safari.app")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/Applications/Google Chrome.app")));
        const QString chrome = root + QStringLiteral("/Users/bob/Library/Application Support/Google/Chrome/Default");
        visits(chrome + QStringLiteral("/History"), 2);
        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        QCOMPARE(tree.size(), size_t(2));
        // Listed by name: Google Chrome.app, then Safari.app.
        QCOMPARE(tree[1]->kind, BrowserKind::Safari);
        BrowserSelection::toggleBrowser(*tree[1]); // Safari selected, but its folder does not exist
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, places, CancelToken());
        QVERIFY(report.safariNotice);
        QCOMPARE(tree[1]->isSelect, 1);
        QCOMPARE(category(*tree[0], QStringLiteral("Browsing History"))->size, QStringLiteral("0 项"));
        QCOMPARE(tree[0]->isSelect, 0);
    }

    void removalClearsTheImmutableFlagAndStaysBelowThePath()
    {
        const QString home = m_dir.path() + QStringLiteral("/imm");
        const auto places = linuxPlaces(home, {{QStringLiteral("Google Chrome"),
                                                QVariantMap{{QStringLiteral("Caches"), QStringLiteral("%@/cache")}}}});
        desktopEntry(places.applicationFolders.first(), QStringLiteral("g"), QStringLiteral("Google Chrome"));
        writeFile(home + QStringLiteral("/cache/a/locked"), QByteArray(5000, 'L'));
        writeFile(home + QStringLiteral("/outside/keep"), "keep");
        QVERIFY(QFile::link(home + QStringLiteral("/outside"), home + QStringLiteral("/cache/link")));
        const int chattr = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), home + QStringLiteral("/cache/a/locked")});
        BrowserTree tree = BrowserScan::scan(places, CancelToken());
        QCOMPARE(tree.size(), size_t(1));
        const BrowserCleaner::Report report = BrowserCleaner::clean(tree, places, CancelToken());
        QVERIFY(report.allCleared());
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/cache")));
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/outside/keep")));
        if (chattr != 0)
            QSKIP("this file system has no immutable flag; the rest was checked");
    }

    void runningBrowsersOfTheSelectedKinds()
    {
        platform::FakeRunningProcesses processes;
        processes.processes = {{10, 0, QStringLiteral("chromium")}, {11, 0, QStringLiteral("firefox-esr")},
                               {12, 0, QStringLiteral("chromium-wrapper")}};
        BrowserTree tree;
        for (BrowserKind k : {BrowserKind::Chromium, BrowserKind::Firefox}) {
            auto b = std::make_unique<BrowerObj>();
            b->kind = k;
            b->isSelect = k == BrowserKind::Chromium ? 2 : 0;
            tree.push_back(std::move(b));
        }
        const auto running = RunningBrowsers::find(RunningBrowsers::selectedKinds(tree), processes);
        QCOMPARE(running.size(), 1);
        QCOMPARE(running.first().pid, qint64(10));
        QVERIFY(RunningBrowsers::close(running, processes, 1000, CancelToken()));
        QCOMPARE(processes.terminated, QList<qint64>{10});
    }
};

DRAVONI_TEST_MAIN(TestBrowserRules, QCoreApplication)
#include "tst_browser_rules.moc"
