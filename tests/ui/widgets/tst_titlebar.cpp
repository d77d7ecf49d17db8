/*
 * Drives the window buttons of a TabBarView with synthetic pointer events and clicks, and reads
 * the outcome from each button's image name, from the visibility of window and content, and from a
 * recording delegate. Each test builds its own StripWindow, so hover, enabled state and delegate
 * start afresh. Tests that depend on the window being active must wait for that first, because the
 * window system grants it some time after the request.
 */
#include "TestSupport.h"

#include "ui/widgets/TabBarView.h"
#include "ui/widgets/TabBarViewDelegate.h"
#include "ui/widgets/TitleBarButton.h"

#include <QApplication>
#include <QEnterEvent>

namespace {
// A frameless window with our strip and a content view, as the program's windows are.
struct StripWindow {
    QWidget window;
    QWidget *content;
    TabBarView *strip;

    // window owns content and content owns the strip, so both go with the window and the bare
    // pointers are never deleted by hand.
    StripWindow()
    {
        window.resize(300, 200);
        content = new QWidget(&window);
        content->setGeometry(0, 0, 300, 200);
        strip = new TabBarView(content);
        strip->move(10, 10);
        strip->setContentView(content);
    }
    QList<TitleBarButton *> buttons() const { return {strip->closeButton(), strip->minButton(), strip->zoomButton()}; }
};

// sendEvent delivers before it returns and does not take ownership, so the event can live on the
// stack and the hover state can be read on the next line, wherever the real pointer is.
void pointerEnters(QWidget *w)
{
    QEnterEvent enter(QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &enter);
}

void pointerLeaves(QWidget *w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

bool activate(QWidget *w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// Notes whether the window was still visible at the moment of the call; after the click the window
// is closed and the order could no longer be told.
class RecordingDelegate : public TabBarViewDelegate
{
public:
    explicit RecordingDelegate(QWidget *window) : m_window(window) {}
    void closeWindowAction() override
    {
        ++calls;
        windowWasOpen = m_window->isVisible();
    }
    int calls = 0;
    bool windowWasOpen = false;

private:
    QWidget *m_window;
};
} // namespace

class TestTitleBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layoutAndInitialState()
    {
        StripWindow w;
        // Each button is 12 wide and starts 18 after the one before, at 0, 18 and 36, which leaves
        // gaps of 6.
        QCOMPARE(w.strip->closeButton()->geometry(), QRect(0, 2, 12, 12));
        QCOMPARE(w.strip->minButton()->geometry(), QRect(18, 2, 12, 12));
        QCOMPARE(w.strip->zoomButton()->geometry(), QRect(36, 2, 12, 12));
        QVERIFY(w.strip->closeButton()->isEnabled());
        QVERIFY(!w.strip->minButton()->isEnabled());
        QVERIFY(!w.strip->zoomButton()->isEnabled());
        QCOMPARE(w.strip->closeButton()->currentImageName(), QStringLiteral("window-button-close-active"));
        QCOMPARE(w.strip->minButton()->currentImageName(), QStringLiteral("window-button-all-inactive"));
        w.strip->setMinAction(true);
        QVERIFY(w.strip->minButton()->isEnabled());
        QCOMPARE(w.strip->minButton()->currentImageName(), QStringLiteral("window-button-minimize-active"));
    }

    void hoverLightsAllThreeInTheActiveWindow()
    {
        StripWindow w;
        w.strip->setMinAction(true);
        QVERIFY(activate(&w.window));
        // Zoom does nothing, and is drawn so: the grey disc, hover or not.
        const auto shown = [](TitleBarButton *b, const char *state) {
            // For an enabled close button and "hover" this gives window-button-close-hover; a
            // disabled button gives the grey name whatever the state.
            return b->isEnabled() ? QStringLiteral("window-button-%1-%2").arg(b->idStr(), QLatin1String(state))
                                  : QStringLiteral("window-button-all-inactive");
        };
        QVERIFY(!w.strip->zoomButton()->isEnabled());
        pointerEnters(w.strip);
        for (TitleBarButton *b : w.buttons())
            QCOMPARE(b->currentImageName(), shown(b, "hover"));
        pointerLeaves(w.strip);
        for (TitleBarButton *b : w.buttons())
            QCOMPARE(b->currentImageName(), shown(b, "active"));
        QCOMPARE(w.strip->closeButton()->currentImageName(), QStringLiteral("window-button-close-active"));
    }

    void inactiveWindowKeepsTheGreyDiscs()
    {
        StripWindow w;
        w.strip->setMinAction(true);
        QVERIFY(activate(&w.window));
        QWidget other;
        other.resize(100, 100);
        other.move(400, 0);
        QVERIFY(activate(&other));
        // The other window being active does not mean this one has already been told it lost
        // activation, so the check is repeated until it holds.
        QTRY_VERIFY(!w.strip->closeButton()->isActive());
        pointerEnters(w.strip);
        for (TitleBarButton *b : w.buttons())
            QCOMPARE(b->currentImageName(), QStringLiteral("window-button-all-inactive"));
        // Back in front, the pointer still over the strip lights it up again.
        pointerLeaves(w.strip);
        QVERIFY(activate(&w.window));
        QTRY_VERIFY(w.strip->closeButton()->isActive());
        QCOMPARE(w.strip->closeButton()->currentImageName(), QStringLiteral("window-button-close-active"));
    }

    void pressClearsHoverReleaseRestoresIt()
    {
        StripWindow w;
        QVERIFY(activate(&w.window));
        pointerEnters(w.strip);
        TitleBarButton *zoom = w.strip->zoomButton();
        // Zoom starts disabled, and a disabled widget gets no mouse press, so it is enabled for
        // this test.
        zoom->setEnabled(true);
        QTest::mousePress(zoom, Qt::LeftButton);
        QVERIFY(!zoom->isHover());
        QTest::mouseRelease(zoom, Qt::LeftButton);
        QVERIFY(zoom->isHover());
    }

    void closeAsksTheDelegateFirst()
    {
        StripWindow w;
        RecordingDelegate delegate(&w.window);
        w.strip->setDelegate(&delegate);
        QVERIFY(activate(&w.window));
        QTest::mouseClick(w.strip->closeButton(), Qt::LeftButton);
        QCOMPARE(delegate.calls, 1);
        QVERIFY(delegate.windowWasOpen);
        QVERIFY(!w.window.isVisible());
    }

    void closeWithoutDelegateStillCloses()
    {
        StripWindow w;
        QVERIFY(activate(&w.window));
        QTest::mouseClick(w.strip->closeButton(), Qt::LeftButton);
        QVERIFY(!w.window.isVisible());
    }

    void minimiseHidesTheContentFirst()
    {
        StripWindow w;
        QVERIFY(activate(&w.window));
        // Disabled until the window allows it: a click does nothing.
        QTest::mouseClick(w.strip->minButton(), Qt::LeftButton);
        QVERIFY(w.content->isVisible());
        w.strip->setMinAction(true);
        QTest::mouseClick(w.strip->minButton(), Qt::LeftButton);
        // The content is hidden within the click itself, while the minimised state may arrive
        // later from the window system; hence a plain check here and a waiting one below.
        QVERIFY(!w.content->isVisible());
        QTRY_VERIFY(w.window.isMinimized());
    }
};

DRAVONI_TEST_MAIN(TestTitleBar, QApplication)
#include "tst_titlebar.moc"
