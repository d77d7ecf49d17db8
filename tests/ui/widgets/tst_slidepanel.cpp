#include "TestSupport.h"

#include "ui/widgets/Slide.h"
#include "ui/widgets/SlidePanel.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>

// The panel both the File Eraser and Wipe Disk slide their level panel and
// their history in with.
class TestSlidePanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void presentSlidesInAndReplacesTheContent()
    {
        QWidget page;
        page.resize(730, 580);
        auto *panel = new SlidePanel(&page);
        page.show();
        QVERIFY(!panel->isVisible());
        QCOMPARE(panel->x(), Slide::kWaitingX);
        QCOMPARE(panel->size(), QSize(730, 580));

        QPointer<QLabel> first = new QLabel(QStringLiteral("一"));
        panel->present(first);
        QCOMPARE(first->parentWidget(), panel);
        QCOMPARE(first->geometry(), panel->rect());
        QTRY_COMPARE(panel->x(), Slide::kShownX);
        QVERIFY(panel->isShown());
        QVERIFY(panel->isEnabled());

        // A second content takes the first one's place; the first goes.
        QPointer<QLabel> second = new QLabel(QStringLiteral("二"), panel);
        panel->present(second);
        QTRY_VERIFY(!first);
        QVERIFY(second->isVisible());
        QTRY_COMPARE(panel->x(), Slide::kShownX);

        panel->dismiss();
        QTRY_VERIFY(!panel->isVisible());
        QCOMPARE(panel->x(), Slide::kWaitingX);
        QVERIFY(!panel->isShown());
        // The content waits with it for the next present().
        QVERIFY(second);
    }

    void aPanelShownLastLiesOnTop()
    {
        QWidget page;
        page.resize(730, 580);
        auto *level = new SlidePanel(&page);
        auto *history = new SlidePanel(&page);
        page.show();
        history->present(new QLabel);
        level->present(new QLabel);
        QTRY_VERIFY(level->isShown() && level->x() == Slide::kShownX);
        QCOMPARE(page.childAt(10, 10)->parentWidget(), level);
    }
};

DRAVONI_TEST_MAIN(TestSlidePanel, QApplication)
#include "tst_slidepanel.moc"
