/*
 * Drives the four-state image buttons with made-up pointer, mouse and key events and reads back
 * what they show: the current image's name, the label's opacity, font and place, or a pixel of the
 * drawn button. The helpers above the class hide how a state is brought about and how a result is
 * read. Tests that come in pairs take their rows from the function ending in _data, which Qt Test
 * runs first. Each test builds its own buttons, so no test relies on what another one left behind.
 */
#include "TestSupport.h"

#include "ui/widgets/Colors.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TCImageButton.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontInfo>
#include <QLabel>
#include <QRawFont>
#include <QSignalSpy>

namespace {
// Takes one base name and adds the four endings, the same ones everyImageExists looks up. The
// order of the arguments is normal, press, hover, disable; swapping two would show up as a wrong
// currentImageName().
void setImages(FourStateImageButton *b, const QString &base)
{
    b->setImageFromFileNormalName(base + QStringLiteral("_normal"), base + QStringLiteral("_press"),
                                  base + QStringLiteral("_hover"), base + QStringLiteral("_disable"));
}

// The event is sent, not posted, so the button has already handled it when this returns. The real
// pointer is not moved and the button need not be on screen.
void pointerEnters(QWidget *w)
{
    QEnterEvent enter(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), w->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(w, &enter);
}

void pointerLeaves(QWidget *w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

// The opacity is read from the alpha of the label's text colour in its palette. The label is used
// unchecked, so it has to exist: call setTextWithName() first.
qreal labelAlpha(const TextImageButton &b)
{
    return b.textField()->palette().color(QPalette::WindowText).alphaF();
}

// The colour the button shows at a point away from its label.
QColor shownAt(QWidget &w, QPoint p)
{
    // grab() paints the widget into a pixmap, which works for buttons that were never shown as
    // well.
    return w.grab().toImage().pixelColor(p);
}
} // namespace

class TestImageButtons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyImageExists_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("primary") << "btn_pril";
        QTest::newRow("secondary") << "btn_secl";
        QTest::newRow("destructive") << "btn_dest";
        QTest::newRow("main") << "btn_main";
    }

    // Looks up and renders all four states of a base. The name is passed as the failure message,
    // so a failing row tells which of its images is at fault.
    void everyImageExists()
    {
        QFETCH(QString, base);
        for (const char *state : {"_normal", "_press", "_hover", "_disable"}) {
            const QString name = base + QLatin1String(state);
            QVERIFY2(Images::exists(name), qPrintable(name));
            QVERIFY2(!Images::pixmap(name, QSize(120, 36), 2.0).isNull(), qPrintable(name));
        }
        // Rendered at the device pixel ratio, drawn at the logical size.
        const QPixmap hiDpi = Images::pixmap(base + QStringLiteral("_normal"), QSize(120, 36), 2.0);
        // 120 × 36 at a ratio of 2.0 makes 240 × 72 real pixels; divided by the ratio again, the
        // pixmap still counts as 120 × 36 in a layout.
        QCOMPARE(hiDpi.size(), QSize(240, 72));
        QCOMPARE(hiDpi.deviceIndependentSize().toSize(), QSize(120, 36));
        // An unknown name gives a null pixmap, which callers can test for.
        QVERIFY(Images::pixmap(QStringLiteral("no_such_image")).isNull());
    }

    // The words in the state column are matched by the ifs in labelOpacityByState(). A word none
    // of them knows would leave the button at rest, so a new state needs a branch there too.
    void labelOpacityByState_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("state");
        QTest::addColumn<qreal>("alpha");
        QTest::addColumn<QString>("image");
        QTest::newRow("secondary at rest") << "btn_secl"
                                           << "rest" << 0.7 << "btn_secl_normal";
        QTest::newRow("secondary hovered") << "btn_secl"
                                           << "hover" << 1.0 << "btn_secl_hover";
        QTest::newRow("secondary pressed") << "btn_secl"
                                           << "press" << 0.4 << "btn_secl_press";
        QTest::newRow("secondary disabled") << "btn_secl"
                                            << "disabled" << 0.3 << "btn_secl_disable";
        QTest::newRow("primary at rest") << "btn_pril"
                                         << "rest" << 1.0 << "btn_pril_normal";
        QTest::newRow("primary pressed") << "btn_pril"
                                         << "press" << 0.4 << "btn_pril_press";
        // "own off" goes through setButtonEnabled(), while "disabled" goes through QWidget's
        // setEnabled(). Both have to end at the disable image and an opacity of 0.3.
        QTest::newRow("primary, own flag off") << "btn_pril"
                                               << "own off" << 0.3 << "btn_pril_disable";
        // The destructive button is filled as the primary one is: its label is white.
        QTest::newRow("destructive at rest") << "btn_dest"
                                             << "rest" << 1.0 << "btn_dest_normal";
        QTest::newRow("main at rest") << "btn_main"
                                      << "rest" << 1.0 << "btn_main_normal";
        // This state matches two branches: the pointer enters first, then the flag goes off. The
        // hover's 1.0 must give way to 0.3, and the hover image to the disable one.
        QTest::newRow("own flag off beats hover") << "btn_secl"
                                                  << "own off + hover" << 0.3 << "btn_secl_disable";
    }

    void labelOpacityByState()
    {
        QFETCH(QString, base);
        QFETCH(QString, state);
        QFETCH(qreal, alpha);
        QFETCH(QString, image);
        TextImageButton b;
        b.resize(120, 36);
        setImages(&b, base);
        b.setTextWithName(QStringLiteral("继续"), 14);
        // The hover comes before the flag is switched off further down, so the combined row tests
        // a button that was already hovered when it lost its flag.
        if (state == QLatin1String("hover") || state.contains(QLatin1String("+ hover")))
            pointerEnters(&b);
        // Only the press is sent here. The button must stay held while image and opacity are read,
        // as a release would end the state under test.
        if (state == QLatin1String("press"))
            QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(10, 10));
        if (state == QLatin1String("disabled"))
            b.setEnabled(false);
        if (state.startsWith(QLatin1String("own off")))
            b.setButtonEnabled(false);
        QCOMPARE(b.currentImageName(), image);
        // A colour keeps its alpha as an integer, so 0.7 does not come back exactly. A margin of
        // 0.01 allows for that and still tells 0.3 from 0.4.
        QVERIFY2(qAbs(labelAlpha(b) - alpha) < 0.01, qPrintable(QString::number(labelAlpha(b))));
        // Ends the press begun above, so the button is not destroyed while held and the next row
        // starts with no mouse button down.
        if (state == QLatin1String("press"))
            QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(10, 10));
    }

    // isFocus() follows the pointer here: true after it enters, false after it leaves. It is not
    // the keyboard focus, which is hasFocus() in the focus ring test.
    void hoverComesAndGoes()
    {
        TextImageButton b;
        b.resize(120, 36);
        setImages(&b, QStringLiteral("btn_secl"));
        b.setTextWithName(QStringLiteral("取消"), 14);
        pointerEnters(&b);
        QVERIFY(b.isFocus());
        QCOMPARE(labelAlpha(b), 1.0);
        pointerLeaves(&b);
        QVERIFY(!b.isFocus());
        QVERIFY(qAbs(labelAlpha(b) - 0.7) < 0.01);
    }

    // With only its own flag off the button is still enabled for Qt, which goes on delivering
    // mouse and key events to it. The button itself has to turn them down, for the mouse and the
    // space bar alike.
    void ownFlagOffIgnoresClicks()
    {
        TextImageButton b;
        b.resize(120, 36);
        setImages(&b, QStringLiteral("btn_pril"));
        b.setTextWithName(QStringLiteral("擦除"), 14);
        QSignalSpy clicked(&b, &QPushButton::clicked);
        b.setButtonEnabled(false);
        QVERIFY(b.isEnabled()); // Qt still says enabled
        QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(60, 18));
        QTest::keyClick(&b, Qt::Key_Space);
        QCOMPARE(clicked.count(), 0);
        // A refused press must not leave the button tracking, as if a press were still under way.
        QVERIFY(!b.isTracking());

        // The same button works again once the flag is back. The count is 1 and not 3, so the
        // refused click and key were dropped, not kept for later.
        b.setButtonEnabled(true);
        QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(60, 18));
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!b.isTracking());
    }

    void drawsTheImageOfItsState()
    {
        TextImageButton b;
        b.resize(120, 36);
        setImages(&b, QStringLiteral("btn_pril"));
        const QPoint corner(6, 18); // inside the button, clear of the label
        const QColor rest = shownAt(b, corner);
        QCOMPARE(rest, Theme::accent());
        b.setButtonEnabled(false);
        // The disabled image is the accent at a third: the background shows through.
        const QColor off = shownAt(b, corner);
        QVERIFY2(off != Theme::accent(), qPrintable(off.name(QColor::HexArgb)));
        b.setButtonEnabled(true);
        // Switching the flag on again must bring back the full accent, so the disabled image does
        // not stick.
        QCOMPARE(shownAt(b, corner), Theme::accent());
    }

    // Only the keyboard brings the focus, and then a ring in the accent
    // colour shows it, also on a secondary button and on an image button.
    void focusRingShowsWhereTheKeyboardIs_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("secondary") << "btn_secl";
        QTest::newRow("destructive") << "btn_dest";
        QTest::newRow("image button") << "btn_back";
    }

    void focusRingShowsWhereTheKeyboardIs()
    {
        QFETCH(QString, base);
        QWidget window;
        window.resize(200, 100);
        // Made before the button under test, because Tab follows the order in which the children
        // were created: from this one it goes to b.
        auto *first = new TextImageButton(&window);
        first->setGeometry(10, 10, 40, 30);
        // Only the btn_secl row gets a TextImageButton; btn_dest and btn_back are shown by a
        // TCImageButton. The cast gives both branches one type.
        FourStateImageButton *b = base.startsWith(QLatin1String("btn_secl"))
                                      ? static_cast<FourStateImageButton *>(new TextImageButton(&window))
                                      : new TCImageButton(&window);
        setImages(b, base);
        b->setGeometry(60, 10, 112, 36);
        window.show();
        window.activateWindow();
        // A widget has the keyboard focus only in the active window, so hasFocus() would be false
        // below without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // One pixel in from the left edge at half height, here (1, 18), where the ring passes.
        const QPoint edge(1, b->height() / 2);
        // The click comes first to show that the mouse brings neither focus nor ring. It also
        // proves the edge is not in the accent colour anyway, which would make the last comparison
        // worthless.
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(!b->hasFocus());
        QVERIFY(shownAt(*b, edge) != Theme::accent());
        first->setFocus(Qt::TabFocusReason);
        QTest::keyClick(first, Qt::Key_Tab);
        QVERIFY(b->hasFocus());
        QCOMPARE(shownAt(*b, edge), Theme::accent());
    }

    // The weight depends on size and base together: 14 is light on the secondary button but
    // regular on the primary and destructive ones, and on the secondary button 16 is regular while
    // 18 is light.
    void labelFontAndHeight_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<float>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("height");
        QTest::newRow("16 on secondary: regular, 18 high") << "btn_secl" << 16.0f << int(QFont::Normal) << 18;
        QTest::newRow("14 on secondary: light, 17 high") << "btn_secl" << 14.0f << int(QFont::Light) << 17;
        QTest::newRow("14 on primary: regular, 17 high") << "btn_pril" << 14.0f << int(QFont::Normal) << 17;
        QTest::newRow("14 on destructive: regular, 17 high") << "btn_dest" << 14.0f << int(QFont::Normal) << 17;
        QTest::newRow("18 on secondary: light, 18 high") << "btn_secl" << 18.0f << int(QFont::Light) << 18;
        QTest::newRow("12 on main: light, 17 high") << "btn_main" << 12.0f << int(QFont::Light) << 17;
    }

    void labelFontAndHeight()
    {
        QFETCH(QString, base);
        QFETCH(float, size);
        QFETCH(int, weight);
        QFETCH(int, height);
        TextImageButton b;
        b.resize(140, 40);
        setImages(&b, base);
        b.setTextWithName(QStringLiteral("确定"), size);
        QLabel *label = b.textField();
        QVERIFY(label);
        QCOMPARE(int(label->font().weight()), weight);
        QCOMPARE(label->font().pixelSize(), int(size));
        QCOMPARE(label->font().family(), QStringLiteral("Noto Sans CJK SC"));
        // What is drawn, not what was asked for: a machine without the light
        // face would quietly draw the regular one.
        const QRawFont drawn = QRawFont::fromFont(label->font());
        QCOMPARE(drawn.familyName(), QStringLiteral("Noto Sans CJK SC"));
        QCOMPARE(drawn.styleName(), weight == int(QFont::Light) ? QStringLiteral("Light") : QStringLiteral("Regular"));
        QCOMPARE(QFontInfo(label->font()).weight(), weight);
        // The label spans the full width and sits one pixel above the middle, rounded down. For a
        // height of 17 that is (40 - 17) * 0.5 - 1 = 10.5, so 10; for 18 it is 10 exactly.
        QCOMPARE(label->geometry(), QRect(0, int((40 - height) * 0.5 - 1), 140, height));
    }

    // A second call changes the words only. The label object stays the same and the size of 12 is
    // ignored: the font keeps its 16 pixels and the label its height of 18.
    void laterTextKeepsTheFont()
    {
        TextImageButton b;
        b.resize(120, 36);
        setImages(&b, QStringLiteral("btn_secl"));
        b.setTextWithName(QStringLiteral("一"), 16);
        QLabel *first = b.textField();
        b.setTextWithName(QStringLiteral("二"), 12);
        QCOMPARE(b.textField(), first);
        QCOMPARE(b.labelText(), QStringLiteral("二"));
        QCOMPARE(first->font().pixelSize(), 16);
        QCOMPARE(first->height(), 18);
    }

    void imageButtonTellsEveryClick()
    {
        TCImageButton b;
        b.resize(300, 100);
        setImages(&b, QStringLiteral("btn_pril"));
        QSignalSpy told(&b, &TCImageButton::buttonClicked);
        QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(told.count(), 2);
        // The signal carries the button that was clicked, so one slot can serve several buttons.
        // The spy keeps arguments as QVariant, hence the value() call.
        QCOMPARE(told.first().first().value<TCImageButton *>(), &b);
        b.setButtonEnabled(false);
        QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(told.count(), 2);
        QCOMPARE(b.currentImageName(), QStringLiteral("btn_pril_disable"));
    }

    void imageButtonDrawsAtNaturalSize()
    {
        TCImageButton b;
        b.resize(300, 100);
        setImages(&b, QStringLiteral("btn_pril"));
        // The 120 × 36 drawing sits in the top-left corner and is not stretched.
        QCOMPARE(shownAt(b, QPoint(60, 18)), Theme::accent());
        // This point lies outside the 120 × 36 drawing but inside the 300 × 100 button. An image
        // stretched to the button's size would put the accent here.
        QVERIFY(shownAt(b, QPoint(200, 70)) != Theme::accent());
    }
};

// Widgets need a QApplication, not a plainer application class. The moc file is included after it
// because the Q_OBJECT class is declared in a .cpp file.
DRAVONI_TEST_MAIN(TestImageButtons, QApplication)
#include "tst_imagebuttons.moc"
