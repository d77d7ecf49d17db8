/*
 * Drives the browser cleaning workflow through scan, clean and close against a throwaway home
 * instead of the user's own. fixture() writes a desktop entry and a small SQLite History into a
 * new numbered folder and returns the dependencies a workflow is built from. A step is started by
 * a call that returns at once with whether it was accepted, and its end arrives as a signal, so
 * the tests attach a QSignalSpy before the start and wait on its count. The fake process list is
 * shared by the tests through a pointer, which is why init() empties it.
 */
#include "TestSupport.h"

#include "core/browser/BrowserCleanerWorkflow.h"
#include "core/browser/BrowserTexts.h"
#include "platform/fakes/FakeRunningProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>

#include <sqlite3.h>

namespace {

// A failed check in here returns from this helper only. The test is marked as failed, but
// fixture() carries on with what it has.
void sql(const QString &path, const char *script)
{
    // SQLite creates a missing database file but not the folders above it.
    QDir().mkpath(QFileInfo(path).path());
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, script, nullptr, nullptr, &error);
    // The message is copied before sqlite3_free() releases the buffer it points into, and the
    // check comes last so that the handle is closed on failure too.
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

} // namespace

class TestBrowserWorkflow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{TestSupport::homeDir() + QStringLiteral("/workflow-XXXXXX")};
    platform::FakeRunningProcesses m_processes;
    // Counts the homes handed out, so that the first fixture lives in folder "1", the next in "2",
    // and no test sees a History another one has cleaned.
    int m_homes = 0;

    // A home with Chromium installed and a History of two visits.
    BrowserCleanerWorkflow::Dependencies fixture()
    {
        const QString home = m_dir.filePath(QString::number(++m_homes));
        BrowserCleanerWorkflow::Dependencies deps;
        deps.places.home = home;
        deps.places.configHome = home + QStringLiteral("/.config");
        deps.places.cacheHome = home + QStringLiteral("/.cache");
        deps.places.applicationFolders = {home + QStringLiteral("/applications")};
        deps.places.catalogue = TestSupport::resourcesDir() + QStringLiteral("/EraserHistory.plist");
        // Only the address is passed on. The fake is a member of the test object and so outlives
        // each workflow made inside a test.
        deps.processes = &m_processes;
        deps.closeWaitMs = 1000;
        QDir().mkpath(deps.places.applicationFolders.first());
        QFile entry(deps.places.applicationFolders.first() + QStringLiteral("/chromium.desktop"));
        if (entry.open(QIODevice::WriteOnly))
            entry.write("[Desktop Entry]\nType=Application\nName=Chromium\nIcon=chromium\nExec=true\n");
        // The two urls get the ids 1 and 2, and one visit refers to each. Those two visits are
        // what the scan later shows as "2 次访问".
        sql(deps.places.configHome + QStringLiteral("/chromium/Default/History"),
            "create table meta(key text, value text); create table urls(id integer primary key, url text);"
            "create table visits(id integer primary key, url integer); create table downloads(id integer primary key);"
            "insert into urls(url) values('http://a.example/'), ('http://b.example/');"
            "insert into visits(url) values(1), (2);");
        return deps;
    }

    // The pointer belongs to the tree and must not be kept across a start of cleaning, which takes
    // the tree away. The tree must hold a browser, and an unknown name gives null.
    static const BrowserNode *category(const BrowserTree &tree, const QString &key)
    {
        for (const auto &c : tree.at(0)->categories)
            if (c->name == key)
                return c.get();
        return nullptr;
    }

private Q_SLOTS:
    void init() { m_processes.processes.clear(), m_processes.terminated.clear(); }

    // One step at a time, and the tree is the job's alone while it cleans.
    void scanThenCleanHandsTheTreeBackMeasuredAgain()
    {
        BrowserCleanerWorkflow workflow(fixture());
        QSignalSpy scanned(&workflow, &BrowserCleanerWorkflow::scanFinished);
        QVERIFY(workflow.startScan());
        // The first scan has not reported its end yet, so both a second scan and a clean are
        // turned down.
        QVERIFY(!workflow.startScan());
        QVERIFY(!workflow.startClean());
        QTRY_COMPARE(scanned.count(), 1);
        QCOMPARE(scanned.first().first().toBool(), false);
        QCOMPARE(workflow.tree().size(), size_t(1));
        QCOMPARE(category(workflow.tree(), QStringLiteral("Browsing History"))->size, QStringLiteral("2 次访问"));

        QSignalSpy progress(&workflow, &BrowserCleanerWorkflow::progress);
        QSignalSpy cleaned(&workflow, &BrowserCleanerWorkflow::cleanFinished);
        QVERIFY(workflow.startClean());
        QVERIFY(workflow.tree().empty());
        QCOMPARE(workflow.runningStep(), BrowserCleanerWorkflow::Step::Clean);
        QTRY_COMPARE(cleaned.count(), 1);
        QVERIFY(!workflow.isRunning());
        QCOMPARE(workflow.tree().size(), size_t(1));
        // The count falls from 2 to 0 only if the tree was measured again after the deletion;
        // handing back the scanned tree unchanged would still show 2.
        QCOMPARE(category(workflow.tree(), QStringLiteral("Browsing History"))->size, QStringLiteral("0 次访问"));
        QVERIFY(workflow.lastReport().allCleared());
        QVERIFY(!workflow.lastReport().categories.isEmpty());
        // Progress is the newest report: whichever arrive, each names a
        // category of the tree being cleaned.
        QStringList labels;
        // Only the end of each progress text is compared, so whatever stands before " / " is left
        // open.
        for (const auto &c : workflow.tree().at(0)->categories)
            labels << QStringLiteral(" / ") + BrowserTexts::label(c->name);
        QVERIFY(!progress.isEmpty());
        for (const QList<QVariant> &p : std::as_const(progress)) {
            const QString text = p.first().value<JobProgress>().text;
            QVERIFY2(std::any_of(labels.cbegin(), labels.cend(), [&](const QString &l) { return text.endsWith(l); }),
                     qPrintable(text));
        }
        // Nothing is selected after the walk, so there is nothing to start.
        QVERIFY(!workflow.startClean());
    }

    void runningBrowsersFollowTheSelectionAndAreClosed()
    {
        BrowserCleanerWorkflow workflow(fixture());
        QSignalSpy scanned(&workflow, &BrowserCleanerWorkflow::scanFinished);
        workflow.startScan();
        QTRY_COMPARE(scanned.count(), 1);
        m_processes.processes = {{5, 0, QStringLiteral("chromium")}, {6, 0, QStringLiteral("bash")}};
        QCOMPARE(workflow.runningBeforeScan().size(), 1);
        QCOMPARE(workflow.runningBeforeClean().size(), 1);
        // The first toggle deselects the browser, which takes it out of the list for cleaning. The
        // second selects it again, so that the close below has something to work on.
        BrowserSelection::toggleBrowser(*workflow.tree().at(0));
        QVERIFY(workflow.runningBeforeClean().isEmpty());
        BrowserSelection::toggleBrowser(*workflow.tree().at(0));

        QSignalSpy closed(&workflow, &BrowserCleanerWorkflow::closeFinished);
        QVERIFY(workflow.startClose(workflow.runningBeforeClean()));
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().toBool(), true);
        // Only process 5 matches the installed browser; the shell with id 6 must not be touched.
        QCOMPARE(m_processes.terminated, QList<qint64>{5});
        QVERIFY(workflow.runningBeforeScan().isEmpty());
    }

    void aBrowserThatStaysIsReportedAsNotClosed()
    {
        // Claims success but leaves the process in the list, so the workflow has to look at the
        // list again rather than believe the return value.
        struct Stubborn : platform::FakeRunningProcesses {
            bool terminate(qint64) override { return true; }
        } stubborn;
        stubborn.processes = {{5, 0, QStringLiteral("chromium")}};
        BrowserCleanerWorkflow::Dependencies deps = fixture();
        deps.processes = &stubborn;
        // The wait has to run out in full here, so it is cut from the fixture's 1000 ms to keep
        // the test short.
        deps.closeWaitMs = 200;
        BrowserCleanerWorkflow workflow(deps);
        QSignalSpy closed(&workflow, &BrowserCleanerWorkflow::closeFinished);
        QVERIFY(workflow.startClose(workflow.runningBeforeScan()));
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().toBool(), false);
    }
};

DRAVONI_TEST_MAIN(TestBrowserWorkflow, QCoreApplication)
#include "tst_browser_workflow.moc"
