// The browser cleaner on real profiles: Debian's chromium and firefox-esr
// visit pages of a local server under a home of their own, then the command
// line measures and cleans that home. Browsers, the command line and sqlite3
// all run as the unprivileged user nobody, so that the running-browser check
// sees only the browsers this test starts, never another program's.
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int Nobody = 65534;

bool haveTools()
{
    for (const char *tool : {"chromium", "firefox-esr", "sqlite3", "python3", "setpriv"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    }
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestBrowserProfiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_home;
    QString m_site;
    QProcess m_server;
    QString m_origin; // http://127.0.0.1:PORT
    QString m_firefoxProfile;
    QByteArray m_chromiumBookmarks;
    int m_firefoxBookmarks = 0;

    QString chromium() const { return m_home + QStringLiteral("/.config/chromium/Default"); }

    // Runs a command as nobody with the test home as its home; returns the exit
    // status (-1 when it did not end in time) and its standard output.
    int asNobody(const QStringList &command, QByteArray *out = nullptr, int timeoutMs = 90000, QByteArray *err = nullptr)
    {
        QProcess p;
        QStringList args{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                         QStringLiteral("env"), QStringLiteral("-i"), QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
                         QStringLiteral("HOME=") + m_home, QStringLiteral("USER=nobody"), QStringLiteral("LANG=C.UTF-8")};
        args += command;
        // In a process group of its own, so that helpers a browser leaves
        // behind for a moment are waited for too.
        p.start(QStringLiteral("setsid"), args);
        if (!p.waitForStarted())
            return -1;
        const pid_t group = pid_t(p.processId());
        const bool ended = p.waitForFinished(timeoutMs);
        if (!ended) {
            ::kill(-group, SIGKILL);
            p.waitForFinished();
        }
        waitForGroup(group);
        if (!ended)
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        const QByteArray errors = p.readAllStandardError();
        if (err)
            *err = errors;
        const int rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        if (rc != 0 && !err)
            qWarning("%s: exit %d: %s", qPrintable(command.first()), rc, errors.right(2000).constData());
        return rc;
    }

    static void waitForGroup(pid_t group)
    {
        for (int i = 0; i < 200 && group > 0 && ::kill(-group, 0) == 0; ++i)
            QThread::msleep(100);
    }

    QString query(const QString &db, const QString &sql)
    {
        QByteArray out;
        asNobody({QStringLiteral("sqlite3"), db, sql}, &out);
        return QString::fromUtf8(out).trimmed();
    }

    void runSql(const QString &db, const QString &sql)
    {
        QByteArray out, err;
        const int rc = asNobody({QStringLiteral("sqlite3"), db, sql}, &out, 30000, &err);
        QVERIFY2(rc == 0, err.constData());
    }

    int cli(const QStringList &args, QMap<QString, QString> *sizes = nullptr, QByteArray *err = nullptr)
    {
        QByteArray out;
        const int rc = asNobody(QStringList{TestSupport::binary(QStringLiteral("dravoni-cli")), QStringLiteral("browsers")}
                                    + args + QStringList{QStringLiteral("--home"), m_home},
                                &out, 120000, err);
        if (sizes) {
            sizes->clear();
            QString browser;
            for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
                static const QRegularExpression b(QStringLiteral("^browser=([^\t]*)\tkey=([^\t]*)"));
                static const QRegularExpression c(QStringLiteral("^\tcategory=([^\t]*)\tlabel=[^\t]*\tsize=([^\t]*)\t"));
                if (const auto m = b.match(line); m.hasMatch())
                    browser = m.captured(2);
                else if (const auto m2 = c.match(line); m2.hasMatch())
                    sizes->insert(browser + QLatin1Char('/') + m2.captured(1), m2.captured(2));
            }
        }
        return rc;
    }

    QString page(int n) const { return m_origin + QStringLiteral("/p%1.html").arg(n); }

    void visitWithChromium(const QString &userDataDir)
    {
        for (int i = 1; i <= 3; ++i) {
            QByteArray out;
            QCOMPARE(asNobody({QStringLiteral("chromium"), QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                               QStringLiteral("--user-data-dir=") + userDataDir, QStringLiteral("--virtual-time-budget=2000"),
                               QStringLiteral("--dump-dom"), page(i)},
                              &out),
                     0);
            QVERIFY(out.contains("page " + QByteArray::number(i)));
        }
    }

    void visitWithFirefox()
    {
        QCOMPARE(asNobody({QStringLiteral("firefox-esr"), QStringLiteral("--headless"), QStringLiteral("-CreateProfile"),
                           QStringLiteral("dravoni")}),
                 0);
        const QString ini = readAll(m_home + QStringLiteral("/.config/mozilla/firefox/profiles.ini"));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Path=(\\S+)")).match(ini);
        QVERIFY2(m.hasMatch(), "firefox-esr wrote no profiles.ini in the XDG config folder");
        m_firefoxProfile = m_home + QStringLiteral("/.config/mozilla/firefox/") + m.captured(1);
        QProcess ff;
        ff.start(QStringLiteral("setsid"),
                 {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                  QStringLiteral("env"), QStringLiteral("-i"), QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("HOME=") + m_home, QStringLiteral("firefox-esr"),
                  QStringLiteral("--headless"), QStringLiteral("-P"), QStringLiteral("dravoni"), page(1), page(2), page(3)});
        QVERIFY(ff.waitForStarted());
        const pid_t group = pid_t(ff.processId());
        QVERIFY(group > 0);
        // Firefox holds places.sqlite locked while it runs: watch the server's
        // log for the three pages instead, then give it time to write them down.
        QByteArray log;
        for (int i = 0; i < 120 && !(log.contains("GET /p1.html") && log.contains("GET /p2.html") && log.contains("GET /p3.html")); ++i) {
            m_server.waitForReadyRead(250);
            log += m_server.readAll();
        }
        // Then wait until its database holds the three titles (a loaded machine
        // may take far longer than the pages did) before asking it to quit.
        const QString places = m_firefoxProfile + QStringLiteral("/places.sqlite");
        auto titlesWritten = [&] {
            const QByteArray bytes = readAll(places) + readAll(places + QStringLiteral("-wal"));
            return bytes.contains("visit-marker-1") && bytes.contains("visit-marker-2") && bytes.contains("visit-marker-3");
        };
        for (int i = 0; i < 240 && !titlesWritten(); ++i)
            QThread::msleep(250);
        QThread::sleep(1);
        ::kill(group, SIGTERM);
        QVERIFY(ff.waitForFinished(30000));
        waitForGroup(group);
        const QString visits = query(m_firefoxProfile + QStringLiteral("/places.sqlite"),
                                     QStringLiteral("select count(*) from moz_historyvisits where place_id in "
                                                    "(select id from moz_places where url like 'http://127.0.0.1:%')"));
        QCOMPARE(visits, QStringLiteral("3"));
    }

private Q_SLOTS:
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
            f.write(QStringLiteral("<html><head><title>visit-marker-%1</title><script>document.cookie='tracker%1=v%1; "
                                   "max-age=86400; path=/';</script></head><body>page %1</body></html>")
                        .arg(i)
                        .toUtf8());
        }
        QVERIFY(::chown(QFile::encodeName(m_home).constData(), Nobody, Nobody) == 0);

        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("python3"), {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                                                   QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                                   QStringLiteral("--directory"), m_site});
        QVERIFY(m_server.waitForStarted());
        QRegularExpressionMatch port;
        QByteArray banner;
        for (int i = 0; i < 50 && !port.hasMatch(); ++i) {
            m_server.waitForReadyRead(200);
            banner += m_server.readAll();
            port = QRegularExpression(QStringLiteral("port (\\d+)")).match(QString::fromUtf8(banner));
        }
        QVERIFY2(port.hasMatch(), banner.constData());
        m_origin = QStringLiteral("http://127.0.0.1:") + port.captured(1);

        visitWithChromium(m_home + QStringLiteral("/.config/chromium"));
        QVERIFY(!QTest::currentTestFailed());
        runSql(chromium() + QStringLiteral("/Login Data"),
               QStringLiteral("insert into logins(origin_url, signon_realm, username_value, password_value, date_created,"
                              " blacklisted_by_user, scheme) values('%1/login', '%1/', 'alice', x'736563726574', 1, 0, 0)")
                   .arg(m_origin));
        m_chromiumBookmarks = R"({"checksum": "", "roots": {"bookmark_bar": {"children": [{"name": "Kept",)"
                              R"( "type": "url", "url": "https://kept.example/"}], "name": "Bookmarks bar", "type": "folder"}},)"
                              R"( "version": 1})";
        {
            QFile b(chromium() + QStringLiteral("/Bookmarks"));
            QVERIFY(b.open(QIODevice::WriteOnly));
            b.write(m_chromiumBookmarks);
        }
        visitWithFirefox();
        QVERIFY(!QTest::currentTestFailed());
        runSql(m_firefoxProfile + QStringLiteral("/logins.db"),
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
        runSql(places, QStringLiteral("insert into moz_places(url, title, rev_host, hidden, typed, frecency, guid, url_hash)"
                                      " values('https://kept.example/', 'Kept', 'elpmaxe.tpek.', 0, 0, 0, 'dravonikept1', 0)"));
        runSql(places, QStringLiteral("insert into moz_bookmarks(type, fk, parent, position, title, dateAdded, lastModified, guid)"
                                      " select 1, (select id from moz_places where guid = 'dravonikept1'), id, 0, 'Kept', 1, 1,"
                                      " 'dravonibmk01' from moz_bookmarks where guid = 'toolbar_____'"));
        m_firefoxBookmarks = query(places, countBookmarks).toInt();
        QVERIFY(m_firefoxBookmarks > 0);
        QCOMPARE(query(places, QStringLiteral("select count(*) from moz_places where origin_id is null")), QStringLiteral("1"));

        // Google Chrome and Opera: copies of the Chromium profile in their folders.
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), m_home + QStringLiteral("/.config/chromium"),
                                                          m_home + QStringLiteral("/.config/google-chrome")}),
                 0);
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), chromium(), m_home + QStringLiteral("/.config/opera")}), 0);
        runSql(m_home + QStringLiteral("/.config/opera/History"),
               QStringLiteral("insert into keyword_search_terms(keyword_id, url_id, term, normalized_term) values(2, 1, 'q', 'q')"));
        const QString apps = m_home + QStringLiteral("/.local/share/applications");
        QVERIFY(QDir().mkpath(apps));
        for (const auto &[id, name] : {std::pair{"google-chrome", "Google Chrome"}, std::pair{"opera", "Opera"}}) {
            QFile f(apps + QLatin1Char('/') + QString::fromLatin1(id) + QStringLiteral(".desktop"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=true\n");
        }
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), m_home}), 0);
    }

    void cleanupTestCase()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    void scanCountsMatchSqlite()
    {
        QMap<QString, QString> sizes;
        QCOMPARE(cli({}, &sizes), 0);
        const auto items = [](const QString &n) { return n + QStringLiteral(" 项"); };
        for (const QString &key : {QStringLiteral("Chromium"), QStringLiteral("Google Chrome")}) {
            const QString dir = m_home + (key == QLatin1String("Chromium") ? QStringLiteral("/.config/chromium/Default")
                                                                            : QStringLiteral("/.config/google-chrome/Default"));
            QCOMPARE(sizes.value(key + QStringLiteral("/Browsing History")),
                     items(query(dir + QStringLiteral("/History"), QStringLiteral("select count(*) from urls"))));
            QCOMPARE(sizes.value(key + QStringLiteral("/Cookies")),
                     items(query(dir + QStringLiteral("/Cookies"), QStringLiteral("select count(*) from cookies"))));
            QCOMPARE(sizes.value(key + QStringLiteral("/Save Password")), items(QStringLiteral("1")));
        }
        QCOMPARE(sizes.value(QStringLiteral("Chromium/Browsing History")), items(QStringLiteral("3")));
        QCOMPARE(sizes.value(QStringLiteral("Chromium/Cookies")), items(QStringLiteral("3")));
        // Opera's category counts its logins and its search terms.
        QCOMPARE(sizes.value(QStringLiteral("Opera/Save Password")), items(QStringLiteral("2")));
        const QString places = m_firefoxProfile + QStringLiteral("/places.sqlite");
        QCOMPARE(sizes.value(QStringLiteral("Firefox/Browsing History")),
                 items(query(places, QStringLiteral("select count(*) from moz_historyvisits"))));
        QCOMPARE(sizes.value(QStringLiteral("Firefox/Save Password")), items(QStringLiteral("1")));
        QVERIFY(sizes.value(QStringLiteral("Firefox/Cookies")) != QStringLiteral("0 字节"));
        // What the cleaning must remove is there to be found in the raw files.
        const QByteArray host = m_origin.mid(7).toLatin1();
        QVERIFY(readAll(chromium() + QStringLiteral("/History")).contains(host));
        QVERIFY((readAll(places) + readAll(places + QStringLiteral("-wal"))).contains(host));
    }

    void runningBrowserIsRefused()
    {
        QProcess browser;
        // Its own process group: /usr/bin/chromium is a script that starts the browser.
        browser.start(QStringLiteral("setsid"),
                      {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                       QStringLiteral("env"), QStringLiteral("-i"), QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("HOME=") + m_home, QStringLiteral("chromium"),
                       QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                       QStringLiteral("--user-data-dir=") + m_dir.path() + QStringLiteral("/scratch-profile"),
                       QStringLiteral("--remote-debugging-port=0"), QStringLiteral("about:blank")});
        QVERIFY(browser.waitForStarted());
        // Taken now: once the process is gone processId() is 0, and kill(0) is our own group.
        const pid_t group = pid_t(browser.processId());
        QVERIFY(group > 0);
        QThread::sleep(2);
        QByteArray err;
        const int rc = cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"), QStringLiteral("Chromium")},
                           nullptr, &err);
        // Asked to, the command line ends the browser and then cleans.
        QByteArray closeErr;
        const int closed = cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                                QStringLiteral("Chromium/Cookies"), QStringLiteral("--close-browsers")},
                               nullptr, &closeErr);
        const bool browserEnded = browser.waitForFinished(20000);
        ::kill(-group, SIGTERM);
        browser.waitForFinished(20000);
        waitForGroup(group);
        QVERIFY2(closed == 0, closeErr.constData());
        QVERIFY(browserEnded);
        QCOMPARE(query(chromium() + QStringLiteral("/Cookies"), QStringLiteral("select count(*) from cookies")), QStringLiteral("0"));
        QCOMPARE(rc, 3);
        QVERIFY2(err.contains("running: chromium"), err.constData());
        QCOMPARE(query(chromium() + QStringLiteral("/History"), QStringLiteral("select count(*) from urls")), QStringLiteral("3"));
        // Another browser's files may be cleaned meanwhile: Firefox was not asked for.
        QCOMPARE(cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"), QStringLiteral("Firefox/Session")}), 0);
    }

    void lockedDatabaseShowsItsRealCount()
    {
        const QString history = m_home + QStringLiteral("/.config/google-chrome/Default/History");
        QProcess holder;
        holder.start(QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                      QStringLiteral("/usr/bin/python3"), QStringLiteral("-u"), QStringLiteral("-c"),
                      QStringLiteral("import sqlite3, sys\n"
                                     "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                     "c.execute('begin immediate')\n"
                                     "print('locked')\n"
                                     "sys.stdin.read()\n"),
                      history});
        QVERIFY(holder.waitForStarted());
        QVERIFY2(holder.waitForReadyRead(10000), holder.readAllStandardError().constData());
        QCOMPARE(holder.readAll().trimmed(), QByteArray("locked"));
        QMap<QString, QString> sizes;
        QByteArray err;
        const int rc = cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                            QStringLiteral("Google Chrome/Browsing History")},
                           &sizes, &err);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(rc, 1);
        QCOMPARE(sizes.value(QStringLiteral("Google Chrome/Browsing History")), QStringLiteral("3 项"));
        QVERIFY2(err.contains("仍有 3 项"), err.constData());
        QCOMPARE(query(history, QStringLiteral("select count(*) from urls")), QStringLiteral("3"));
    }

    void cleaningLeavesNothingReadable()
    {
        QMap<QString, QString> sizes;
        QByteArray err;
        const int rc = cli({QStringLiteral("clean"), QStringLiteral("--yes")}, &sizes, &err);
        QVERIFY2(rc == 0, err.constData());
        QVERIFY2(err.isEmpty(), err.constData());
        QVERIFY(!sizes.isEmpty());
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
            QVERIFY2(it.value() == QStringLiteral("0 项") || it.value() == QStringLiteral("0 字节"),
                     qPrintable(it.key() + QLatin1Char('=') + it.value()));

        const QByteArray host = m_origin.mid(7).toLatin1(); // 127.0.0.1:PORT
        QStringList files;
        for (const char *dir : {"/.config/chromium/Default/", "/.config/google-chrome/Default/", "/.config/opera/"}) {
            for (const char *name : {"History", "History-journal", "Cookies", "Login Data", "Top Sites", "Favicons"})
                files << m_home + QString::fromLatin1(dir) + QString::fromLatin1(name);
        }
        for (const char *name : {"places.sqlite", "places.sqlite-wal", "favicons.sqlite", "favicons.sqlite-wal", "logins.db"})
            files << m_firefoxProfile + QLatin1Char('/') + QString::fromLatin1(name);
        int looked = 0;
        for (const QString &f : files) {
            const QByteArray bytes = readAll(f);
            looked += bytes.isEmpty() ? 0 : 1;
            QVERIFY2(!bytes.contains(host) && !bytes.contains("visit-marker"), qPrintable(f));
        }
        QVERIFY(looked >= 10);
        for (const QString &db : {chromium() + QStringLiteral("/History"), chromium() + QStringLiteral("/Cookies"),
                                  m_home + QStringLiteral("/.config/opera/History"),
                                  m_firefoxProfile + QStringLiteral("/places.sqlite")})
            QCOMPARE(query(db, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
        QCOMPARE(query(chromium() + QStringLiteral("/Cookies"), QStringLiteral("select count(*) from cookies")), QStringLiteral("0"));
        QCOMPARE(query(chromium() + QStringLiteral("/Login Data"), QStringLiteral("select count(*) from logins")), QStringLiteral("0"));
        QCOMPARE(query(m_firefoxProfile + QStringLiteral("/logins.db"), QStringLiteral("select count(*) from loginsL")),
                 QStringLiteral("0"));
        QVERIFY(!QFile::exists(m_firefoxProfile + QStringLiteral("/cookies.sqlite")));
        // Bookmarks stay, with their addresses.
        QCOMPARE(readAll(chromium() + QStringLiteral("/Bookmarks")), m_chromiumBookmarks);
        QCOMPARE(query(m_firefoxProfile + QStringLiteral("/places.sqlite"),
                       QStringLiteral("select count(*) from moz_bookmarks b join moz_places p on p.id = b.fk where b.type = 1"))
                     .toInt(),
                 m_firefoxBookmarks);
    }

    void browsersOpenTheCleanedProfiles()
    {
        QByteArray out;
        QCOMPARE(asNobody({QStringLiteral("chromium"), QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"),
                           QStringLiteral("--user-data-dir=") + m_home + QStringLiteral("/.config/chromium"),
                           QStringLiteral("--dump-dom"), page(2)},
                          &out),
                 0);
        QVERIFY(out.contains("page 2"));
        QCOMPARE(asNobody({QStringLiteral("firefox-esr"), QStringLiteral("--headless"), QStringLiteral("--profile"),
                           m_firefoxProfile, QStringLiteral("--screenshot"), m_home + QStringLiteral("/shot.png"), page(3)}),
                 0);
        QVERIFY(QFile::exists(m_home + QStringLiteral("/shot.png")));
        QCOMPARE(query(m_firefoxProfile + QStringLiteral("/places.sqlite"), QStringLiteral("pragma integrity_check")),
                 QStringLiteral("ok"));
    }
};

DRAVONI_TEST_MAIN(TestBrowserProfiles, QCoreApplication)
#include "tst_browser_profiles.moc"
