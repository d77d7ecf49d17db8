/*
 * Plays the keyboard to modal dialogs and to a window with two pages, and checks which button each
 * key presses or reaches. A modal call returns only once its dialog has closed, so the keys are
 * arranged beforehand through DialogHelpers::whenShown and sent while the call is running. What
 * the dialog showed is noted in local variables and compared after the call returns. The last test
 * opens no dialog: it walks the focus with Tab and records every stop.
 */
#include "DialogHelpers.h"
#include "TestSupport.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/DialogViewController.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/QuestionDialog.h"
#include "ui/widgets/Slide.h"
#include "ui/widgets/TextImageButton.h"

#include <QApplication>
#include <QLineEdit>

namespace {

// Sends key to the next modal window once it is up.
void pressInModal(Qt::Key key)
{
    // Call it before runModal(), which does not return until the dialog closes. The key is
    // captured by value because the lambda runs after this function has returned.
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
        // The handler has to close the notice itself, or runModal() below would not return. Naming
        // the notice as context ends the connection along with it.
        QObject::connect(ok, &QAbstractButton::clicked, notice, [&pressed, notice] {
            ++pressed;
            notice->closeWindow();
        });
        pressInModal(Qt::Key_Return);
        DialogViewController::runModal(notice, nullptr);
        // Exactly one: Return must press the button, and must not press it a second time while the
        // notice closes.
        QCOMPARE(pressed, 1);
    }

    // Every question stands as the desktop's do: the safe answer on the
    // left, the step on the right, red when it destroys; Return takes the
    // step only when it destroys nothing, Escape is always the safe answer.
    void questionsKeepOneOrderAndReturnIsSafe_data()
    {
        // The act and the key travel as int and are cast back in the test. The chosen column is
        // the answer ask() has to return: true for the step, false for the safe button.
        QTest::addColumn<int>("act");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("actImage");
        const int destructive = int(QuestionDialog::Act::Destructive);
        const int proceed = int(QuestionDialog::Act::Proceed);
        QTest::newRow("destructive, Return") << destructive << int(Qt::Key_Return) << false << "btn_dest_normal";
        QTest::newRow("destructive, Enter") << destructive << int(Qt::Key_Enter) << false << "btn_dest_normal";
        QTest::newRow("destructive, Escape") << destructive << int(Qt::Key_Escape) << false << "btn_dest_normal";
        QTest::newRow("proceed, Return") << proceed << int(Qt::Key_Return) << true << "btn_pril_normal";
        QTest::newRow("proceed, Escape") << proceed << int(Qt::Key_Escape) << false << "btn_pril_normal";
    }

    // Arranges the key, asks, then compares. Image and button positions are read inside the
    // lambda, while the dialog stands; after ask() the test holds no pointer to it.
    void questionsKeepOneOrderAndReturnIsSafe()
    {
        QFETCH(int, act);
        QFETCH(int, key);
        QFETCH(bool, chosen);
        QFETCH(QString, actImage);
        QString seenImage;
        bool safeLeftOfAct = false;
        bool stillAsking = false;
        DialogHelpers::whenShown<PopupWindow>([&](PopupWindow *popup) {
            auto *question = qobject_cast<QuestionDialog *>(popup->content());
            // A failure here leaves only the lambda, not the test function. The results are
            // therefore carried out in variables and checked after ask().
            QVERIFY(question);
            seenImage = question->actButton()->normalImageName();
            // right() is the last column inside the button, x + width - 1, so a button at 20 that
            // is 120 wide ends at 139. The strict comparison also rules out buttons that overlap.
            safeLeftOfAct = question->safeButton()->geometry().right() < question->actButton()->x();
            QTest::keyClick(popup, Qt::Key(key));
            // True for Return and Enter on a destructive question. In the other rows the key has
            // already answered, so there is no open question to look at.
            if (!chosen && key != Qt::Key_Escape) {
                // A key that chooses nothing leaves the question standing.
                stillAsking = QApplication::activeModalWidget() == popup && popup->isVisible();
                // Nothing has been answered yet, so Escape now closes the question; without it
                // ask() would go on waiting.
                QTest::keyClick(popup, Qt::Key_Escape);
            }
        });
        const bool answer = QuestionDialog::ask(nullptr, QStringLiteral("要删除吗？"), QString(),
                                                QStringLiteral("取消"), QStringLiteral("删除"),
                                                QuestionDialog::Act(act));
        QCOMPARE(answer, chosen);
        QCOMPARE(seenImage, actImage);
        QVERIFY(safeLeftOfAct);
        // Checked under the same condition as it was set. In the other rows stillAsking keeps its
        // initial false and says nothing.
        if (!chosen && key != Qt::Key_Escape)
            QVERIFY(stillAsking);
    }

    // Return in a dialog's text field presses the button the dialog named
    // for it, and nothing while that button is disabled.
    void returnInAFieldPressesTheNamedButton()
    {
        // Each round builds a dialog of its own, since the one before has been closed. Only the
        // save button's flag differs between the two.
        for (const bool enabled : {true, false}) {
            auto *dialog = new DialogViewController;
            dialog->resize(300, 140);
            auto *field = new QLineEdit(dialog);
            field->setGeometry(20, 20, 260, 30);
            TextImageButton *cancel = DialogKit::secondaryButton(dialog, QStringLiteral("取消"),
                                                                 QRect(20, 90, 120, 34));
            TextImageButton *save = DialogKit::primaryButton(dialog, QStringLiteral("保存"), QRect(160, 90, 120, 34));
            // This is the button's own flag, not QWidget's setEnabled(), so the dialog's Return
            // handling has to respect that flag too.
            save->setButtonEnabled(enabled);
            dialog->setReturnButton(save);
            int saved = 0;
            QObject::connect(cancel, &QAbstractButton::clicked, dialog, &DialogViewController::closeWindow);
            QObject::connect(save, &QAbstractButton::clicked, dialog, [&saved, dialog] {
                ++saved;
                dialog->closeWindow();
            });
            // Return is sent to the text field, not to the popup, so it has to find its way from
            // the field to the named button. With the button enabled the dialog is closed by then
            // and no Escape follows; with it disabled Escape ends the modal call.
            DialogHelpers::whenShown<PopupWindow>([field](PopupWindow *) {
                field->setFocus(Qt::OtherFocusReason);
                QTest::keyClicks(field, QStringLiteral("Backup"));
                QTest::keyClick(field, Qt::Key_Return);
                // A disabled button leaves the dialog open.
                if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
                    QTest::keyClick(modal, Qt::Key_Escape);
            });
            DialogViewController::runModal(dialog, nullptr);
            // One save when enabled, none when disabled. Escape must not count as a save either.
            QCOMPARE(saved, enabled ? 1 : 0);
        }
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
        // Has the same geometry as the page in view, so its button would be an ordinary Tab stop
        // if placeWaiting() did not set the page aside.
        auto *waiting = new QWidget(&area);
        waiting->setGeometry(0, 0, 730, 580);
        TextImageButton *hidden = DialogKit::primaryButton(waiting, QStringLiteral("隐"), QRect(10, 60, 100, 34));
        // Makes all three buttons Tab stops by policy. Only the waiting page can then be the
        // reason why Tab passes over the hidden one.
        for (QAbstractButton *b : {static_cast<QAbstractButton *>(first), static_cast<QAbstractButton *>(second),
                                   static_cast<QAbstractButton *>(hidden)})
            b->setFocusPolicy(Qt::StrongFocus);
        Slide::placeWaiting(waiting);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        area.activateWindow();
        first->setFocus(Qt::TabFocusReason);
        // Window activation may arrive late, so the focus is waited for. The loop below sends its
        // keys to the focus widget and needs one to exist.
        QTRY_VERIFY(first->hasFocus());
        QList<QWidget *> reached;
        // Four steps go all the way round even with three stops. While the page waits, the walk is
        // second, first, second, first.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget());
        }
        QVERIFY(!reached.contains(hidden));
        QVERIFY(reached.contains(second));

        // No wait follows, so the page's buttons have to be within Tab's reach as soon as
        // slideIn() returns.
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
