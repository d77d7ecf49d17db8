/*
 * Drives an UninstallWorkflow through its scan, related-files and removal runs against a throwaway
 * home folder that is rebuilt before each test. A test starts a run, lets the main event loop turn
 * until the reports have arrived, then checks their order and what is left on disk. The
 * related-files and removal tests first list their items directly with AppCatalogue::scan, using
 * the workflow's own profile, so both see the same folder.
 */
#include "TestSupport.h"
#include "UninstallFixtures.h"

#include "core/dispatch/Dispatch.h"
#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/UninstallWorkflow.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <thread>

using Fixture::write;

// The uninstaller's runs as the screen drives them: items arrive on the main
// thread while the scan goes on, one group per item, and the removal reports
// every element and ends with what is really gone.
class TestUninstallWorkflow : public QObject
{
    Q_OBJECT

    QTemporaryDir home;
    QString h() const { return home.path(); }

    UninstallWorkflow::Dependencies deps() const
    {
        UninstallWorkflow::Dependencies d;
        d.profile = platform::linuxUninstallProfile(h(), {}, {});
        d.removal.privilegedHelper.clear();
        return d;
    }

    // Writes a program and the desktop entry that points at it. A failed QVERIFY leaves only this
    // helper, not its caller, so the entry is not written when the program could not be.
    void app(const QString &id)
    {
        const QByteArray program = h().toUtf8() + "/bin/" + id.toUtf8();
        QVERIFY(write(QString::fromUtf8(program), "#!/bin/sh\n"));
        QVERIFY(write(h() + QStringLiteral("/.local/share/applications/") + id + QStringLiteral(".desktop"),
                      Fixture::desktopEntry(id.toUtf8(), program)));
    }

private Q_SLOTS:
    void init()
    {
        // This deletes the home folder itself, not just its contents, so it has to be made again
        // before anything is written. The path stays the same for all tests.
        QDir(h()).removeRecursively();
        QDir().mkpath(h());
        app(QStringLiteral("alpha"));
        app(QStringLiteral("beta"));
        QVERIFY(write(h() + QStringLiteral("/.config/alpha/settings.ini"), "a"));
        QVERIFY(write(h() + QStringLiteral("/.local/share/nautilus/scripts/Tidy"), "#!/bin/sh\n"));
    }

    // The workflow goes while its scan has not even started: every worker of
    // the pool is busy until the destructor waits for the scan. Its reports,
    // which reach the main loop afterwards, must find nothing to call.
    void destroyedBeforeItsScanRanReportsNothing()
    {
        // Has to match the number of workers in the pool: with fewer blockers the scan would find
        // a free worker, with more the wait below would time out. Two cores give 4, sixteen give
        // 16.
        const int workers = qMax(4, QThread::idealThreadCount());
        QSemaphore busy;
        QSemaphore release;
        for (int i = 0; i < workers; ++i) {
            dispatch::async(dispatch::Priority::Default, [&] {
                busy.release();
                release.acquire();
            });
        }
        // Queued is not enough: the blockers must all be running before the scan is started, or it
        // could get a worker ahead of one of them.
        QVERIFY(busy.tryAcquire(workers, 5000));
        auto *workflow = new UninstallWorkflow(deps());
        QVERIFY(workflow->startScan({AppKind::Applications, AppKind::Plugins}));
        // The main thread is about to block in the destructor, so another thread has to free the
        // workers. The 200 ms let the delete begin first.
        std::thread releaser([&] {
            QThread::msleep(200);
            release.release(workers);
        });
        delete workflow;
        releaser.join();
        // Turns the event loop so that late reports are delivered. Nothing is compared afterwards;
        // a call into the deleted workflow would show as a crash.
        QTest::qWait(200);
    }

    void scanHandsItemsOverAsTheyAreFound()
    {
        UninstallWorkflow workflow(deps());
        QStringList events;
        connect(&workflow, &UninstallWorkflow::itemFound, this,
                [&](const AMAppItem &item) { events << QStringLiteral("item ") + item.name; });
        connect(&workflow, &UninstallWorkflow::scanFinished, this,
                [&](AppKind kind, const QList<AMAppItem> &items, bool cancelled) {
                    // The flag is written as a number, so "end 0 2 0" reads as kind 0, two items,
                    // not cancelled.
                    events << QStringLiteral("end %1 %2 %3").arg(int(kind)).arg(items.size()).arg(cancelled);
                });
        QVERIFY(workflow.startScan({AppKind::Applications, AppKind::Widgets, AppKind::Plugins}));
        QVERIFY(workflow.isScanning());
        // A second scan is refused while one runs, and the six events counted below show that it
        // added none.
        QVERIFY(!workflow.startScan({AppKind::Applications}));
        QTRY_VERIFY(!workflow.isScanning());
        QCOMPARE(events.size(), 6);
        // The order of alpha and beta is left open; only that both come before the first end is
        // required.
        QVERIFY(events[0].startsWith(QStringLiteral("item ")) && events[1].startsWith(QStringLiteral("item ")));
        // Kinds finish in the order they were asked for, and a kind without items still reports
        // its end.
        QCOMPARE(events.mid(2), (QStringList{"end 0 2 0", "end 1 0 0", "item Tidy", "end 2 1 0"}));
    }

    void relatedFilesComeAsOneGroupPerItem()
    {
        UninstallWorkflow workflow(deps());
        QSignalSpy found(&workflow, &UninstallWorkflow::relatedFilesFound);
        QVERIFY(!workflow.startRelatedFiles({}));
        const QList<AMAppItem> apps = AppCatalogue::scan(workflow.profile(), AppKind::Applications);
        QCOMPARE(apps.size(), 2);
        QVERIFY(workflow.startRelatedFiles(apps));
        // Both items are answered by a single signal, and the refused empty request before it sent
        // none.
        QTRY_COMPARE(found.size(), 1);
        const auto groups = found.first().at(0).value<QList<QList<AMAppItem>>>();
        QCOMPARE(groups.size(), 2);
        // Groups keep the order of the items passed in, and each starts with the item itself.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(groups[i].first().path, apps[i].path);
        const bool alphaFirst = apps[0].name == QStringLiteral("alpha");
        const QList<AMAppItem> &alpha = groups[alphaFirst ? 0 : 1];
        QVERIFY(std::any_of(alpha.begin(), alpha.end(),
                            [](const AMAppItem &e) { return e.path.endsWith("/.config/alpha"); }));
        QCOMPARE(found.first().at(1).toBool(), false);
    }

    void removalReportsEveryElementAndWhatIsGone()
    {
        UninstallWorkflow workflow(deps());
        const QList<AMAppItem> apps = AppCatalogue::scan(workflow.profile(), AppKind::Applications);
        const QList<AMAppItem> plugins = AppCatalogue::scan(workflow.profile(), AppKind::Plugins);
        QCOMPARE(plugins.size(), 1);
        // The script is replaced after it was listed: it is not the one shown.
        const QString script = h() + QStringLiteral("/.local/share/nautilus/scripts/Tidy");
        // Written beside the script and renamed over it, so the path leads to a different file.
        // Writing in place would have kept the same inode.
        QVERIFY(write(script + QStringLiteral(".new"), "another"));
        QVERIFY(::rename(QFile::encodeName(script + QStringLiteral(".new")).constData(),
                         QFile::encodeName(script).constData())
                == 0);

        QList<int> percents;
        connect(&workflow, &UninstallWorkflow::removalProgress, this,
                [&](const RemovalProgress &p, const ItemRemoval &) { percents << p.percent; });
        QSignalSpy ended(&workflow, &UninstallWorkflow::removalFinished);
        QVERIFY(!workflow.startRemoval({}));
        // The script goes last, which is why the last result below is the one expected to be
        // refused.
        QVERIFY(workflow.startRemoval(RemovalPlan::ofItems(apps + plugins)));
        QVERIFY(workflow.isRemoving());
        QTRY_COMPARE(ended.size(), 1);
        // Whole percentages rounded down: 1 of 3 is 33, 2 of 3 is 66. The refused script counts as
        // a step too, so the run still reaches 100.
        QCOMPARE(percents, (QList<int>{33, 66, 100}));
        const RemovalSummary summary = workflow.lastSummary();
        QCOMPARE(summary.items.size(), 3);
        QCOMPARE(summary.failedCount(), 1);
        QCOMPARE(summary.items.last().outcome, RemovalOutcome::Replaced);
        QVERIFY(QFileInfo::exists(script));
        QVERIFY(!QFileInfo::exists(h() + QStringLiteral("/.local/share/applications/alpha.desktop")));
        QVERIFY(!QFileInfo::exists(h() + QStringLiteral("/.local/share/applications/beta.desktop")));
        // The program is an element of its own in the group, not part of the item.
        QVERIFY(QFileInfo::exists(h() + QStringLiteral("/bin/beta")));
        // Only what is gone leaves the catalogue.
        QCOMPARE(summary.withoutRemoved(apps + plugins).size(), 1);
    }
};

DRAVONI_TEST_MAIN(TestUninstallWorkflow, QCoreApplication)
#include "tst_uninstall_workflow.moc"
