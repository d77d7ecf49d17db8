#include "DialogHelpers.h"
#include "TestSupport.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/DialogViewController.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/QuestionDialog.h"
#include "ui/widgets/Slide.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QTimer>

namespace {

// Sends key to the next modal window once it is up.
void pressInModal(Qt::Key key)
{
    DialogHelpers::whenShown<PopupWindow>([key](PopupWindow *popup) { QTest::keyClick(popup, key); });
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A notice with one answer closes with Return, as it does with its button.
    void returnAnswersANoticeOfOneButton()
    {
        auto *notice = new DialogViewController;
        notice->resize(300, 120);
        int pressed = 0;
        TextImageButton *ok = DialogKit::primaryButton(notice, QStringLiteral("好"), QRect(90, 60, 120, 34));
        QObject::connect(ok, &QAbstractButton::clicked, notice, [&pressed, notice] {
            ++pressed;
            notice->closeWindow();
        });
        pressInModal(Qt::Key_Return);
        DialogViewController::runModal(notice, nullptr);
        QCOMPARE(pressed, 1);
    }

    // Where there is a choice, Return chooses nothing: the destructive answer
    // must be chosen, and Escape is the safe one.
    void returnChoosesNothingInAQuestion()
    {
        bool stillAsking = false;
        DialogHelpers::whenShown<PopupWindow>([&stillAsking](PopupWindow *popup) {
            QTest::keyClick(popup, Qt::Key_Return);
            // Whatever Return might have set going has had its time.
            QTimer::singleShot(400, popup, [&stillAsking, popup] {
                stillAsking = popup->isVisible();
                QTest::keyClick(popup, Qt::Key_Escape);
            });
        });
        QVERIFY(!QuestionDialog::ask(nullptr, QStringLiteral("要删除吗？"), QString(), QStringLiteral("取消"),
                                     QStringLiteral("删除")));
        QVERIFY(stillAsking);
    }

    // A page waiting off to the side is out of sight: Tab never stops on its
    // buttons, until it slides in.
    void tabSkipsAWaitingPage()
    {
        QWidget area;
        area.resize(730, 580);
        auto *shown = new QWidget(&area);
        shown->setGeometry(0, 0, 730, 580);
        TextImageButton *first = DialogKit::primaryButton(shown, QStringLiteral("一"), QRect(10, 10, 100, 34));
        TextImageButton *second = DialogKit::primaryButton(shown, QStringLiteral("二"), QRect(120, 10, 100, 34));
        auto *waiting = new QWidget(&area);
        waiting->setGeometry(0, 0, 730, 580);
        TextImageButton *hidden = DialogKit::primaryButton(waiting, QStringLiteral("隐"), QRect(10, 60, 100, 34));
        for (QAbstractButton *b : {static_cast<QAbstractButton *>(first), static_cast<QAbstractButton *>(second),
                                   static_cast<QAbstractButton *>(hidden)})
            b->setFocusPolicy(Qt::StrongFocus);
        Slide::placeWaiting(waiting);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        area.activateWindow();
        first->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(first->hasFocus());
        QList<QWidget *> reached;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget());
        }
        QVERIFY(!reached.contains(hidden));
        QVERIFY(reached.contains(second));

        Slide::slideIn(waiting);
        first->setFocus(Qt::TabFocusReason);
        reached.clear();
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget());
        }
        QVERIFY(reached.contains(hidden));
    }
};

DRAVONI_TEST_MAIN(TestKeyboard, QApplication)
#include "tst_keyboard.moc"
