/*
 * Drives the main window with mouse, key and window events and checks its navigation column, the
 * slide between module areas, the navigation lock, the question asked during a run, and closing.
 * init() builds a fresh window for each test and registers fake modules with it; the fakes count
 * scans, cleanups and stop requests, which shows what the window asked of them. Entries and areas
 * are numbered separately: six entries lead to five areas, because entries 1 and 2 share area 1.
 * Slides run on the event loop, so tests wait for isSliding() to turn false before they look at
 * final positions.
 */
#include "TestSupport.h"

#include "../widgets/AnswerQuestion.h"
#include "FakeModules.h"
#include "ui/browser/InternetViewController.h"
#include "ui/diskwipe/WipeDiskViewController.h"
#include "ui/fileeraser/FileEraserViewController.h"
#include "ui/main/MainWindowController.h"
#include "ui/main/NavigationEntryView.h"
#include "ui/main/ScreenModules.h"
#include "ui/uninstall/UninstallViewController.h"
#include "ui/widgets/TabBarView.h"
#include "ui/widgets/TextImageButton.h"
#include "ui/widgets/TitleBarButton.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

namespace {
using WipeScreen = FakeWipeScreen;
using DiskToolsScreen = FakeDiskToolsScreen;

// Compared as a whole with the question shown, both for quitting and for closing, so a change of
// wording in the window has to be made here too.
const QString kQuitQuestion = QStringLiteral("擦除正在进行，现在退出会留下未擦除完的文件。");

void click(NavigationEntryView *entry)
{
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(40, 20));
}

// Titles in the order of entries(), which is the navigation order the layout tests compare.
QStringList titles(const MainWindowController &w)
{
    QStringList t;
    for (NavigationEntryView *e : w.entries())
        t << e->title();
    return t;
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowController> w;
    // The tests own these modules and the window gets plain pointers to them. Members are
    // destroyed in reverse order, which would take the modules before w, so cleanup() resets the
    // window first.
    std::unique_ptr<WipeScreen> wipe;
    std::unique_ptr<DiskToolsScreen> tools;
    std::unique_ptr<FakeModule> uninstall;
    std::unique_ptr<FakeModule> browser;

private Q_SLOTS:
    void init()
    {
        wipe = std::make_unique<WipeScreen>();
        tools = std::make_unique<DiskToolsScreen>();
        uninstall = std::make_unique<FakeModule>(QStringLiteral("软件卸载"), QStringLiteral("ic_uninstall"));
        browser = std::make_unique<FakeModule>(QStringLiteral("浏览器清理"), QStringLiteral("ic_internet"));
        // The window makes only the File Eraser itself, as area 0. The four fakes registered next
        // take areas 1 to 4 in list order, so the list order decides the indexes used in the
        // tests: wipe is 1, tools 2, uninstall 3 and browser 4.
        w = std::make_unique<MainWindowController>(nullptr, MainWindowController::Modules::FileEraserOnly);
        // The coming modules register the way the File Eraser did.
        for (Module *m : std::initializer_list<Module *>{wipe.get(), tools.get(), uninstall.get(), browser.get()})
            w->registerModule(m);
        wipe->window = w.get();
        w->show();
        // The tests read visibility, positions and pixels, which hold only once the window is on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void cleanup()
    {
        // The window goes before the modules it points to. A test may have reset it already, as
        // moduleViewFillsItsArea() does, and then this does nothing.
        w.reset();
        wipe.reset();
        tools.reset();
        uninstall.reset();
        browser.reset();
    }

    // The desktop's task list gets the program's icon once the window has
    // been drawn.
    void windowGetsItsIconAfterTheFirstFrame()
    {
        QTRY_VERIFY(!w->windowIcon().isNull());
        // An icon can be non-null and still yield no picture, so one size is really rendered.
        QVERIFY(!w->windowIcon().pixmap(QSize(32, 32)).isNull());
    }

    // The first frame draws with one face of the CJK fonts: each further
    // face (light, bold) costs its loading before the window can appear.
    void firstFrameDrawsWithTheRegularFaceOnly()
    {
        QList<QFont> fonts;
        for (QLabel *l : w->findChildren<QLabel *>()) {
            if (l->isVisible() && !l->text().isEmpty())
                fonts.append(l->font());
        }
        for (NavigationEntryView *e : w->entries()) {
            fonts.append(e->titleFont());
            // Flips the entry to its other state to read that font as well, then flips it back, so
            // both the selected and the unselected look are covered and the selection ends as it
            // began.
            e->setIsClick(!e->isClick());
            fonts.append(e->titleFont());
            e->setIsClick(!e->isClick());
        }
        // Keeps the loop below from passing on an empty list; six entries with two fonts each
        // already give 12.
        QVERIFY(fonts.size() > 10);
        for (const QFont &f : std::as_const(fonts))
            QCOMPARE(f.weight(), QFont::Normal);
    }

    void windowLayout()
    {
        QCOMPARE(w->size(), QSize(960, 640));
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        // The area fills what the column and the title strip leave: 230 + 730 = 960 across and 60
        // + 580 = 640 down.
        QCOMPARE(w->contentArea()->geometry(), QRect(230, 60, 730, 580));
        QCOMPARE(titles(*w),
                 (QStringList{"文件擦除", "磁盘擦除", "剩余空间擦除", "磁盘工具", "软件卸载", "浏览器清理"}));
        // Two groups: the gap between entries 2 and 3 is wider than within a group.
        const auto e = w->entries();
        // The distance between two neighbours in the first group is the yardstick for the others,
        // so no pixel value is fixed here.
        const int within = e[1]->y() - e[0]->y();
        QCOMPARE(e[2]->y() - e[1]->y(), within);
        QVERIFY(e[3]->y() - e[2]->y() > within);
        QCOMPARE(e[4]->y() - e[3]->y(), within);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(w->moduleArea(i)->size(), QSize(730, 580));
        // An index past the last area gives null, not a failure.
        QCOMPARE(w->moduleArea(5), nullptr);
        // Each module hears of its host once, when it registers.
        QCOMPARE(tools->host, static_cast<ModuleHost *>(w.get()));
        // Registering a module starts no scan; that waits until its entry is chosen.
        QCOMPARE(tools->scans, 0);
        QCOMPARE(w->modules().size(), 5);
    }

    // The real window makes every module itself, in navigation order, and
    // each entry leads to its own screen, made when it is first shown.
    void realModulesInNavigationOrder()
    {
        MainWindowController real;
        real.show();
        QVERIFY(QTest::qWaitForWindowExposed(&real));
        QCOMPARE(titles(real),
                 (QStringList{"文件擦除", "磁盘擦除", "剩余空间擦除", "磁盘工具", "软件卸载", "浏览器清理"}));
        QCOMPARE(real.modules().size(), 5);
        // Which screen each area holds, none of them made before it is shown.
        const QList<std::function<QWidget *()>> screenOf{
            [&] { return real.moduleArea(0)->findChild<FileEraserViewController *>(); },
            [&] { return real.moduleArea(1)->findChild<WipeDiskViewController *>(); },
            [&] { return real.moduleArea(2)->findChild<RepairDiskViewController *>(); },
            [&] { return real.moduleArea(3)->findChild<UninstallViewController *>(); },
            [&] { return real.moduleArea(4)->findChild<InternetViewController *>(); },
        };
        // The File Eraser is the start screen, so it exists as soon as the window is shown, while
        // the other four must not exist yet.
        QVERIFY(screenOf[0]());
        for (int area = 1; area < 5; ++area)
            QVERIFY2(!screenOf[area](), qPrintable(QString::number(area)));
        QVERIFY(!real.hasRunningTask());
        // Indexed by entry: both 1 and 2 give area 1, the wipe screen, and from there on the area
        // is the entry less one.
        const QList<int> areaOfEntry{0, 1, 1, 2, 3, 4};
        // Begins away from entry 0, which is selected at the start, so each click changes the
        // selection. The step from 1 to 2 stays within one area, and 0 comes last to show that the
        // way back works.
        for (int entry : {3, 4, 5, 1, 2, 0}) {
            QTest::mouseClick(real.entries().at(entry), Qt::LeftButton, {}, QPoint(40, 20));
            const int area = areaOfEntry.at(entry);
            QTRY_VERIFY(real.moduleArea(area)->isVisible());
            QTRY_VERIFY(real.modules().at(area)->moduleView()->isVisible());
            // Looked up only now, because the screen is made when its area is first shown; an
            // earlier lookup would give null.
            QWidget *screen = screenOf[area]();
            QVERIFY(screen);
            QTRY_VERIFY(screen->isVisible());
            QCOMPARE(screen->size(), QSize(730, 580));
            QCOMPARE(real.indexSelectView(), entry);
        }
        QVERIFY(!real.hasRunningTask());
    }

    void startsOnTheFileEraser()
    {
        QCOMPARE(w->indexSelectView(), 0);
        const auto e = w->entries();
        QVERIFY(e[0]->isClick());
        // The selected entry draws the icon whose name ends in "_sel"; the loop below checks that
        // no other entry does.
        QCOMPARE(e[0]->currentIconName(), QStringLiteral("ic_file_sel"));
        QCOMPARE(e[0]->titleOpacity(), 1.0);
        for (int i = 1; i < 6; ++i) {
            QVERIFY(!e[i]->isClick());
            QCOMPARE(e[i]->titleOpacity(), 0.6);
            QVERIFY(!e[i]->currentIconName().endsWith(QLatin1String("_sel")));
        }
        QVERIFY(w->moduleArea(0)->isVisible());
        for (int i = 1; i < 5; ++i)
            QVERIFY(!w->moduleArea(i)->isVisible());
    }

    // A sequence of clicks and what the window did on the way.
    void navigation_data()
    {
        // The columns are the entries clicked in order, then what must follow: the slides made,
        // the scans by the wipe module, the wipe pages asked for (numbered like their entries),
        // the scans by the disk tools, and the area left in view.
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<int>("slides");
        QTest::addColumn<int>("wipeScans");
        QTest::addColumn<QList<int>>("wipePages");
        QTest::addColumn<int>("toolScans");
        QTest::addColumn<int>("area");
        QTest::newRow("selected entry again") << QList<int>{0} << 0 << 0 << QList<int>{} << 0 << 0;
        QTest::newRow("file eraser to wipe hdd") << QList<int>{1} << 1 << 1 << QList<int>{1} << 0 << 1;
        QTest::newRow("file eraser to wipe free") << QList<int>{2} << 1 << 1 << QList<int>{2} << 0 << 1;
        // Both wipe entries live in area 1, so the second click changes only the page: one slide
        // and one scan, but two pages.
        QTest::newRow("wipe hdd to wipe free: no slide, no scan")
            << QList<int>{1, 2} << 1 << 1 << QList<int>{1, 2} << 0 << 1;
        QTest::newRow("there and back between the wipe entries")
            << QList<int>{2, 1, 2} << 1 << 1 << QList<int>{2, 1, 2} << 0 << 1;
        // The second click hits the entry already selected and is ignored, so the page is asked
        // for once.
        QTest::newRow("wipe entry clicked twice") << QList<int>{1, 1} << 1 << 1 << QList<int>{1} << 0 << 1;
        QTest::newRow("disk tools rescans") << QList<int>{3} << 1 << 0 << QList<int>{} << 1 << 2;
        // The areas run 0, 1, 3, 1, which makes three slides. The wipe module is entered twice
        // from another area, hence two scans.
        QTest::newRow("leaving and coming back rescans") << QList<int>{1, 4, 2} << 3 << 2 << QList<int>{1, 2} << 0 << 1;
        // The areas run 0, 1, 1, 2, 3, 4, 0: six clicks but five slides, since the step from entry
        // 1 to 2 stays in place.
        QTest::newRow("every module") << QList<int>{1, 2, 3, 4, 5, 0} << 5 << 1 << QList<int>{1, 2} << 1 << 0;
    }

    void navigation()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(int, slides);
        QFETCH(int, wipeScans);
        QFETCH(QList<int>, wipePages);
        QFETCH(int, toolScans);
        QFETCH(int, area);
        QSignalSpy started(w.get(), &MainWindowController::slideStarted);
        QSignalSpy finished(w.get(), &MainWindowController::slideFinished);
        for (int index : clicks) {
            click(w->entries().at(index));
            // Each slide ends before the next click; a click in mid-slide is tested on its own in
            // clickDuringASlideLandsOnTheLastChoice().
            QTRY_VERIFY(!w->isSliding());
        }
        QCOMPARE(started.count(), slides);
        // As many ends as starts: no slide is dropped or reported twice.
        QCOMPARE(finished.count(), slides);
        QCOMPARE(wipe->scans, wipeScans);
        QCOMPARE(wipe->pages, wipePages);
        QCOMPARE(tools->scans, toolScans);
        QCOMPARE(w->indexSelectView(), clicks.last());
        for (int i = 0; i < 6; ++i)
            QCOMPARE(w->entries().at(i)->isClick(), i == clicks.last());
        for (int i = 0; i < 5; ++i) {
            // Exactly one area stays visible, so the one that was left must be hidden when its
            // slide ends.
            QCOMPARE(w->moduleArea(i)->isVisible(), i == area);
            if (i == area)
                QCOMPARE(w->moduleArea(i)->pos(), QPoint(0, 0));
        }
    }

    void slideComesDownFromAbove()
    {
        QSignalSpy started(w.get(), &MainWindowController::slideStarted);
        QWidget *oldArea = w->moduleArea(0);
        QWidget *newArea = w->moduleArea(4);
        // A value the slide does not start from, so the check fails if the slot never runs.
        int startY = 1;
        // Reads the position while the signal is being emitted; by the time the click returns, the
        // animation may have moved the area.
        connect(w.get(), &MainWindowController::slideStarted, this, [&] { startY = newArea->y(); });
        click(w->entries().at(5));
        QCOMPARE(started.count(), 1);
        // The signal carries area indexes, not entry indexes: entry 5 shows up as area 4.
        QCOMPARE(started.first().at(0).toInt(), 0);
        QCOMPARE(started.first().at(1).toInt(), 4);
        // Minus the area's own height, so it starts just out of sight above the content.
        QCOMPARE(startY, -580);
        QVERIFY(newArea->isVisible());
        QTRY_VERIFY(!w->isSliding());
        QCOMPARE(newArea->pos(), QPoint(0, 0));
        QVERIFY(!oldArea->isVisible());
    }

    void clickDuringASlideLandsOnTheLastChoice()
    {
        click(w->entries().at(3));
        // Confirms that the second click really falls into a running slide.
        QVERIFY(w->isSliding());
        click(w->entries().at(4));
        QTRY_VERIFY(!w->isSliding());
        QCOMPARE(w->indexSelectView(), 4);
        // Entry 4 is area 3. Area 2, where the first slide was heading, must be hidden again as
        // well as area 0.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(w->moduleArea(i)->isVisible(), i == 3);
        QCOMPARE(w->moduleArea(3)->pos(), QPoint(0, 0));
    }

    // The entries are reached with Tab and chosen with Space, under the same lock.
    void entriesAnswerTheKeyboard()
    {
        // Key focus goes only to widgets of the active window, so this comes before setFocus().
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        NavigationEntryView *tools = w->entries().at(3);
        w->entries().at(2)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tools);
        w->canChangeType(false);
        QTest::keyClick(tools, Qt::Key_Space);
        // Still 0: Tab moved the focus without selecting, and Space is refused under the lock.
        QCOMPARE(w->indexSelectView(), 0);
        w->canChangeType(true);
        QTest::keyClick(tools, Qt::Key_Space);
        QCOMPARE(w->indexSelectView(), 3);
    }

    void lockIgnoresClicksUntilReleased()
    {
        w->canChangeType(false);
        for (NavigationEntryView *e : w->entries()) {
            QVERIFY(!e->isEnd());
            // Locked entries fade from their usual 0.6 to 0.18; the selected one is left out of
            // this check.
            if (!e->isClick())
                QCOMPARE(e->titleOpacity(), 0.18);
        }
        QSignalSpy started(w.get(), &MainWindowController::slideStarted);
        // Starts at 1, because a click on the selected entry 0 would do nothing even without the
        // lock.
        for (int i = 1; i < 6; ++i)
            click(w->entries().at(i));
        QCOMPARE(w->indexSelectView(), 0);
        QCOMPARE(started.count(), 0);
        QCOMPARE(wipe->scans, 0);
        QVERIFY(w->entries().at(0)->isClick());

        w->canChangeType(true);
        // The same kind of click now works, so it was the lock that stopped the earlier ones. The
        // single slide counted below also shows that they were not saved up and replayed.
        click(w->entries().at(3));
        QCOMPARE(w->indexSelectView(), 3);
        QCOMPARE(started.count(), 1);
    }

    void moduleViewFillsItsArea()
    {
        auto *view = new QWidget;
        FakeModule later(QStringLiteral("以后"), QStringLiteral("ic_file"));
        // The pointer to the fake's first view is overwritten on the next line, so that view is
        // deleted here.
        delete later.view;
        later.view = view;
        w->registerModule(&later);
        // Five areas exist already, so the new one is area 5, while its entry is number 6 because
        // the wipe module has two.
        QCOMPARE(view->parentWidget(), w->moduleArea(5));
        QCOMPARE(view->geometry(), QRect(0, 0, 730, 580));
        QCOMPARE(w->entries().size(), 7);
        QCOMPARE(w->entries().last()->y() - w->entries().at(5)->y(), w->entries().at(5)->y() - w->entries().at(4)->y());
        click(w->entries().at(6));
        QTRY_VERIFY(!w->isSliding());
        QVERIFY(view->isVisible());
        w->registerModule(nullptr); // nothing to register: nothing happens
        // Five modules from init() and the one added here; the null left no trace.
        QCOMPARE(w->modules().size(), 6);
        w.reset(); // the window goes before the module on this stack
    }

    // Quitting (the menu, Ctrl+Q) during a run asks; only "退出" stops the
    // run, and the program goes on only once the run has recorded its end.
    void quitDuringARunAsksFirst()
    {
        uninstall->running = true;
        int proceeded = 0;
        QString asked;
        // The answer is set up before the call that asks, since the question is put during that
        // call.
        answerQuestion(false, &asked);
        w->askToStopRunningTasks([&] { ++proceeded; });
        QCOMPARE(asked, kQuitQuestion);
        QCOMPARE(uninstall->stopRequests, 0);
        QCOMPARE(proceeded, 0);

        // Emptied so that the next comparison cannot pass on the text of the first question.
        asked.clear();
        answerQuestion(true, &asked);
        w->askToStopRunningTasks([&] { ++proceeded; });
        QCOMPARE(asked, kQuitQuestion);
        QCOMPARE(uninstall->stopRequests, 1);
        QCOMPARE(browser->stopRequests, 0); // nothing of its own runs
        // The answer alone is not enough: the callback waits until the module reports its end.
        QCOMPARE(proceeded, 0);
        // Asked again while the run stops (Ctrl+Q once more): no second
        // question, and it goes on with the first.
        w->askToStopRunningTasks([&] { proceeded += 10; });
        QCOMPARE(uninstall->stopRequests, 1);
        uninstall->finishStop();
        // 1 from the second call and 10 from the third: both waiting callbacks run, once each. The
        // refused first call was dropped, or the sum would be 12.
        QCOMPARE(proceeded, 11);

        // Nothing running: no question at all.
        w->askToStopRunningTasks([&] { ++proceeded; });
        // With nothing running the callback runs before the call returns.
        QCOMPARE(proceeded, 12);
    }

    void closeDuringARunAsksFirst()
    {
        uninstall->running = true;
        QString asked;
        answerQuestion(false, &asked);
        w->close();
        QTRY_COMPARE(asked, kQuitQuestion);
        // Gives a wrongly accepted close time to take effect before the window is checked.
        QTest::qWait(50);
        QVERIFY(w->isVisible());
        QCOMPARE(wipe->cleanups, 0); // nothing cleaned up under a running task

        asked.clear();
        answerQuestion(true, &asked);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // The shortcut must take the same path as close(): question first, then the stop request.
        QTest::keyClick(w.get(), Qt::Key_W, Qt::ControlModifier);
        QTRY_COMPARE(asked, kQuitQuestion);
        QCOMPARE(uninstall->stopRequests, 1);
        QVERIFY(w->isVisible()); // until the run has ended
        uninstall->finishStop();
        QTRY_VERIFY(!w->isVisible());
        // One cleanup for two attempts to close, because the refused one did not reach it.
        QCOMPARE(wipe->cleanups, 1);
    }

    void aRunningModuleKeepsTheScreen()
    {
        click(w->entries().at(4));
        QTRY_VERIFY(!w->isSliding());
        uninstall->running = true;
        QSignalSpy started(w.get(), &MainWindowController::slideStarted);
        click(w->entries().at(0));
        QCOMPARE(w->indexSelectView(), 4);
        QCOMPARE(started.count(), 0);
        // Only the fake's flag changes and the window is not told, so it has to ask the module at
        // the time of each click.
        uninstall->running = false;
        click(w->entries().at(0));
        QCOMPARE(w->indexSelectView(), 0);
    }

    void ctrlWClosesTheWindow()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(wipe->cleanups, 1);
    }

    // A click on the background is only a click; holding the button and
    // moving past the drag distance moves the window.
    void shortClickDoesNotMoveTheWindow()
    {
        QSignalSpy moves(w.get(), &MainWindowController::backgroundMoveStarted);
        QWidget *bg = w->contentView();
        const QPoint at(120, 600);
        // The point lies in the left column, below the entries. No child there means that the
        // press reaches the background itself.
        QCOMPARE(bg->childAt(at), nullptr);
        QTest::mouseClick(bg, Qt::LeftButton, {}, at);
        QTest::mousePress(bg, Qt::LeftButton, {}, at);
        // One pixel each way stays below the drag distance, so it still counts as a click.
        QTest::mouseMove(bg, at + QPoint(1, 1));
        QTest::mouseRelease(bg, Qt::LeftButton, {}, at + QPoint(1, 1));
        QCOMPARE(moves.count(), 0);

        QTest::mousePress(bg, Qt::LeftButton, {}, at);
        // Built by hand so that it carries the left button as held and lands at exactly the drag
        // distance, the smallest move that must start a window move.
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(QApplication::startDragDistance(), 0)),
                         bg->mapToGlobal(QPointF(at + QPoint(QApplication::startDragDistance(), 0))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bg, &move);
        QCOMPARE(moves.count(), 1);
        QTest::mouseRelease(bg, Qt::LeftButton, {}, at);
    }

    void closeRunsTheCleanupFirst()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::mouseClick(w->tabBar()->closeButton(), Qt::LeftButton);
        // No waiting here: with no run to stop, cleanup and closing are both done by the time the
        // click returns.
        QCOMPARE(wipe->cleanups, 1);
        QVERIFY(wipe->windowOpenAtCleanup);
        QVERIFY(!w->isVisible());
    }

    void closeFromTheDesktopCleansUpToo()
    {
        // The same result without the button: the cleanup hangs on closing itself, not on the
        // click.
        w->close();
        QCOMPARE(wipe->cleanups, 1);
        QVERIFY(!w->isVisible());
    }

    void titleStripHoverInTheMainWindow()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        TabBarView *strip = w->tabBar();
        QVERIFY(strip->minButton()->isEnabled());
        QVERIFY(!strip->zoomButton()->isEnabled());
        // The event goes to the strip and not to a button, yet both enabled buttons must change to
        // their hover image together.
        QEnterEvent enter(QPointF(1, 1), strip->mapToGlobal(QPointF(1, 1)), strip->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(strip, &enter);
        for (TitleBarButton *b : {strip->closeButton(), strip->minButton()})
            QCOMPARE(b->currentImageName(), QStringLiteral("window-button-%1-hover").arg(b->idStr()));
        // Zoom does nothing here and looks it.
        QCOMPARE(strip->zoomButton()->currentImageName(), QStringLiteral("window-button-all-inactive"));
    }

    void minimiseAndRestore()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::mouseClick(w->tabBar()->minButton(), Qt::LeftButton);
        // The content is hidden during the click itself, whereas the minimised state comes from
        // the window system and has to be waited for.
        QVERIFY(!w->contentView()->isVisible());
        QTRY_VERIFY(w->isMinimized());
        // Restoring from the desktop shows the content again.
        w->showNormal();
        QTRY_VERIFY(w->contentView()->isVisible());

        QTest::mouseClick(w->tabBar()->minButton(), Qt::LeftButton);
        QTRY_VERIFY(w->isMinimized());
        // Content is back as soon as the call returns; leaving the minimised state may take
        // longer.
        w->bringForward();
        QVERIFY(w->contentView()->isVisible());
        QTRY_VERIFY(!w->isMinimized());

        // Asked again while in view, it stays where the user put it.
        w->move(5, 7);
        // The move also goes through the window system, so it must have arrived before
        // bringForward() is tried.
        QTRY_COMPARE(w->pos(), QPoint(5, 7));
        w->bringForward();
        QCOMPARE(w->pos(), QPoint(5, 7));
    }

    // An entry that would take a click lights up under the pointer; the
    // selected one and locked ones do not.
    void entriesLightUpUnderThePointer()
    {
        NavigationEntryView *other = w->entries().at(4);
        NavigationEntryView *selected = w->entries().at(0);
        // A spot near the top right corner of the entry, meant to catch its background and not its
        // title.
        const QPoint corner(other->width() - 10, 6);
        // Taken before the pointer enters, so the check compares two states of the same pixel and
        // needs no fixed colour.
        const int rest = other->grab().toImage().pixelColor(corner).lightness();
        QEnterEvent enter(QPointF(5, 5), other->mapToGlobal(QPointF(5, 5)), other->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(other, &enter);
        QVERIFY(other->isHovered());
        QVERIFY(other->grab().toImage().pixelColor(corner).lightness() > rest);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(other, &leave);
        QVERIFY(!other->isHovered());
        QApplication::sendEvent(selected, &enter);
        QVERIFY(!selected->isHovered());
        // The pointer has left, so a hover found after the next event could only come from that
        // event.
        w->canChangeType(false);
        QApplication::sendEvent(other, &enter);
        QVERIFY(!other->isHovered());
        w->canChangeType(true);
    }

    void lookOfTheWindow()
    {
        click(w->entries().at(3));
        // A picture taken during the slide would catch the window halfway.
        QTRY_VERIFY(!w->isSliding());
        const QImage shot = w->grab().toImage();
        QVERIFY(shot.save(TestSupport::homeDir() + QStringLiteral("/mainwindow.png")));
        // The selected entry sits on a lighter rounded card than the column.
        NavigationEntryView *selected = w->entries().at(3);
        NavigationEntryView *other = w->entries().at(4);
        // The same spot in both entries, turned into window coordinates because the picture is of
        // the whole window.
        const QPoint inSelected = selected->mapTo(w.get(), QPoint(selected->width() - 10, 6));
        const QPoint inOther = other->mapTo(w.get(), QPoint(other->width() - 10, 6));
        QVERIFY(shot.pixelColor(inSelected).lightness() > shot.pixelColor(inOther).lightness());
    }
};

// As the Q_OBJECT class is declared in this .cpp, its moc output is included after it.
DRAVONI_TEST_MAIN(TestMainWindow, QApplication)
#include "tst_mainwindow.moc"
