// The browser cleaner on real profiles: Debian's chromium and firefox-esr,
// two profiles each, visit pages of a local server under a home of their
// own (one page stores data through localStorage, sessionStorage,
// IndexedDB, a service worker with its cache, and a cookie), then the
// command line measures and cleans that home. Browsers, the command line and sqlite3
// all run as the unprivileged user nobody, so that the running-browser check
// sees only the browsers this test starts, never another program's.
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

// The user and group id of nobody as a number, for chown(). The setpriv arguments and the
// recursive chown spell the same 65534 out as text, so a change here has to be made there too.
constexpr int Nobody = 65534;

// Decides between running and skipping the whole test. It searches the PATH of the test program
// itself, while the browsers later get a short fixed PATH from env.
bool haveTools()
{
    for (const char *tool : {"chromium", "firefox-esr", "sqlite3", "python3", "setpriv"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    }
    return true;
}

// Gives empty bytes for a file that cannot be opened as well as for an empty one. Callers use that
// to append a "-wal" file without asking first whether the database has one at the moment.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and these tests depend on it.
// initTestCase builds one home that all of them share, the refusal and lock tests clean parts of
// it, the raw image test works on a copy, cleaningLeavesNothingReadable empties the rest, and
// browsersOpenTheCleanedProfiles needs that result. Moving a test changes the counts the later
// ones find.
class TestBrowserProfiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Goes to commands as HOME through asNobody() and to the command line as --home through cli().
    // Both read it at each call, so the raw image test can point them at its copy by assigning
    // this one field.
    QString m_home;
    // The folder the local server serves. It lies beside the home, not in it, so neither the
    // change of owner nor the cleaning touches the pages.
    QString m_site;
    QProcess m_server;
    QString m_origin; // http://127.0.0.1:PORT
    // Read from profiles.ini after Firefox made the profile, because Firefox puts a random part
    // before the name and the folder cannot be known beforehand.
    QString m_firefoxProfile;
    QString m_firefoxSecond;
    // The exact bytes written as Chromium's bookmarks, compared byte for byte after the cleaning.
    QByteArray m_chromiumBookmarks;
    int m_firefoxBookmarks = 0;

    QString chromium() const { return m_home + QStringLiteral("/.config/chromium/Default"); }
    QString chromiumSecond() const { return m_home + QStringLiteral("/.config/chromium/Profile 1"); }

    // Runs a command as nobody with the test home as its home; returns the exit
    // status (-1 when it did not end in time) and its standard output.
    int asNobody(const QStringList &command, QByteArray *out = nullptr, int timeoutMs = 90000,
                 QByteArray *err = nullptr)
    {
        QProcess p;
        // The order of this chain matters: setpriv drops root first, then env -i throws away the
        // inherited environment, so no XDG variable of the test program reaches a browser and it
        // falls back to .config and .cache below HOME. The caller's command has to come last, as
        // each of these programs runs whatever follows its own arguments.
        QStringList args{QStringLiteral("setpriv"),
                         QStringLiteral("--reuid=65534"),
                         QStringLiteral("--regid=65534"),
                         QStringLiteral("--clear-groups"),
                         QStringLiteral("env"),
                         QStringLiteral("-i"),
                         QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
                         QStringLiteral("HOME=") + m_home,
                         QStringLiteral("USER=nobody"),
                         QStringLiteral("LANG=C.UTF-8")};
        args += command;
        // In a process group of its own, so that helpers a browser leaves
        // behind for a moment are waited for too.
        p.start(QStringLiteral("setsid"), args);
        // A command that could not be started gives -1 like one that ran too long, and leaves out
        // and err untouched.
        if (!p.waitForStarted())
            return -1;
        // setsid, started by a child that leads no process group, makes the new session in its own
        // process and then turns into the command. The process id is therefore also the group id,
        // which the negative kill() below and waitForGroup() rely on.
        const pid_t group = pid_t(p.processId());
        const bool ended = p.waitForFinished(timeoutMs);
        if (!ended) {
            ::kill(-group, SIGKILL);
            // Waits a second time so that the killed process is collected before p goes out of
            // scope.
            p.waitForFinished();
        }
        // Also done after a normal end. A browser helper that outlives its parent could still hold
        // a profile's database or be seen as a running browser by the next command.
        waitForGroup(group);
        if (!ended)
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        const QByteArray errors = p.readAllStandardError();
        if (err)
            *err = errors;
        // A crash becomes -1, so it cannot be mistaken for one of the command line's own statuses,
        // of which the tests expect 0, 1 and 3.
        const int rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // The failure is printed only when the caller did not take the error text itself. The last
        // 2000 bytes are enough, since browsers write a lot before the message that counts.
        if (rc != 0 && !err)
            qWarning("%s: exit %d: %s", qPrintable(command.first()), rc, errors.right(2000).constData());
        return rc;
    }

    static void waitForGroup(pid_t group) { TestSupport::waitForProcessGroup(group, 20000); }

    // Returns what sqlite3 printed, without the line end, so a single count comes back as text
    // such as "3". A failed query gives an empty string, which equals no expected count and so
    // fails the comparison in the caller.
    QString query(const QString &db, const QString &sql)
    {
        QByteArray out;
        asNobody({QStringLiteral("sqlite3"), db, sql}, &out);
        return QString::fromUtf8(out).trimmed();
    }

    // For statements that change a database. QVERIFY2 returns from this helper only: the failure
    // is recorded for the running test function, but the caller goes on with its next line.
    void runSql(const QString &db, const QString &sql)
    {
        QByteArray out, err;
        const int rc = asNobody({QStringLiteral("sqlite3"), db, sql}, &out, 30000, &err);
        QVERIFY2(rc == 0, err.constData());
    }

    // Runs the browsers command on the test home; without further arguments it lists, with "clean"
    // it cleans and prints rows of the same form. The rows end up in sizes under
    // "KEY:FOLDER/Category", for example "Chromium:Default/Cookies" with the value "1 个网站". A row
    // that was not printed is simply absent, and value() then gives an empty string.
    int cli(const QStringList &args, QMap<QString, QString> *sizes = nullptr, QByteArray *err = nullptr)
    {
        QByteArray out;
        const int rc = asNobody(
            QStringList{TestSupport::binary(QStringLiteral("dravoni-cli")), QStringLiteral("browsers")} + args
                + QStringList{QStringLiteral("--home"), m_home},
            &out, 120000, err);
        if (sizes) {
            // Empties the map first, so that no row of an earlier call passes for a new one.
            sizes->clear();
            // Carried from line to line: a category line does not name its browser and belongs to
            // the last browser line above it.
            QString browser;
            for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
                static const QRegularExpression b(QStringLiteral("^browser=([^\t]*)\tkey=([^\t]*)\tprofile=([^\t]*)"));
                // A category line starts with a tab, which keeps it apart from a browser line.
                // Each field runs up to the next tab, so values may contain spaces, as "Browsing
                // History" does, and a tab has to follow the size as well.
                static const QRegularExpression c(
                    QStringLiteral("^\tcategory=([^\t]*)\tlabel=[^\t]*\tsize=([^\t]*)\t"));
                // Joins the key with the last part of the profile path: key "Google Chrome" and a
                // path ending in "/Profile 1" give "Google Chrome:Profile 1". This is also the
                // form that --only takes to name one profile.
                if (const auto m = b.match(line); m.hasMatch())
                    browser = m.captured(2) + QLatin1Char(':') + QFileInfo(m.captured(3)).fileName();
                else if (const auto m2 = c.match(line); m2.hasMatch())
                    sizes->insert(browser + QLatin1Char('/') + m2.captured(1), m2.captured(2));
            }
        }
        return rc;
    }

    QString page(int n) const { return m_origin + QStringLiteral("/p%1.html").arg(n); }

    // The page that stores data of every kind, in Chromium's second profile.
    void visitWithChromiumSecondProfile(const QString &userDataDir)
    {
        QByteArray out;
        QCOMPARE(
            asNobody({QStringLiteral("chromium"), QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                      QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                      QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                      QStringLiteral("--user-data-dir=") + userDataDir, QStringLiteral("--profile-directory=Profile 1"),
                      QStringLiteral("--virtual-time-budget=3000"), QStringLiteral("--dump-dom"),
                      m_origin + QStringLiteral("/store.html")},
                     &out),
            0);
        // The word stands in the fixed body of the page, so it shows that the page was loaded.
        // That data was really stored is checked later, by the Site Data size and by searching the
        // profile's files.
        QVERIFY2(out.contains("stored"), out.constData());
    }

    // Starts the browser anew for each page and names no profile, so the visits go to Default:
    // three runs, three visits and three cookies. The printed page must hold its own number, as an
    // error page could end with status 0 too.
    void visitWithChromium(const QString &userDataDir)
    {
        for (int i = 1; i <= 3; ++i) {
            QByteArray out;
            QCOMPARE(asNobody({QStringLiteral("chromium"), QStringLiteral("--headless=new"),
                               QStringLiteral("--no-sandbox"), QStringLiteral("--user-data-dir=") + userDataDir,
                               QStringLiteral("--virtual-time-budget=2000"), QStringLiteral("--dump-dom"), page(i)},
                              &out),
                     0);
            QVERIFY(out.contains("page " + QByteArray::number(i)));
        }
    }

    // A second Firefox profile loads the storing page.
    void visitWithFirefoxSecondProfile()
    {
        // With -CreateProfile Firefox only adds the profile and ends, so asNobody() can wait for
        // it. The browser proper starts in the next call.
        QCOMPARE(asNobody({QStringLiteral("firefox-esr"), QStringLiteral("--headless"),
                           QStringLiteral("-CreateProfile"), QStringLiteral("second")}),
                 0);
        const QString ini = readAll(m_home + QStringLiteral("/.config/mozilla/firefox/profiles.ini"));
        // By now profiles.ini lists the first profile too, so the pattern asks for a folder ending
        // in ".second" instead of taking the first path it meets.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Path=(\\S+\\.second)")).match(ini);
        QVERIFY2(m.hasMatch(), qPrintable(ini));
        m_firefoxSecond = m_home + QStringLiteral("/.config/mozilla/firefox/") + m.captured(1);
        // Taking a screenshot makes a headless Firefox load the page and quit by itself, so no
        // signal or waiting on its files is needed here.
        QCOMPARE(asNobody({QStringLiteral("firefox-esr"), QStringLiteral("--headless"), QStringLiteral("-P"),
                           QStringLiteral("second"), QStringLiteral("--screenshot"),
                           m_home + QStringLiteral("/second.png"), m_origin + QStringLiteral("/store.html")}),
                 0);
        QVERIFY(QFileInfo::exists(m_firefoxSecond + QStringLiteral("/storage/default")));
    }

    void visitWithFirefox()
    {
        QCOMPARE(asNobody({QStringLiteral("firefox-esr"), QStringLiteral("--headless"),
                           QStringLiteral("-CreateProfile"), QStringLiteral("dravoni")}),
                 0);
        const QString ini = readAll(m_home + QStringLiteral("/.config/mozilla/firefox/profiles.ini"));
        // Takes the first path in the file, which is right only while "dravoni" is the sole
        // profile. That is why this visit has to come before the one that creates the second
        // profile.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Path=(\\S+)")).match(ini);
        QVERIFY2(m.hasMatch(), "firefox-esr wrote no profiles.ini in the XDG config folder");
        m_firefoxProfile = m_home + QStringLiteral("/.config/mozilla/firefox/") + m.captured(1);
        // Started here and not through asNobody(), which would wait for the end: this Firefox has
        // to keep running while its databases are watched, and quits only when told to.
        QProcess ff;
        ff.start(QStringLiteral("setsid"),
                 {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                  QStringLiteral("--clear-groups"), QStringLiteral("env"), QStringLiteral("-i"),
                  QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("HOME=") + m_home, QStringLiteral("firefox-esr"),
                  QStringLiteral("--headless"), QStringLiteral("-P"), QStringLiteral("dravoni"), page(1), page(2),
                  page(3)});
        QVERIFY(ff.waitForStarted());
        const pid_t group = pid_t(ff.processId());
        QVERIFY(group > 0);
        // Firefox holds places.sqlite locked while it runs: watch the server's
        // log for the three pages instead, then give it time to write them down.
        QByteArray log;
        for (int i = 0;
             i < 120 && !(log.contains("GET /p1.html") && log.contains("GET /p2.html") && log.contains("GET /p3.html"));
             ++i) {
            m_server.waitForReadyRead(250);
            log += m_server.readAll();
        }
        // Then wait until its databases hold the three titles (a title is
        // stored after its visit) and the three pages' cookies, which it
        // writes down in batches of its own, before asking it to quit: a
        // loaded machine may take far longer than the pages did.
        const QString places = m_firefoxProfile + QStringLiteral("/places.sqlite");
        const QString cookies = m_firefoxProfile + QStringLiteral("/cookies.sqlite");
        // Looks at the raw bytes, since sqlite3 could not read the databases while Firefox has
        // them locked. The main file and its "-wal" are read together, because a committed row may
        // be in the log alone until SQLite moves it over. For page 2 that means finding
        // "visit-marker-2" in places and "tracker2" in cookies.
        auto written = [&] {
            const QByteArray titles = readAll(places) + readAll(places + QStringLiteral("-wal"));
            const QByteArray jar = readAll(cookies) + readAll(cookies + QStringLiteral("-wal"));
            for (const char n : {'1', '2', '3'}) {
                if (!titles.contains(QByteArray("visit-marker-") + n) || !jar.contains(QByteArray("tracker") + n))
                    return false;
            }
            return true;
        };
        // Looks again at each change in the profile folder, where both databases and their logs
        // lie. After a minute without all six words the test fails here, before Firefox is told to
        // quit.
        QVERIFY(TestSupport::waitOnFolders({m_firefoxProfile}, written, 60000));
        ::kill(group, SIGTERM);
        // The signal went to the first process alone, not to the whole group, so Firefox can shut
        // its helpers down in its own order and close its databases. waitForGroup() then waits for
        // those helpers.
        QVERIFY(ff.waitForFinished(30000));
        waitForGroup(group);
        // Counts only visits to the local server, so a page Firefox opens of its own accord at a
        // first start cannot disturb the number.
        const QString visits = query(m_firefoxProfile + QStringLiteral("/places.sqlite"),
                                     QStringLiteral("select count(*) from moz_historyvisits where place_id in "
                                                    "(select id from moz_places where url like 'http://127.0.0.1:%')"));
        QCOMPARE(visits, QStringLiteral("3"));
    }

private Q_SLOTS:
    // Builds everything the tests read, in an order that matters: the server before the visits,
    // the visits before the SQL, since the browsers make those databases and must have let go of
    // them, and the copies for Google Chrome and Opera after the rows and bookmarks they are to
    // carry. The change of owner comes last, over all that root wrote.
    void initTestCase()
    {
        if (!haveTools())
            QSKIP("needs chromium, firefox-esr, sqlite3, python3 and setpriv (dravoni.sh installs them)");
        if (!TestSupport::isRoot())
            QSKIP("runs the browsers as the user nobody, which needs root");
        QVERIFY(m_dir.isValid());
        // nobody must reach the home through the temporary folders above it.
        for (QDir d(m_dir.path()); !d.isRoot(); d.cdUp())
            QFile::setPermissions(d.path(), QFile::permissions(d.path()) | QFileDevice::ExeOther);
        m_home = m_dir.path() + QStringLiteral("/home");
        m_site = m_dir.path() + QStringLiteral("/site");
        QVERIFY(QDir().mkpath(m_home) && QDir().mkpath(m_site));
        for (int i = 1; i <= 3; ++i) {
            QFile f(m_site + QStringLiteral("/p%1.html").arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Each page leaves three different traces: the title for the history, the cookie, and
            // the body text that the visits check. max-age keeps the cookie beyond the end of the
            // browser, which matters as Chromium is restarted for each page. One arg() call fills
            // each %1, so page 2 gets visit-marker-2, tracker2, v2 and "page 2".
            f.write(QStringLiteral("<html><head><title>visit-marker-%1</title><script>document.cookie='tracker%1=v%1; "
                                   "max-age=86400; path=/';</script></head><body>page %1</body></html>")
                        .arg(i)
                        .toUtf8());
        }
        {
            QFile f(m_site + QStringLiteral("/store.html"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Names or values in each kind of storage contain "visit-marker", so one search for
            // that word finds what is left of any of them.
            f.write("<html><head><title>visit-marker-store</title><script>\n"
                    "document.cookie = 'tracker=visit-marker-cookie; max-age=86400; path=/';\n"
                    "localStorage.setItem('visit-marker-ls', 'visit-marker-value');\n"
                    "sessionStorage.setItem('visit-marker-ss', 'visit-marker-value');\n"
                    "const r = indexedDB.open('visit-marker-db', 1);\n"
                    "r.onupgradeneeded = e => e.target.result.createObjectStore('s');\n"
                    "r.onsuccess = e => e.target.result.transaction('s', "
                    "'readwrite').objectStore('s').put('visit-marker-value', 'k');\n"
                    "navigator.serviceWorker.register('sw.js');\n"
                    "</script></head><body>stored</body></html>");
            // The worker puts store.html into its cache on installation, so the page's whole text,
            // markers included, is stored a second time. Browsers allow a service worker over
            // plain http here because a loopback address counts as a secure context.
            QFile w(m_site + QStringLiteral("/sw.js"));
            QVERIFY(w.open(QIODevice::WriteOnly));
            w.write("self.addEventListener('install', e => e.waitUntil(caches.open('visit-marker-cache')"
                    ".then(c => c.add('store.html'))));\n");
        }
        // Needed before the first browser starts, as it has to create its folders in here as
        // nobody.
        QVERIFY(::chown(QFile::encodeName(m_home).constData(), Nobody, Nobody) == 0);

        // Python's http.server prints its banner to standard output and its request log to
        // standard error. Merged, one read gets both: the banner below, the requests in
        // visitWithFirefox().
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the system pick a free one, so tests running side by side do not collide.
        // The number is known only from the banner, and -u keeps Python from holding that banner
        // back in a buffer when it writes to a pipe.
        m_server.start(QStringLiteral("python3"),
                       {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("0"),
                        QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), m_site});
        QVERIFY(m_server.waitForStarted());
        QRegularExpressionMatch port;
        QByteArray banner;
        // Up to 50 waits of 200 ms, so about ten seconds at most. The text is collected across
        // reads, as the banner may arrive in pieces.
        for (int i = 0; i < 50 && !port.hasMatch(); ++i) {
            m_server.waitForReadyRead(200);
            banner += m_server.readAll();
            port = QRegularExpression(QStringLiteral("port (\\d+)")).match(QString::fromUtf8(banner));
        }
        QVERIFY2(port.hasMatch(), banner.constData());
        m_origin = QStringLiteral("http://127.0.0.1:") + port.captured(1);

        visitWithChromium(m_home + QStringLiteral("/.config/chromium"));
        // A failed check inside a visit ends only that helper. Without asking here, the set-up
        // would go on with a profile that is half made.
        QVERIFY(!QTest::currentTestFailed());
        visitWithChromiumSecondProfile(m_home + QStringLiteral("/.config/chromium"));
        QVERIFY(!QTest::currentTestFailed());
        // Puts the row straight into the table Chromium made during its visits. The tests only
        // count it and see it go, so the password need not be one the browser could decrypt. Only
        // Default gets a login, and the copies made below inherit it.
        runSql(
            chromium() + QStringLiteral("/Login Data"),
            QStringLiteral("insert into logins(origin_url, signon_realm, username_value, password_value, date_created,"
                           " blacklisted_by_user, scheme) values('%1/login', '%1/', 'alice', x'736563726574', 1, 0, 0)")
                .arg(m_origin));
        // The address is not the local server's and holds no page marker. It may therefore stay in
        // the file after the cleaning without being taken for a trace.
        m_chromiumBookmarks =
            R"({"checksum": "", "roots": {"bookmark_bar": {"children": [{"name": "Kept",)"
            R"( "type": "url", "url": "https://kept.example/"}], "name": "Bookmarks bar", "type": "folder"}},)"
            R"( "version": 1})";
        {
            QFile b(chromium() + QStringLiteral("/Bookmarks"));
            QVERIFY(b.open(QIODevice::WriteOnly));
            b.write(m_chromiumBookmarks);
        }
        visitWithFirefox();
        QVERIFY(!QTest::currentTestFailed());
        visitWithFirefoxSecondProfile();
        QVERIFY(!QTest::currentTestFailed());
        runSql(
            m_firefoxProfile + QStringLiteral("/logins.db"),
            QStringLiteral("insert into loginsL(origin, httpRealm, timeCreated, timePasswordChanged, guid, secFields)"
                           " values('%1', 'realm', 1, 1, '{0000-dravoni}', 'encrypted')")
                .arg(m_origin));
        const QString places = m_firefoxProfile + QStringLiteral("/places.sqlite");
        const QString countBookmarks = QStringLiteral("select count(*) from moz_bookmarks where type = 1");
        // Firefox imports its default bookmarks some time after the first
        // start, so a loaded machine may have stopped it before. One bookmark
        // of our own in its toolbar folder is always there, added as another
        // program adds one: without an origin, which a cleaning comparing
        // with the places' origins must cope with.
        runSql(places,
               QStringLiteral("insert into moz_places(url, title, rev_host, hidden, typed, frecency, guid, url_hash)"
                              " values('https://kept.example/', 'Kept', 'elpmaxe.tpek.', 0, 0, 0, 'dravonikept1', 0)"));
        // The toolbar folder is found by its fixed guid, since its id may differ. Were the folder
        // absent, the select would give no row and nothing would be added. The guids made up here
        // have the twelve characters Places uses, and rev_host above is the host backwards with a
        // dot at the end: kept.example becomes elpmaxe.tpek.
        runSql(places, QStringLiteral(
                           "insert into moz_bookmarks(type, fk, parent, position, title, dateAdded, lastModified, guid)"
                           " select 1, (select id from moz_places where guid = 'dravonikept1'), id, 0, 'Kept', 1, 1,"
                           " 'dravonibmk01' from moz_bookmarks where guid = 'toolbar_____'"));
        // Taken after the insert, so it is the number that has to be there again when everything
        // else is gone.
        m_firefoxBookmarks = query(places, countBookmarks).toInt();
        QVERIFY(m_firefoxBookmarks > 0);
        // Makes sure the special case is really present: exactly one place without an origin, the
        // one added above.
        QCOMPARE(query(places, QStringLiteral("select count(*) from moz_places where origin_id is null")),
                 QStringLiteral("1"));

        // Google Chrome and Opera: copies of the Chromium profile in their folders.
        QCOMPARE(
            QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), m_home + QStringLiteral("/.config/chromium"),
                                                     m_home + QStringLiteral("/.config/google-chrome")}),
            0);
        // Copies the Default profile itself, not the folder around it, so Opera's files lie
        // directly in .config/opera. Its row in the listing therefore has nothing after the colon:
        // "Opera:/Save Password".
        QCOMPARE(QProcess::execute(QStringLiteral("cp"),
                                   {QStringLiteral("-a"), chromium(), m_home + QStringLiteral("/.config/opera")}),
                 0);
        // A search term in the history database, there to show that it is not counted as a saved
        // login: Opera still has to report just the one login copied from Chromium.
        runSql(
            m_home + QStringLiteral("/.config/opera/History"),
            QStringLiteral(
                "insert into keyword_search_terms(keyword_id, url_id, term, normalized_term) values(2, 1, 'q', 'q')"));
        const QString apps = m_home + QStringLiteral("/.local/share/applications");
        QVERIFY(QDir().mkpath(apps));
        // The names written into these desktop entries are spelled exactly like the keys "Google
        // Chrome" and "Opera" by which the tests look rows up.
        for (const auto &[id, name] : {std::pair{"google-chrome", "Google Chrome"}, std::pair{"opera", "Opera"}}) {
            QFile f(apps + QLatin1Char('/') + QString::fromLatin1(id) + QStringLiteral(".desktop"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=true\n");
        }
        // Root wrote the bookmarks and the desktop entries, and cp -a kept that owner in the
        // copies. The cleaning runs as nobody and has to be able to change and remove them all.
        QCOMPARE(
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), m_home}),
            0);
    }

    void cleanupTestCase()
    {
        // The check covers a run in which initTestCase was skipped or failed before the server was
        // started.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    // The row of one profile in the command line's listing: "KEY:FOLDER".
    QString firefoxRow(const QString &profile) const
    {
        // Stands among the slots but is not run as a test, because Qt Test takes only functions
        // without arguments that return nothing.
        return QStringLiteral("Firefox ESR:") + QFileInfo(profile).fileName();
    }

    // Counted as a user counts them: a visited page is one visit, the sites
    // that set cookies are sites however many cookies each set.
    void scanCountsMatchSqlite()
    {
        QMap<QString, QString> sizes;
        QCOMPARE(cli({}, &sizes), 0);
        // A cookie for a whole domain is stored with a dot before the host. Without trimming it,
        // ".a.example" and "a.example" would count as two sites.
        const QString sites = QStringLiteral("select count(distinct ltrim(host_key, '.')) from cookies");
        for (const QString &key : {QStringLiteral("Chromium"), QStringLiteral("Google Chrome")}) {
            const QString dir = m_home
                                + (key == QLatin1String("Chromium") ? QStringLiteral("/.config/chromium/")
                                                                    : QStringLiteral("/.config/google-chrome/"));
            for (const QString &profile : {QStringLiteral("Default"), QStringLiteral("Profile 1")}) {
                const QString row = key + QLatin1Char(':') + profile;
                // Asks the same file twice, through the command line and through sqlite3. The
                // fixed numbers further down are needed as well, since two equal counts could
                // still both be wrong.
                QCOMPARE(
                    sizes.value(row + QStringLiteral("/Browsing History")),
                    query(dir + profile + QStringLiteral("/History"), QStringLiteral("select count(*) from visits"))
                        + QStringLiteral(" 次访问"));
                QCOMPARE(sizes.value(row + QStringLiteral("/Cookies")),
                         query(dir + profile + QStringLiteral("/Cookies"), sites) + QStringLiteral(" 个网站"));
            }
            // The three pages of Default, and the one page Profile 1 visited.
            QCOMPARE(sizes.value(key + QStringLiteral(":Default/Browsing History")), QStringLiteral("3 次访问"));
            QCOMPARE(sizes.value(key + QStringLiteral(":Profile 1/Browsing History")), QStringLiteral("1 次访问"));
            QCOMPARE(sizes.value(key + QStringLiteral(":Default/Save Password")), QStringLiteral("1 个登录"));
            QVERIFY(sizes.value(key + QStringLiteral(":Profile 1/Site Data")) != QStringLiteral("0 字节"));
        }
        // Three cookies, all of the one site that served the pages.
        QCOMPARE(query(chromium() + QStringLiteral("/Cookies"), QStringLiteral("select count(*) from cookies")),
                 QStringLiteral("3"));
        QCOMPARE(sizes.value(QStringLiteral("Chromium:Default/Cookies")), QStringLiteral("1 个网站"));
        QCOMPARE(sizes.value(QStringLiteral("Chromium:Profile 1/Cookies")), QStringLiteral("1 个网站"));
        // Opera's search terms are not login data.
        QCOMPARE(sizes.value(QStringLiteral("Opera:/Save Password")), QStringLiteral("1 个登录"));
        const QString places = m_firefoxProfile + QStringLiteral("/places.sqlite");
        const QString ff = firefoxRow(m_firefoxProfile);
        // Unlike the query after the visit this one counts each visit in the database, whatever
        // its address, because the command line is to count them all.
        QCOMPARE(sizes.value(ff + QStringLiteral("/Browsing History")),
                 query(places, QStringLiteral("select count(*) from moz_historyvisits")) + QStringLiteral(" 次访问"));
        QCOMPARE(sizes.value(ff + QStringLiteral("/Save Password")), QStringLiteral("1 个登录"));
        QCOMPARE(sizes.value(ff + QStringLiteral("/Cookies")), QStringLiteral("1 个网站"));
        QVERIFY(sizes.value(firefoxRow(m_firefoxSecond) + QStringLiteral("/Site Data")) != QStringLiteral("0 字节"));
        // What the cleaning must remove is there to be found in the raw files.
        const QByteArray host = m_origin.mid(7).toLatin1();
        // These searches prove that the method works: if they found nothing now, the same search
        // coming back empty after the cleaning would mean nothing.
        QVERIFY(readAll(chromium() + QStringLiteral("/History")).contains(host));
        // The newest rows may still be in the write-ahead log alone, so both files are searched as
        // one.
        QVERIFY((readAll(places) + readAll(places + QStringLiteral("-wal"))).contains(host));
        QVERIFY(!filesHolding(chromiumSecond()).isEmpty());
        QVERIFY(!filesHolding(m_firefoxSecond).isEmpty());
    }

    // Every file below folder whose bytes hold the server's address or a
    // marker of the pages.
    QStringList filesHolding(const QString &folder) const
    {
        const QByteArray host = m_origin.mid(7).toLatin1(); // 127.0.0.1:PORT
        QStringList found;
        // Hidden files are included, as a trace in a dot file counts like any other. A folder that
        // does not exist gives an empty list.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            const QByteArray bytes = readAll(f);
            if (bytes.contains(host) || bytes.contains("visit-marker") || bytes.contains("127.0.0.1+"))
                found << f;
        }
        return found;
    }

    // The browser runs on a scratch profile, not on the one to be cleaned, and the cleaning is
    // refused all the same: a running Chromium blocks Chromium's data whichever profile it has
    // open. Results are gathered first and checked only once the browser is gone, since a failing
    // check returns at once and would leave it running.
    void runningBrowserIsRefused()
    {
        // Chromium writes the port of its debugging endpoint into the profile
        // once the browser runs: the folder is made first, to watch it.
        const QString scratch = m_dir.path() + QStringLiteral("/scratch-profile");
        QVERIFY(QDir().mkpath(scratch));
        QVERIFY(::chown(QFile::encodeName(scratch).constData(), Nobody, Nobody) == 0);
        QProcess browser;
        // Its own process group: /usr/bin/chromium is a script that starts the browser.
        browser.start(QStringLiteral("setsid"),
                      {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"), QStringLiteral("env"), QStringLiteral("-i"),
                       QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("HOME=") + m_home,
                       QStringLiteral("chromium"), QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                       QStringLiteral("--user-data-dir=") + scratch, QStringLiteral("--remote-debugging-port=0"),
                       QStringLiteral("about:blank")});
        QVERIFY(browser.waitForStarted());
        // Taken now: once the process is gone processId() is 0, and kill(0) is our own group.
        const pid_t group = pid_t(browser.processId());
        QVERIFY(group > 0);
        QVERIFY(TestSupport::waitOnFolders(
            {scratch}, [&] { return QFileInfo::exists(scratch + QStringLiteral("/DevToolsActivePort")); }, 60000));
        QByteArray err;
        // Expected to be refused: status 3, the browser named in the error text and the history
        // untouched, all checked further down.
        const int rc = cli(
            {QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"), QStringLiteral("Chromium")},
            nullptr, &err);
        // Asked to, the command line ends the browser and then cleans.
        QByteArray closeErr;
        const int closed = cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                                QStringLiteral("Chromium/Cookies"), QStringLiteral("--close-browsers")},
                               nullptr, &closeErr);
        // Has to be read before the signal below. Only then does it say that the command line
        // ended the browser, and not this test.
        const bool browserEnded = browser.waitForFinished(20000);
        ::kill(-group, SIGTERM);
        browser.waitForFinished(20000);
        // The tests that follow clean Chromium too, and would be refused if a helper of this
        // browser were still alive.
        waitForGroup(group);
        QVERIFY2(closed == 0, closeErr.constData());
        QVERIFY(browserEnded);
        QCOMPARE(query(chromium() + QStringLiteral("/Cookies"), QStringLiteral("select count(*) from cookies")),
                 QStringLiteral("0"));
        QCOMPARE(rc, 3);
        QVERIFY2(err.contains("running: chromium"), err.constData());
        // The refused run left all three addresses. The second run was limited to cookies, so it
        // does not disturb this count.
        QCOMPARE(query(chromium() + QStringLiteral("/History"), QStringLiteral("select count(*) from urls")),
                 QStringLiteral("3"));
        // One profile named by its key and folder: the other profile keeps its cookies.
        const QString chrome = m_home + QStringLiteral("/.config/google-chrome/");
        // The filter takes three forms, all used here: a browser alone, browser/category for its
        // profiles together, and browser:folder/category for a single profile.
        QCOMPARE(cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                      QStringLiteral("Google Chrome:Profile 1/Cookies")}),
                 0);
        QCOMPARE(query(chrome + QStringLiteral("Profile 1/Cookies"), QStringLiteral("select count(*) from cookies")),
                 QStringLiteral("0"));
        QCOMPARE(query(chrome + QStringLiteral("Default/Cookies"), QStringLiteral("select count(*) from cookies")),
                 QStringLiteral("3"));
        // Another browser's files may be cleaned meanwhile: Firefox was not asked for.
        QCOMPARE(cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                      QStringLiteral("Firefox ESR/Autofill")}),
                 0);
    }

    void lockedDatabaseShowsItsRealCount()
    {
        const QString history = m_home + QStringLiteral("/.config/google-chrome/Default/History");
        QProcess holder;
        QByteArray why;
        // "begin immediate" keeps other programs from writing but still lets them read. The
        // command line can therefore count the three visits though it cannot delete them, which is
        // the case under test.
        QVERIFY2(TestSupport::holdDatabaseLock(holder, history, QStringLiteral("begin immediate"), &why),
                 why.constData());
        QMap<QString, QString> sizes;
        QByteArray err;
        const int rc = cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                            QStringLiteral("Google Chrome/Browsing History")},
                           &sizes, &err);
        // Closing its input makes the holder let go. This comes before the checks, so that a
        // failing one does not leave the lock in place.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        // Status 1 means that something was left behind, unlike 3 for a refusal before any
        // cleaning.
        QCOMPARE(rc, 1);
        // Left with its reason and what was counted again, never "0 次访问".
        QCOMPARE(sizes.value(QStringLiteral("Google Chrome:Default/Browsing History")),
                 QStringLiteral("仍有残留（正在被使用）：3 次访问"));
        QVERIFY2(err.contains("仍有残留（正在被使用）：3 次访问"), err.constData());
        // Its other profile was not locked, and is clean.
        QCOMPARE(sizes.value(QStringLiteral("Google Chrome:Profile 1/Browsing History")), QStringLiteral("0 次访问"));
        // The addresses are all still there, so the locked database was not cleaned by half.
        QCOMPARE(query(history, QStringLiteral("select count(*) from urls")), QStringLiteral("3"));
    }

    // The same profiles copied onto an ext4 file system of their own and
    // cleaned there: afterwards neither the live files nor the free blocks of
    // the raw image hold a visited address or a page marker. (What the
    // browsers left in free blocks while they ran is not in the copy: the
    // end page's free-space wipe is for that.)
    void rawImageHoldsNoCopyAfterCleaning()
    {
        const QString image = m_dir.path() + QStringLiteral("/home.img");
        const QString mnt = m_dir.path() + QStringLiteral("/mnt");
        QVERIFY(QDir().mkpath(mnt));
        // A new sparse file reads as zeros, so each match found in the image later comes from the
        // files copied into it.
        QCOMPARE(QProcess::execute(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("256M"), image}),
                 0);
        QCOMPARE(QProcess::execute(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image}),
                 0);
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mnt}),
                 0);
        const QString copy = mnt + QStringLiteral("/home");
        const QString realHome = m_home;
        // Only noted, not checked yet. From the mount to the umount no check may return early, or
        // the image would stay mounted and m_home would keep pointing into it; the verdicts all
        // come after both are undone.
        bool copied = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), m_home, copy}) == 0;
        // Brings the copied files from memory down to the image, which is read directly below,
        // past the mounted file system.
        QProcess::execute(QStringLiteral("sync"), {});
        const QByteArray host = m_origin.mid(7).toLatin1();
        // Counts both words over the whole image, free blocks included, in pieces of 16 << 20
        // bytes (16 MiB), so the 256 MiB are never in memory at once. An image that cannot be
        // opened gives -1, which fails both the "before" and the "after" check.
        auto copies = [&host](const QString &file) {
            QFile f(file);
            qint64 n = 0;
            if (!f.open(QIODevice::ReadOnly))
                return qint64(-1);
            QByteArray tail;
            while (!f.atEnd()) {
                const QByteArray data = tail + f.read(16 << 20);
                n += data.count(host) + data.count(QByteArrayView("visit-marker"));
                tail = data.right(qsizetype(std::min<qsizetype>(host.size(), 12)) - 1); // shorter than either word
            }
            return n;
        };
        const qint64 before = copies(image);
        // From here cli() cleans the copy. The real home has to stay as it is for the next test.
        m_home = copy;
        QByteArray err;
        const int rc = copied ? cli({QStringLiteral("clean"), QStringLiteral("--yes")}, nullptr, &err) : -1;
        QStringList left;
        for (const char *folder : {"/.config", "/.cache"})
            left += filesHolding(copy + QString::fromLatin1(folder));
        // Put back before the first check that could return, as the later tests would otherwise
        // look for their home below an empty mount point.
        m_home = realHome;
        QProcess::execute(QStringLiteral("sync"), {});
        QCOMPARE(QProcess::execute(QStringLiteral("umount"), {mnt}), 0);
        // Read after the umount, when the file system has written out everything it still held.
        const qint64 after = copies(image);
        QFile::remove(image);
        QVERIFY(copied);
        QVERIFY2(rc == 0, err.constData());
        // Shows that the search does find the words in a raw image, which gives the zero at the
        // end its meaning.
        QVERIFY(before > 0);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
        QCOMPARE(after, qint64(0));
    }

    void cleaningLeavesNothingReadable()
    {
        QMap<QString, QString> sizes;
        QByteArray err;
        const int rc = cli({QStringLiteral("clean"), QStringLiteral("--yes")}, &sizes, &err);
        QVERIFY2(rc == 0, err.constData());
        // A warning alone fails the test too, even when the status is 0.
        QVERIFY2(err.isEmpty(), err.constData());
        // Without any row the loop below would pass having checked nothing.
        QVERIFY(!sizes.isEmpty());
        // Nothing of any kind, and no other trace either.
        static const QRegularExpression nothing(QStringLiteral("^0 (字节|次访问|个网站|次下载|个登录|条)$"));
        // The pattern is tied to both ends and lists the units: bytes, visits, sites, downloads,
        // logins and entries. "0 条" passes, while "10 条" fails, as does a row that begins with a
        // reason for what was left.
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
            QVERIFY2(nothing.match(it.value()).hasMatch(), qPrintable(it.key() + QLatin1Char('=') + it.value()));

        // Every category was cleaned: no live file of any profile, of the
        // folders beside them or of their caches holds a visited address.
        QStringList left;
        for (const char *folder : {"/.config/chromium", "/.config/google-chrome", "/.config/opera", "/.cache/chromium",
                                   "/.cache/google-chrome", "/.config/mozilla/firefox", "/.cache/mozilla/firefox"})
            left += filesHolding(m_home + QString::fromLatin1(folder));
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
        // Cleaning rewrites these databases in place, so they have to be still whole afterwards;
        // for an undamaged file SQLite answers with the single word ok.
        for (const QString &db :
             {chromium() + QStringLiteral("/History"), chromium() + QStringLiteral("/Cookies"),
              m_home + QStringLiteral("/.config/opera/History"), m_firefoxProfile + QStringLiteral("/places.sqlite")})
            QCOMPARE(query(db, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        QCOMPARE(query(chromium() + QStringLiteral("/Cookies"), QStringLiteral("select count(*) from cookies")),
                 QStringLiteral("0"));
        QCOMPARE(query(chromium() + QStringLiteral("/Login Data"), QStringLiteral("select count(*) from logins")),
                 QStringLiteral("0"));
        QCOMPARE(query(m_firefoxProfile + QStringLiteral("/logins.db"), QStringLiteral("select count(*) from loginsL")),
                 QStringLiteral("0"));
        // Firefox's cookie database is removed as a file, whereas Chromium's stays and has an
        // empty table, hence the two different checks.
        QVERIFY(!QFile::exists(m_firefoxProfile + QStringLiteral("/cookies.sqlite")));
        // Bookmarks stay, with their addresses.
        QCOMPARE(readAll(chromium() + QStringLiteral("/Bookmarks")), m_chromiumBookmarks);
        // The join drops a bookmark whose place was deleted. The number thus matches the one from
        // before only if the bookmarks and the addresses they point to both survived.
        QCOMPARE(query(m_firefoxProfile + QStringLiteral("/places.sqlite"),
                       QStringLiteral(
                           "select count(*) from moz_bookmarks b join moz_places p on p.id = b.fk where b.type = 1"))
                     .toInt(),
                 m_firefoxBookmarks);
    }

    // Comes last because it fills the cleaned home with new visits and storage. It shows that the
    // browsers accept what the cleaning left, not just that SQLite does.
    void browsersOpenTheCleanedProfiles()
    {
        QByteArray out;
        QCOMPARE(asNobody({QStringLiteral("chromium"), QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                           QStringLiteral("--user-data-dir=") + m_home + QStringLiteral("/.config/chromium"),
                           QStringLiteral("--dump-dom"), page(2)},
                          &out),
                 0);
        QVERIFY(out.contains("page 2"));
        // Names the profile by its folder, so it is opened without being looked up by name in
        // profiles.ini.
        QCOMPARE(
            asNobody({QStringLiteral("firefox-esr"), QStringLiteral("--headless"), QStringLiteral("--profile"),
                      m_firefoxProfile, QStringLiteral("--screenshot"), m_home + QStringLiteral("/shot.png"), page(3)}),
            0);
        QVERIFY(QFile::exists(m_home + QStringLiteral("/shot.png")));
        // Asked again now that Firefox itself has opened and written to the cleaned database.
        QCOMPARE(query(m_firefoxProfile + QStringLiteral("/places.sqlite"), QStringLiteral("pragma integrity_check")),
                 QStringLiteral("ok"));
        // The second profiles, whose site data went, open too and store again.
        QVERIFY(asNobody({QStringLiteral("chromium"), QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                          QStringLiteral("--no-first-run"),
                          QStringLiteral("--user-data-dir=") + m_home + QStringLiteral("/.config/chromium"),
                          QStringLiteral("--profile-directory=Profile 1"), QStringLiteral("--virtual-time-budget=3000"),
                          QStringLiteral("--dump-dom"), m_origin + QStringLiteral("/store.html")},
                         &out)
                == 0);
        QVERIFY(out.contains("stored"));
        QCOMPARE(asNobody({QStringLiteral("firefox-esr"), QStringLiteral("--headless"), QStringLiteral("--profile"),
                           m_firefoxSecond, QStringLiteral("--screenshot"), m_home + QStringLiteral("/shot2.png"),
                           m_origin + QStringLiteral("/store.html")}),
                 0);
        QVERIFY(QFileInfo::exists(m_home + QStringLiteral("/shot2.png")));
        // Here a match is what is wanted: the page's markers are back, so the emptied profile can
        // store site data again.
        QVERIFY(!filesHolding(m_firefoxSecond + QStringLiteral("/storage/default")).isEmpty());
    }
};

// A QCoreApplication is enough, since the browsers are separate headless processes and the test
// shows no window. The moc file has to be included below because the class with Q_OBJECT is
// defined in this source and not in a header.
DRAVONI_TEST_MAIN(TestBrowserProfiles, QCoreApplication)
#include "tst_browser_profiles.moc"
