#include "TestSupport.h"

#include "ui/main/CustemTypeButtonView.h"
#include "ui/main/MainWindowController.h"
#include "ui/widgets/HMTrafficButtonsContainer.h"
#include "ui/widgets/TabBarView.h"
#include "ui/widgets/WipeModule.h"

#include <QApplication>
#include <QSignalSpy>

namespace {
// Stand-ins for the Wipe Disk and Disk tools screens, which record what the
// window asks of them.
struct WipeScreen : WipeModule {
    void getallVolumes() override { ++scans; }
    void changeFormatOrFreeSpaceView(int page) override { pages << page; }
    void endAppRemoveFolder() override
    {
        ++cleanups;
        if (window)
            windowOpenAtCleanup = window->isVisible();
    }
    int scans = 0;
    QList<int> pages;
    int cleanups = 0;
    QWidget *window = nullptr;
    bool windowOpenAtCleanup = false;
};

struct DiskToolsScreen : VolumeModule {
    void getallVolumes() override { ++scans; }
    int scans = 0;
};

void click(CustemTypeButtonView *entry)
{
    QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(40, 20));
}

QStringList titles(const MainWindowController &w)
{
    QStringList t;
    for (CustemTypeButtonView *e : w.entries())
        t << e->title();
    return t;
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindowController> w;
    WipeScreen wipe;
    DiskToolsScreen tools;

private Q_SLOTS:
    void init()
    {
        wipe = WipeScreen();
        tools = DiskToolsScreen();
        w = std::make_unique<MainWindowController>();
        w->setWipeDiskModule(&wipe);
        w->setRepairDiskModule(&tools);
        wipe.window = w.get();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void cleanup() { w.reset(); }

    void windowLayout()
    {
        QCOMPARE(w->size(), QSize(960, 640));
        QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(w->contentArea()->geometry(), QRect(230, 60, 730, 580));
        QCOMPARE(titles(*w), (QStringList{"文件擦除", "磁盘擦除", "剩余空间擦除", "磁盘工具", "软件卸载", "浏览器清理"}));
        // Two groups: the gap between entries 2 and 3 is wider than within a group.
        const auto e = w->entries();
        const int within = e[1]->y() - e[0]->y();
        QCOMPARE(e[2]->y() - e[1]->y(), within);
        QVERIFY(e[3]->y() - e[2]->y() > within);
        QCOMPARE(e[4]->y() - e[3]->y(), within);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(w->moduleArea(i)->size(), QSize(730, 580));
        // The Disk tools list is scanned once at set-up.
        QCOMPARE(tools.scans, 1);
    }

    void startsOnTheFileEraser()
    {
        QCOMPARE(w->indexSelectView(), 0);
        const auto e = w->entries();
        QVERIFY(e[0]->isClick());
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
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<int>("slides");
        QTest::addColumn<int>("wipeScans");
        QTest::addColumn<QList<int>>("wipePages");
        QTest::addColumn<int>("toolScans"); // beyond the one at set-up
        QTest::addColumn<int>("area");
        QTest::newRow("selected entry again") << QList<int>{0} << 0 << 0 << QList<int>{} << 0 << 0;
        QTest::newRow("file eraser to wipe hdd") << QList<int>{1} << 1 << 1 << QList<int>{1} << 0 << 1;
        QTest::newRow("file eraser to wipe free") << QList<int>{2} << 1 << 1 << QList<int>{2} << 0 << 1;
        QTest::newRow("wipe hdd to wipe free: no slide, no scan")
            << QList<int>{1, 2} << 1 << 1 << QList<int>{1, 2} << 0 << 1;
        QTest::newRow("there and back between the wipe entries")
            << QList<int>{2, 1, 2} << 1 << 1 << QList<int>{2, 1, 2} << 0 << 1;
        QTest::newRow("wipe entry clicked twice") << QList<int>{1, 1} << 1 << 1 << QList<int>{1} << 0 << 1;
        QTest::newRow("disk tools rescans") << QList<int>{3} << 1 << 0 << QList<int>{} << 1 << 2;
        QTest::newRow("leaving and coming back rescans")
            << QList<int>{1, 4, 2} << 3 << 2 << QList<int>{1, 2} << 0 << 1;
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
            QTRY_VERIFY(!w->isSliding());
        }
        QCOMPARE(started.count(), slides);
        QCOMPARE(finished.count(), slides);
        QCOMPARE(wipe.scans, wipeScans);
        QCOMPARE(wipe.pages, wipePages);
        QCOMPARE(tools.scans - 1, toolScans);
        QCOMPARE(w->indexSelectView(), clicks.last());
        for (int i = 0; i < 6; ++i)
            QCOMPARE(w->entries().at(i)->isClick(), i == clicks.last());
        for (int i = 0; i < 5; ++i) {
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
        int startY = 1;
        connect(w.get(), &MainWindowController::slideStarted, this, [&] { startY = newArea->y(); });
        click(w->entries().at(5));
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first().at(0).toInt(), 0);
        QCOMPARE(started.first().at(1).toInt(), 4);
        QCOMPARE(startY, -580);
        QVERIFY(newArea->isVisible());
        QTRY_VERIFY(!w->isSliding());
        QCOMPARE(newArea->pos(), QPoint(0, 0));
        QVERIFY(!oldArea->isVisible());
    }

    void clickDuringASlideLandsOnTheLastChoice()
    {
        click(w->entries().at(3));
        QVERIFY(w->isSliding());
        click(w->entries().at(4));
        QTRY_VERIFY(!w->isSliding());
        QCOMPARE(w->indexSelectView(), 4);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(w->moduleArea(i)->isVisible(), i == 3);
        QCOMPARE(w->moduleArea(3)->pos(), QPoint(0, 0));
    }

    void lockIgnoresClicksUntilReleased()
    {
        w->canChangeType(false);
        for (CustemTypeButtonView *e : w->entries()) {
            QVERIFY(!e->isEnd());
            if (!e->isClick())
                QCOMPARE(e->titleOpacity(), 0.18);
        }
        QSignalSpy started(w.get(), &MainWindowController::slideStarted);
        for (int i = 1; i < 6; ++i)
            click(w->entries().at(i));
        QCOMPARE(w->indexSelectView(), 0);
        QCOMPARE(started.count(), 0);
        QCOMPARE(wipe.scans, 0);
        QVERIFY(w->entries().at(0)->isClick());

        w->canChangeType(true);
        click(w->entries().at(3));
        QCOMPARE(w->indexSelectView(), 3);
        QCOMPARE(started.count(), 1);
    }

    void moduleViewFillsItsArea()
    {
        auto *view = new QWidget;
        w->setModuleView(3, view);
        QCOMPARE(view->parentWidget(), w->moduleArea(3));
        QCOMPARE(view->geometry(), QRect(0, 0, 730, 580));
        click(w->entries().at(4));
        QTRY_VERIFY(!w->isSliding());
        QVERIFY(view->isVisible());
        w->setModuleView(9, nullptr); // no such area: nothing happens
    }

    void closeRunsTheCleanupFirst()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::mouseClick(w->tabBar()->closeButton(), Qt::LeftButton);
        QCOMPARE(wipe.cleanups, 1);
        QVERIFY(wipe.windowOpenAtCleanup);
        QVERIFY(!w->isVisible());
    }

    void closeFromTheDesktopCleansUpToo()
    {
        w->close();
        QCOMPARE(wipe.cleanups, 1);
        QVERIFY(!w->isVisible());
    }

    void titleStripHoverInTheMainWindow()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        TabBarView *strip = w->tabBar();
        QVERIFY(strip->minButton()->isEnabled());
        QVERIFY(!strip->zoomButton()->isEnabled());
        QEnterEvent enter(QPointF(1, 1), strip->mapToGlobal(QPointF(1, 1)), strip->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(strip, &enter);
        for (HMTrafficButtonsContainer *b : {strip->closeButton(), strip->minButton(), strip->zoomButton()})
            QCOMPARE(b->currentImageName(), QStringLiteral("window-button-%1-hover").arg(b->idStr()));
    }

    void minimiseAndRestore()
    {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::mouseClick(w->tabBar()->minButton(), Qt::LeftButton);
        QVERIFY(!w->contentView()->isVisible());
        QTRY_VERIFY(w->isMinimized());
        // Restoring from the desktop shows the content again.
        w->showNormal();
        QTRY_VERIFY(w->contentView()->isVisible());

        QTest::mouseClick(w->tabBar()->minButton(), Qt::LeftButton);
        QTRY_VERIFY(w->isMinimized());
        w->bringForward();
        QVERIFY(w->contentView()->isVisible());
        QTRY_VERIFY(!w->isMinimized());

        // Asked again while in view, it stays where the user put it.
        w->move(5, 7);
        QTRY_COMPARE(w->pos(), QPoint(5, 7));
        w->bringForward();
        QCOMPARE(w->pos(), QPoint(5, 7));
    }

    void lookOfTheWindow()
    {
        click(w->entries().at(3));
        QTRY_VERIFY(!w->isSliding());
        const QImage shot = w->grab().toImage();
        QVERIFY(shot.save(TestSupport::homeDir() + QStringLiteral("/mainwindow.png")));
        // The selected entry sits on a lighter rounded card than the column.
        CustemTypeButtonView *selected = w->entries().at(3);
        CustemTypeButtonView *other = w->entries().at(4);
        const QPoint inSelected = selected->mapTo(w.get(), QPoint(selected->width() - 10, 6));
        const QPoint inOther = other->mapTo(w.get(), QPoint(other->width() - 10, 6));
        QVERIFY(shot.pixelColor(inSelected).lightness() > shot.pixelColor(inOther).lightness());
    }
};

DRAVONI_TEST_MAIN(TestMainWindow, QApplication)
#include "tst_mainwindow.moc"
