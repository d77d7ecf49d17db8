/*
 * Drives the browser cleaning screen with mouse clicks and direct calls, over a throwaway home
 * holding SQLite databases and cache files and with a fake process list in place of the system's.
 * A test typically builds a home and screen, scans, changes the ticks, cleans, and then opens the
 * databases itself to see what is really gone. The path helpers follow the newest home, so they
 * only make sense once a screen has been made. A question blocks the click that raises it, so its
 * answer has to be queued before that click. The process list is shared by the tests and emptied
 * before each one.
 */
#include "TestSupport.h"

#include "../widgets/AnswerQuestion.h"
#include "core/browser/BrowserCleanerWorkflow.h"
#include "core/browser/BrowserTexts.h"
#include "platform/fakes/FakeRunningProcesses.h"
#include "ui/browser/InternetViewController.h"
#include "ui/modules/ModuleHost.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <functional>
#include <memory>

namespace {

// Creates the parent folders first and replaces a file that already exists. A failed check here
// returns from this helper only: the test is marked failed, but its remaining lines still run.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// Runs a whole script of statements against the database, which is created if it does not exist.
void sql(const QString &path, const QString &script)
{
    QDir().mkpath(QFileInfo(path).path());
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, script.toUtf8().constData(), nullptr, nullptr, &error);
    // The message is copied out before SQLite's buffer is freed, and the check comes last because
    // a failing QVERIFY2 returns at once and would skip the free and the close.
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// Returns -1 when the file cannot be opened, the table is missing or the database is locked, so a
// failed read is never mistaken for an emptied table, which gives 0.
int countRows(const QString &path, const char *table)
{
    sqlite3 *db = nullptr;
    // Read-only, so that a missing file is an error here instead of being created empty.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt *st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, QByteArray("select count(*) from ").append(table).constData(), -1, &st, nullptr)
            == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    // The statement has to go before the connection, since sqlite3_close refuses to close while
    // one is still open. Finalizing a null statement does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// A Chromium-family profile with a few visits, downloads, cookies and a cache.
void chromiumProfile(const QString &config, const QString &cache, int visits,
                     const QString &profile = QStringLiteral("Default"))
{
    // The row counts here are what the tests expect to read on the screen: one download, and as
    // many addresses and visits as asked for.
    QString script = QStringLiteral("create table meta(key text, value text); insert into meta values('version','1');"
                                    "create table urls(id integer primary key, url text, title text);"
                                    "create table visits(id integer primary key, url integer);"
                                    "create table downloads(id integer primary key, target_path text);"
                                    "insert into downloads(target_path) values('/tmp/a.zip');");
    // Ids in a new table start at 1, so the visit refers to i + 1. One arg call fills both places
    // marked %1: with visits = 3 the addresses are page1 to page3 and the visits point at 1, 2 and
    // 3.
    for (int i = 0; i < visits; ++i)
        script += QStringLiteral("insert into urls(url) values('http://page%1.example/');"
                                 "insert into visits(url) values(%1);")
                      .arg(i + 1);
    sql(config + QLatin1Char('/') + profile + QStringLiteral("/History"), script);
    // Two different hosts, which the screen counts as two sites.
    sql(config + QLatin1Char('/') + profile + QStringLiteral("/Cookies"),
        QStringLiteral("create table cookies(host_key text, name text, value text);"
                       "insert into cookies values('.a.example','s','1');"
                       "insert into cookies values('.b.example','t','2');"));
    writeFile(cache + QLatin1Char('/') + profile + QStringLiteral("/Cache/data_0"), QByteArray(8192, 'c'));
}

// The id serves as both file name and icon name, while the name is the text the user sees. Passing
// both to one arg call keeps a percent sign in the name from being taken for a placeholder.
void desktopEntry(const QString &folder, const QString &id, const QString &name)
{
    writeFile(
        folder + QLatin1Char('/') + id + QStringLiteral(".desktop"),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nIcon=%2\nExec=true\n").arg(name, id).toUtf8());
}

} // namespace

class TestBrowserUi : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{TestSupport::homeDir() + QStringLiteral("/browsers-XXXXXX")};
    // Screens get a pointer to this, so it lives in the test object and outlasts the screens made
    // inside the tests.
    platform::FakeRunningProcesses m_processes;
    QString m_shots;
    // Used twice: as the pixel ratio a screenshot must have and as part of its file name.
    QString m_scale;
    // Counts the homes made so far. The number goes into the folder name, so no test sees files
    // that an earlier one changed or deleted.
    int m_homes = 0;
    QString m_home;

    // A fresh fixture home with two Chromium profiles and Google Chrome's one, and a screen over it.
    std::unique_ptr<InternetViewController> makeScreen()
    {
        // The counter is raised before use, so the first home is home1. Setting m_home here also
        // redirects the history path helpers.
        m_home = m_dir.filePath(QStringLiteral("home%1").arg(++m_homes));
        BrowserCleanerWorkflow::Dependencies deps;
        deps.places.home = m_home;
        deps.places.configHome = m_home + QStringLiteral("/.config");
        deps.places.cacheHome = m_home + QStringLiteral("/.cache");
        deps.places.applicationFolders = {m_home + QStringLiteral("/.local/share/applications")};
        deps.places.catalogue = TestSupport::resourcesDir() + QStringLiteral("/EraserHistory.plist");
        deps.processes = &m_processes;
        deps.closeWaitMs = 2000;
        desktopEntry(deps.places.applicationFolders.first(), QStringLiteral("chromium"), QStringLiteral("Chromium"));
        desktopEntry(deps.places.applicationFolders.first(), QStringLiteral("google-chrome"),
                     QStringLiteral("Google Chrome"));
        // The three profiles get different numbers of visits, 3, 2 and 5, so a count read back
        // later also shows which database it came from.
        chromiumProfile(deps.places.configHome + QStringLiteral("/chromium"),
                        deps.places.cacheHome + QStringLiteral("/chromium"), 3);
        // Chromium has a second profile, which the user named.
        chromiumProfile(deps.places.configHome + QStringLiteral("/chromium"),
                        deps.places.cacheHome + QStringLiteral("/chromium"), 2, QStringLiteral("Profile 1"));
        // Default is marked as having an automatic name, so its row is expected to read 个人资料 1 and
        // not Person 1. Profile 1 has a name of the user's own, which must appear unchanged.
        writeFile(deps.places.configHome + QStringLiteral("/chromium/Local State"),
                  R"({"profile": {"info_cache": {"Default": {"name": "Person 1", "is_using_default_name": true},)"
                  R"( "Profile 1": {"name": "工作", "is_using_default_name": false}}}})");
        chromiumProfile(deps.places.configHome + QStringLiteral("/google-chrome"),
                        deps.places.cacheHome + QStringLiteral("/google-chrome"), 5);
        auto screen = std::make_unique<InternetViewController>(deps);
        screen->show();
        return screen;
    }

    // These paths are built from m_home at the time of the call, so after a second makeScreen they
    // would point into the second home.
    QString chromiumHistory() const { return m_home + QStringLiteral("/.config/chromium/Default/History"); }
    QString workHistory() const { return m_home + QStringLiteral("/.config/chromium/Profile 1/History"); }
    QString chromeHistory() const { return m_home + QStringLiteral("/.config/google-chrome/Default/History"); }

    // Being visible is not enough: the page must also sit at the left edge of its parent, so one
    // that is still displaced sideways does not count as arrived.
    static bool shown(QWidget *page) { return page->isVisible() && page->x() == 0; }

    void scan(InternetViewController &screen)
    {
        QTest::mouseClick(screen.scanButton(), Qt::LeftButton);
        // Keeps the event loop turning until the result page is in place and the loading page has
        // gone, for ten seconds at most. If a browser is listed as running, the answer to its
        // question must be queued before this helper is called.
        QTRY_VERIFY_WITH_TIMEOUT(shown(screen.resultPage()) && !screen.loadingPage()->isVisible(), 10000);
    }

    // Looks in column 1, which holds the name in both the browser and the category table. Cells
    // without an item are skipped, and -1 means no such row.
    static int rowOf(const QTableWidget *table, const QString &text)
    {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, 1) && table->item(r, 1)->text() == text)
                return r;
        return -1;
    }

    // The tick is kept as a number on the item in column 0: 0 is off, 1 is fully selected, 2 is
    // partly selected. The row must exist, because item() gives null for one that does not, such
    // as the -1 from rowOf.
    static int state(const QTableWidget *table, int row) { return table->item(row, 0)->data(Qt::UserRole).toInt(); }

    void shoot(QWidget *w, const QString &name)
    {
        // Lets pending layout and paint events run first, so the picture shows the state the test
        // has just set.
        QCoreApplication::processEvents();
        const QPixmap shot = w->grab();
        QCOMPARE(shot.devicePixelRatio(), m_scale.toDouble());
        QVERIFY(shot.save(QStringLiteral("%1/%2@%3x.png").arg(m_shots, name, m_scale)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Qt reads the same variable to scale its windows, so the ratio expected in shoot follows
        // the one in force. Without it the scale is taken as 1.
        m_scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR")
                                                               : QStringLiteral("1");
        m_shots = qEnvironmentVariableIsSet("DRAVONI_SHOTS_DIR") ? qEnvironmentVariable("DRAVONI_SHOTS_DIR")
                                                                 : TestSupport::homeDir() + QStringLiteral("/shots");
        QVERIFY(QDir().mkpath(m_shots));
    }

    // Runs before each test. A browser left in the list would make the next scan stop at a
    // question nobody answers, and old entries in terminated would spoil the checks on what was
    // ended.
    void init() { m_processes.processes.clear(), m_processes.terminated.clear(); }

    void scanShowsBothListsWithTheMeasuredSizes()
    {
        auto screen = makeScreen();
        shoot(screen.get(), QStringLiteral("browser-start"));
        scan(*screen);
        QTableWidget *browsers = screen->browserTable();
        // One row per profile, not per browser: two for Chromium and one for Google Chrome.
        QCOMPARE(browsers->rowCount(), 3);
        const int chromium = rowOf(browsers, QStringLiteral("Chromium — 个人资料 1"));
        QCOMPARE(rowOf(browsers, QStringLiteral("Chromium — 工作")), chromium + 1);
        // Needed besides the comparison above: if the first profile were missing, rowOf would give
        // -1, and -1 + 1 would match the second profile standing in row 0.
        QVERIFY(chromium >= 0);
        QCOMPARE(browsers->iconSize(), QSize(32, 32));
        QCOMPARE(screen->broSelectIndex(), 0);
        QCOMPARE(screen->nameLabel()->text(), browsers->item(0, 1)->text());
        QVERIFY(screen->cleanButton()->isEnabled());

        screen->selectBrowserRow(chromium);
        QCOMPARE(screen->nameLabel()->text(), QStringLiteral("Chromium — 个人资料 1"));
        QTableWidget *categories = screen->categoryTable();
        // Maps each category's name to its size text, so the checks do not depend on the order of
        // the rows.
        QHash<QString, QString> sizes;
        for (int r = 0; r < categories->rowCount(); ++r)
            sizes.insert(categories->item(r, 1)->text(), categories->item(r, 2)->text());
        // Counted as a user counts them: visits, sites, downloads.
        QCOMPARE(sizes.value(QStringLiteral("浏览记录")),
                 QStringLiteral("%1 次访问").arg(countRows(chromiumHistory(), "visits")));
        QCOMPARE(sizes.value(QStringLiteral("Cookies")), QStringLiteral("2 个网站"));
        QCOMPARE(sizes.value(QStringLiteral("下载记录")), QStringLiteral("1 次下载"));
        // The fixture has no login database, and the category is still listed, with a count of
        // zero.
        QCOMPARE(sizes.value(QStringLiteral("密码或其他登录数据")), QStringLiteral("0 个登录"));
        QVERIFY(!categories->item(0, 1)->icon().isNull());
        shoot(screen.get(), QStringLiteral("browser-result"));
    }

    // The three states of a browser's box follow its categories; the clean
    // button goes with any selection at all.
    void togglesKeepTheThreeStates()
    {
        auto screen = makeScreen();
        scan(*screen);
        QTableWidget *browsers = screen->browserTable();
        QTableWidget *categories = screen->categoryTable();
        const int current = screen->broSelectIndex();
        const int n = categories->rowCount();
        // With fewer categories, unticking one might leave nothing selected and the partly
        // selected state could not be tested.
        QVERIFY(n >= 3);
        // A scan leaves everything ticked, which is the starting point for the steps below.
        QCOMPARE(state(browsers, current), 1);

        // Item views take mouse events on their viewport, and visualRect is in viewport
        // coordinates, so the click has to be sent there and not to the table.
        QTest::mouseClick(categories->viewport(), Qt::LeftButton, {},
                          categories->visualRect(categories->model()->index(0, 0)).center());
        QCOMPARE(state(categories, 0), 0);
        QCOMPARE(state(browsers, current), 2);
        QCOMPARE(InternetViewController::checkBoxImage(Tick(state(browsers, current))),
                 QStringLiteral("checkbox_election"));
        shoot(screen.get(), QStringLiteral("browser-partly"));

        // Row 0 is already off from the click above; toggling it again would tick it.
        for (int r = 1; r < n; ++r)
            screen->toggleCategory(r);
        QCOMPARE(state(browsers, current), 0);

        // A partly selected browser, clicked, selects all its categories.
        screen->toggleCategory(0);
        QCOMPARE(state(browsers, current), 2);
        QTest::mouseClick(browsers->viewport(), Qt::LeftButton, {},
                          browsers->visualRect(browsers->model()->index(current, 0)).center());
        QCOMPARE(state(browsers, current), 1);
        for (int r = 0; r < n; ++r)
            QCOMPARE(state(categories, r), 1);

        // All the rows are fully selected at this point, so one toggle each switches them off. A
        // partly selected one would be switched on instead.
        for (int r = 0; r < browsers->rowCount(); ++r)
            screen->toggleBrowser(r);
        for (int r = 0; r < browsers->rowCount(); ++r)
            QCOMPARE(state(browsers, r), 0);
        QVERIFY(!screen->cleanButton()->isEnabled());
        screen->toggleBrowser(1);
        QVERIFY(screen->cleanButton()->isEnabled());
    }

    void cancelledCloseDialogScansNothing()
    {
        auto screen = makeScreen();
        m_processes.processes = {{4242, 0, QStringLiteral("chromium")}};
        QString question;
        answerQuestion(false, &question);
        QTest::mouseClick(screen->scanButton(), Qt::LeftButton);
        QTRY_VERIFY(!question.isEmpty());
        QVERIFY(question.contains(QStringLiteral("关闭")));
        QCoreApplication::processEvents();
        // That something does not happen cannot be polled for, so the test waits long enough for a
        // scan started by mistake to show itself in the checks below.
        QTest::qWait(1300);
        QVERIFY(screen->startPage()->isVisible());
        QVERIFY(!screen->resultPage()->isVisible());
        QVERIFY(!screen->loadingPage()->isVisible());
        QVERIFY(screen->workflow()->tree().empty());
        QVERIFY(m_processes.terminated.isEmpty());
    }

    void confirmedCloseEndsTheBrowserThenScans()
    {
        auto screen = makeScreen();
        // The shell is there to show that only the browser is ended: the list of terminated
        // processes must be exactly the one id 4242.
        m_processes.processes = {{4242, 0, QStringLiteral("chromium")}, {77, 0, QStringLiteral("bash")}};
        QString question;
        answerQuestion(true, &question);
        scan(*screen);
        QCOMPARE(m_processes.terminated, QList<qint64>{4242});
        QCOMPARE(screen->browserTable()->rowCount(), 3);
    }

    // A browser still running after the signal: nothing is scanned, and the screen says why.
    void browserThatDoesNotExitIsReported()
    {
        // Claims success but leaves the process in the list, so the browser still appears to be
        // running after it was told to quit.
        struct Stubborn : platform::FakeRunningProcesses {
            bool terminate(qint64) override { return true; }
        } stubborn;
        stubborn.processes = {{4242, 0, QStringLiteral("chromium")}};
        m_home = m_dir.filePath(QStringLiteral("stubborn"));
        BrowserCleanerWorkflow::Dependencies deps;
        deps.places.home = m_home;
        deps.places.configHome = m_home + QStringLiteral("/.config");
        deps.places.cacheHome = m_home + QStringLiteral("/.cache");
        deps.places.catalogue = TestSupport::resourcesDir() + QStringLiteral("/EraserHistory.plist");
        deps.processes = &stubborn;
        // Kept short because this test has to sit out the whole wait before the notice appears.
        deps.closeWaitMs = 300;
        InternetViewController screen(deps);
        screen.show();
        QString question;
        answerQuestion(true, &question);
        QTest::mouseClick(screen.scanButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(screen.noticeLabel()->isVisible(), 5000);
        QVERIFY(screen.noticeLabel()->text().contains(QStringLiteral("没有退出")));
        QVERIFY(screen.startPage()->isVisible());
        QVERIFY(!screen.loadingPage()->isVisible());
        QVERIFY(screen.workflow()->tree().empty());
    }

    // Google Chrome runs but is deselected: it is not asked about, and not touched.
    void cleanClearsTheSelectionAndShowsTheEndPage()
    {
        auto screen = makeScreen();
        scan(*screen);
        // Set only after the scan, which would otherwise have stopped to ask about closing Chrome.
        m_processes.processes = {{99, 0, QStringLiteral("chrome")}, {98, 0, QStringLiteral("google-chrome")}};
        const int chrome = rowOf(screen->browserTable(), QStringLiteral("Google Chrome — 个人资料 1"));
        QVERIFY(chrome >= 0);
        screen->toggleBrowser(chrome);
        // First asked, and "取消" deletes nothing.
        QString question;
        answerQuestion(false, &question);
        QTest::mouseClick(screen->cleanButton(), Qt::LeftButton);
        QCOMPARE(question, BrowserTexts::cleanQuestion());
        QCOMPARE(countRows(chromiumHistory(), "urls"), 3);
        QVERIFY(shown(screen->resultPage()));
        // Stands in for the window around the modules and records which entry the screen asks it
        // to open.
        struct Host : ModuleHost {
            void canChangeType(bool) override {}
            bool showEntry(const QString &icon) override
            {
                shown << icon;
                return true;
            }
            QStringList shown;
        } host;
        screen->attachToHost(&host);
        answerQuestion(true, &question);
        QTest::mouseClick(screen->cleanButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown(screen->endPage()), 10000);
        // Both of Chromium's profiles were cleaned, Google Chrome's was not.
        QCOMPARE(countRows(workHistory(), "urls"), 0);
        // The only browser running was the deselected one, so nothing had to be ended.
        QVERIFY(m_processes.terminated.isEmpty());
        QCOMPARE(screen->endTitle()->text(), QStringLiteral("清理完成"));
        // Kinds of data are counted as 类, and the profiles they came from.
        QVERIFY2(screen->endDetail()->text().startsWith(QStringLiteral("2 个浏览器配置中所选的 7 类数据已清除")),
                 qPrintable(screen->endDetail()->text()));
        // The rows are counted in the file itself, so the end page's own claim is not taken as
        // proof. Chromium's 3 addresses are gone and Chrome's 5 remain.
        QCOMPARE(countRows(chromiumHistory(), "urls"), 0);
        QCOMPARE(countRows(chromiumHistory(), "visits"), 0);
        QCOMPARE(countRows(chromeHistory(), "urls"), 5);
        QVERIFY(!QFileInfo::exists(m_home + QStringLiteral("/.cache/chromium/Default/Cache/data_0")));
        QVERIFY(QFileInfo::exists(m_home + QStringLiteral("/.cache/google-chrome/Default/Cache/data_0")));
        // After the cleaning the selection holds nothing more to remove.
        QVERIFY(!screen->cleanButton()->isEnabled());
        shoot(screen.get(), QStringLiteral("browser-end"));

        // Copies the browsers left in free blocks earlier: the Wipe Disk
        // module's free-space page is one click away.
        QVERIFY(screen->wipeFreeButton()->isVisible());
        QTest::mouseClick(screen->wipeFreeButton(), Qt::LeftButton);
        QCOMPARE(host.shown, QStringList{QStringLiteral("ic_wipe_free")});
        // Opening the other entry also takes this screen from its end page back to the start page,
        // while the three scanned profiles stay in the tree.
        QTRY_VERIFY(!screen->endPage()->isVisible());
        QVERIFY(screen->startPage()->isVisible());
        QVERIFY(!screen->resultPage()->isVisible());
        QCOMPARE(screen->workflow()->tree().size(), size_t(3));
        // The host is declared after the screen and so is destroyed before it; detaching keeps the
        // screen from holding a pointer to a dead object.
        screen->attachToHost(nullptr);
    }

    // A database held by another program keeps its rows: the end page says
    // so instead of "完成", after measuring again.
    void lockedDatabaseShowsWhatIsLeft()
    {
        auto screen = makeScreen();
        // Chromium's cache place is a link to the user's documents: shown
        // and reported as such, never measured or cleaned through.
        const QString cache = m_home + QStringLiteral("/.cache/chromium/Default/Cache");
        // The real folder has to go first, because QFile::link does not replace an existing name.
        QVERIFY(QDir(cache).removeRecursively());
        // Four bytes, compared again after the cleaning to show that nothing was deleted or
        // emptied through the link.
        writeFile(m_home + QStringLiteral("/Documents/letter.txt"), "dear");
        QVERIFY(QFile::link(m_home + QStringLiteral("/Documents"), cache));
        scan(*screen);
        const int chromium = rowOf(screen->browserTable(), QStringLiteral("Chromium — 个人资料 1"));
        QVERIFY(chromium >= 0);
        screen->selectBrowserRow(chromium);
        QTRY_COMPARE(screen->categoryTable()
                         ->item(rowOf(screen->categoryTable(), QStringLiteral("缓存的图片和文件")), 2)
                         ->text(),
                     QStringLiteral("符号链接，未跟随"));
        shoot(screen.get(), QStringLiteral("browser-link"));
        const int chrome = rowOf(screen->browserTable(), QStringLiteral("Google Chrome — 个人资料 1"));
        screen->toggleBrowser(chrome);
        sqlite3 *lock = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(chromiumHistory()).constData(), &lock), SQLITE_OK);
        // An exclusive transaction keeps other connections from changing the history. It starts
        // after the scan, so the first measurement is not disturbed, and is held until the end
        // page is up.
        QCOMPARE(sqlite3_exec(lock, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
        QString question;
        answerQuestion(true, &question);
        QTest::mouseClick(screen->cleanButton(), Qt::LeftButton);
        QVERIFY(screen->loadingPage()->isVisible());
        // The screen must not be left while a cleaning is under way; the same call has to allow it
        // again once the end page shows.
        QVERIFY(!screen->mayLeave());
        QTRY_VERIFY(!screen->loadingLabel()->text().isEmpty());
        shoot(screen.get(), QStringLiteral("browser-cleaning"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(screen->endPage()), 30000);
        QVERIFY(screen->mayLeave());
        // Released before the rows are counted below, since countRows would be shut out by the
        // lock too and return -1.
        sqlite3_exec(lock, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(lock);
        QCOMPARE(screen->endTitle()->text(), QStringLiteral("有些数据没有清除"));
        QVERIFY2(screen->endDetail()->text().contains(QStringLiteral("浏览记录：仍有残留（正在被使用）")),
                 qPrintable(screen->endDetail()->text()));
        QVERIFY2(screen->endDetail()->text().contains(QStringLiteral("缓存的图片和文件：仍有残留（符号链接，未跟随）")),
                 qPrintable(screen->endDetail()->text()));
        QCOMPARE(QFile(m_home + QStringLiteral("/Documents/letter.txt")).size(), qint64(4));
        // The end page names only what is left. Cookies lie in a database of their own that was
        // not locked, so they were cleaned although the history beside them was not.
        QVERIFY(!screen->endDetail()->text().contains(QStringLiteral("Cookies")));
        QCOMPARE(countRows(chromiumHistory(), "urls"), 3);
        QCOMPARE(countRows(m_home + QStringLiteral("/.config/chromium/Default/Cookies"), "cookies"), 0);
        shoot(screen.get(), QStringLiteral("browser-left"));
        // The list behind the end page says the same for each category.
        QCOMPARE(screen->categoryTable()->item(rowOf(screen->categoryTable(), QStringLiteral("浏览记录")), 2)->text(),
                 QStringLiteral("仍有残留（正在被使用）"));
        shoot(screen->resultPage(), QStringLiteral("browser-left-list"));
    }

    // 清理 is there to press only when a ticked category holds something.
    void cleanIsDisabledWhenEveryTickedCategoryIsEmpty()
    {
        auto screen = makeScreen();
        scan(*screen);
        QTableWidget *browsers = screen->browserTable();
        // Starts at 1, so that only the first browser stays ticked.
        for (int r = 1; r < browsers->rowCount(); ++r)
            screen->toggleBrowser(r);
        screen->selectBrowserRow(0);
        QTableWidget *categories = screen->categoryTable();
        const int passwords = rowOf(categories, QStringLiteral("密码或其他登录数据"));
        const int cookies = rowOf(categories, QStringLiteral("Cookies"));
        QVERIFY(passwords >= 0 && cookies >= 0);
        for (int r = 0; r < categories->rowCount(); ++r) {
            if (r != passwords)
                screen->toggleCategory(r);
        }
        // One category ticked, and it measured 0 with nothing else to clean.
        QCOMPARE(categories->item(passwords, 2)->text(), QStringLiteral("0 个登录"));
        QCOMPARE(state(categories, passwords), 1);
        QVERIFY(!screen->cleanButton()->isEnabled());
        // Not even asked: a question would come up (and be closed here).
        bool asked = false;
        // Queued before the call below: if a question opened, its own event loop would run this
        // and close it, and the test would fail rather than hang. Otherwise it runs during the
        // short wait, while asked is still in scope.
        QTimer::singleShot(0, [&asked] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                asked = true;
                modal->close();
            }
        });
        // Called directly because a disabled button ignores clicks, and the action itself must
        // also refuse to start.
        screen->cleanButtonAction();
        QTest::qWait(20);
        QVERIFY(!asked);
        QVERIFY(shown(screen->resultPage()));
        QVERIFY(!screen->loadingPage()->isVisible());
        shoot(screen.get(), QStringLiteral("browser-nothing-to-clean"));
        // Cookies hold two sites, so ticking them gives the button something to do again.
        screen->toggleCategory(cookies);
        QVERIFY(screen->cleanButton()->isEnabled());
    }

    // What a cleaning that was stopped halfway left in a profile is a row of
    // that profile with its size, and the next cleaning of the profile,
    // whatever it cleans, finishes it.
    void anUnfinishedCleaningIsListedAndFinished()
    {
        auto screen = makeScreen();
        const QString left = m_home + QStringLiteral("/.config/chromium/Default/.dravoni-cleaning-ui/0/000003.log");
        // 4100 bytes at 1000 bytes to the KB must be shown as 4.10 KB.
        writeFile(left, QByteArray(4100, 'u'));
        scan(*screen);
        QTableWidget *browsers = screen->browserTable();
        const int chromium = rowOf(browsers, QStringLiteral("Chromium — 个人资料 1"));
        screen->selectBrowserRow(chromium);
        QTableWidget *categories = screen->categoryTable();
        const int unfinished = rowOf(categories, QStringLiteral("上次清理未完成"));
        QVERIFY(unfinished >= 0);
        QCOMPARE(categories->item(unfinished, 2)->text(), QStringLiteral("4.10 KB"));
        QVERIFY(!categories->item(unfinished, 1)->icon().isNull());
        shoot(screen.get(), QStringLiteral("browser-unfinished"));
        // Only this profile's history is ticked.
        for (int r = 0; r < browsers->rowCount(); ++r) {
            if (r != chromium)
                screen->toggleBrowser(r);
        }
        // This also unticks the row for the unfinished cleaning, so its removal below comes from
        // cleaning the history alone, and the end page counts one kind of data.
        for (int r = 0; r < categories->rowCount(); ++r) {
            if (r != rowOf(categories, QStringLiteral("浏览记录")))
                screen->toggleCategory(r);
        }
        QString question;
        answerQuestion(true, &question);
        QTest::mouseClick(screen->cleanButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown(screen->endPage()), 10000);
        QCOMPARE(screen->endTitle()->text(), QStringLiteral("清理完成"));
        QVERIFY2(screen->endDetail()->text().startsWith(QStringLiteral("所选的 1 类浏览器数据已清除")),
                 qPrintable(screen->endDetail()->text()));
        QVERIFY(!QFileInfo::exists(QFileInfo(left).path()));
        // The row itself must go as well, not just drop to a size of zero.
        QCOMPARE(rowOf(screen->categoryTable(), QStringLiteral("上次清理未完成")), -1);
        // The other profile's data was not touched.
        QCOMPARE(countRows(workHistory(), "urls"), 2);
    }

    void backFromTheResultPageKeepsTheTree()
    {
        auto screen = makeScreen();
        scan(*screen);
        screen->backHomeButtonAction();
        QTRY_VERIFY(!screen->resultPage()->isVisible());
        QVERIFY(screen->startPage()->isVisible());
        QCOMPARE(screen->workflow()->tree().size(), size_t(3));
    }

    // The running browser's question says what its button does, by name.
    void quitButtonNamesTheBrowser()
    {
        auto screen = makeScreen();
        m_processes.processes = {{4242, 0, QStringLiteral("chromium")}};
        QString act;
        QWidget *dialog = nullptr;
        // A std::function so that the lambda can queue itself again: it looks for a visible
        // question every 10 ms and stops once it has answered one. It captures locals by
        // reference, so it must finish before the test returns.
        std::function<void()> answer = [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *q = top->findChild<QuestionDialog *>(); q && top->isVisible()) {
                    act = q->actButton()->labelText();
                    dialog = q;
                    // The whole text fits its button.
                    QVERIFY(q->actButton()->textField()->sizeHint().width() <= q->actButton()->width());
                    // The safe button must end to the left of the acting one, so the two do not
                    // overlap.
                    QVERIFY(q->safeButton()->geometry().right() < q->actButton()->x());
                    // Declines, which is why the list of terminated processes has to be empty at
                    // the end.
                    QTest::mouseClick(q->safeButton(), Qt::LeftButton);
                    return;
                }
            }
            QTimer::singleShot(10, answer);
        };
        QTimer::singleShot(10, answer);
        // The click returns only after the question has been answered, so the text can be compared
        // straight away without waiting.
        QTest::mouseClick(screen->scanButton(), Qt::LeftButton);
        QCOMPARE(act, QStringLiteral("退出 Chromium 并继续"));
        // Only tested for null; the dialog may already be destroyed, so it must not be used here.
        QVERIFY(dialog);
        QVERIFY(m_processes.terminated.isEmpty());
    }
};

// Widgets need a QApplication, not just a core application. The moc file is included below because
// the class with Q_OBJECT is declared in a .cpp file.
DRAVONI_TEST_MAIN(TestBrowserUi, QApplication)
#include "tst_browserui.moc"
