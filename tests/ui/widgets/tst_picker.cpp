#include "TestSupport.h"

#include "core/dispatch/Timing.h"
#include "core/erasure/EraserStandards.h"
#include "core/settings/UserDefaults.h"
#include "ui/widgets/PopoverWindow.h"
#include "ui/widgets/StandardPickerOpener.h"
#include "ui/widgets/StandardPickerViewController.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>

using EraserStandards::Standard;
using EraserStandards::StandardId;

namespace {

// What the list told its dialog.
struct Told : StandardPickerDelegate {
    QList<StandardId> chosen;
    int dismissed = 0;
    void selectStandard(StandardId id) override { chosen << id; }
    void pickerDismissed() override { ++dismissed; }
};

// The middle of a row, in the coordinates of the window the list is in.
QPoint rowCentre(StandardPickerViewController *picker, int row)
{
    QWidget *view = picker->rowView(row);
    return view->mapTo(view->window(), view->rect().center());
}

// A dialog-sized window and the list opened from it, as a confirmation opens it.
struct ListInADialog {
    QWidget dialog;
    Told told;
    StandardPickerOpener opener;
    bool shown()
    {
        dialog.resize(460, 300);
        dialog.show();
        return QTest::qWaitForWindowExposed(&dialog);
    }
    void open() { opener.openMenuAction(&dialog, QPoint(230, 60), &told); }
};

} // namespace

class TestPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { EraserStandards::store(StandardId::HmgIs5); }

    // The picker says which standard is in force: that row alone is marked,
    // and every row says what its standard writes.
    void marksTheCurrentChoice_data()
    {
        QTest::addColumn<Standard>("standard");
        for (const Standard &s : Standard::all())
            QTest::newRow(qPrintable(s.name)) << s;
    }
    void marksTheCurrentChoice()
    {
        QFETCH(Standard, standard);
        EraserStandards::store(standard.id);
        StandardPickerViewController picker;
        QCOMPARE(picker.highlighted(), standard.index());
        for (int i = 0; i < EraserStandards::kCount; ++i) {
            const bool marked = picker.rowView(i)->findChild<QLabel *>(QStringLiteral("currentMark")) != nullptr;
            QCOMPARE(marked, i == standard.index());
            QCOMPARE(picker.rowText(i)->font().bold(), i == standard.index());
            QCOMPARE(picker.rowText(i)->text(), Standard::all().at(i).name);
            QCOMPARE(picker.rowSummary(i)->text(), Standard::all().at(i).summary());
        }
    }

    // Keys move the highlight within the list, never past its ends; Return
    // and Space choose what is highlighted, Escape chooses nothing.
    void keys_data()
    {
        QTest::addColumn<StandardId>("stored");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QList<StandardId>>("chosen");
        QTest::addColumn<int>("dismissed");
        QTest::newRow("down, down, return")
            << StandardId::HmgIs5 << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}
            << QList<StandardId>{StandardId::HouseRandom} << 0;
        QTest::newRow("up at the top stays") << StandardId::HmgIs5 << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_Space}
                                             << QList<StandardId>{StandardId::HmgIs5} << 0;
        QTest::newRow("from the stored one") << StandardId::Ar38019 << QList<int>{Qt::Key_Up, Qt::Key_Enter}
                                             << QList<StandardId>{StandardId::Dod522022M} << 0;
        QTest::newRow("end, down past it")
            << StandardId::HmgIs5 << QList<int>{Qt::Key_End, Qt::Key_Down, Qt::Key_Return}
            << QList<StandardId>{StandardId::Gutmann} << 0;
        QTest::newRow("home") << StandardId::Gutmann << QList<int>{Qt::Key_Home, Qt::Key_Space}
                              << QList<StandardId>{StandardId::HmgIs5} << 0;
        QTest::newRow("escape") << StandardId::HmgIs5 << QList<int>{Qt::Key_Down, Qt::Key_Escape} << QList<StandardId>{}
                                << 1;
        QTest::newRow("tab and letters do nothing")
            << StandardId::HmgIs5 << QList<int>{Qt::Key_Tab, Qt::Key_A, Qt::Key_Down} << QList<StandardId>{} << 0;
    }

    void keys()
    {
        QFETCH(StandardId, stored);
        QFETCH(QList<int>, keys);
        QFETCH(QList<StandardId>, chosen);
        QFETCH(int, dismissed);
        EraserStandards::store(stored);
        StandardPickerViewController picker;
        Told told;
        picker.setDelegate(&told);
        for (int key : keys)
            QTest::keyClick(&picker, Qt::Key(key));
        QCOMPARE(told.chosen, chosen);
        QCOMPARE(told.dismissed, dismissed);
        // A choice is stored at once; no choice leaves the keys alone.
        QCOMPARE(EraserStandards::stored().id, chosen.isEmpty() ? stored : chosen.last());
    }

    // Opened from a window, the list holds the pointer: a click chooses
    // exactly the row under it, whichever row and however quickly in turn.
    void clickChoosesTheRowUnderThePointer()
    {
        ListInADialog at;
        QVERIFY(at.shown());
        Told &told = at.told;
        StandardPickerOpener &opener = at.opener;
        const QList<int> rows = {7, 0, 5, 5, 3, 6, 1, 2, 4};
        qsizetype picks = 0;
        for (int row : rows) {
            at.open();
            QVERIFY(opener.isOpen());
            QWindow *list = opener.popover()->windowHandle();
            QVERIFY(list);
            QTest::mouseClick(list, Qt::LeftButton, {}, rowCentre(opener.picker(), row));
            QCOMPARE(told.chosen.size(), ++picks);
            QCOMPARE(told.chosen.last(), StandardId(row));
            QCOMPARE(EraserStandards::stored().id, StandardId(row));
            opener.close();
            QTRY_VERIFY(!opener.isOpen());
        }
        QCOMPARE(told.chosen.size(), rows.size());
    }

    // A press and release on the list's margin, or a release that did not
    // begin in the list, choose nothing.
    void clickBesideTheRowsChoosesNothing()
    {
        ListInADialog at;
        QVERIFY(at.shown());
        Told &told = at.told;
        StandardPickerOpener &opener = at.opener;
        at.open();
        StandardPickerViewController *picker = opener.picker();
        QWindow *list = opener.popover()->windowHandle();
        const QPoint margin = picker->mapTo(picker->window(), QPoint(picker->width() / 2, 2));
        QTest::mouseClick(list, Qt::LeftButton, {}, margin);
        QTest::mouseRelease(list, Qt::LeftButton, {}, rowCentre(picker, 4));
        QVERIFY(told.chosen.isEmpty());
        QCOMPARE(EraserStandards::stored().id, StandardId::HmgIs5);
        opener.close();
    }

    // The list never closes by itself: not after the menus' two seconds, not
    // when the pointer leaves it.
    void listNeverClosesByItself()
    {
        ListInADialog at;
        QVERIFY(at.shown());
        Told &told = at.told;
        StandardPickerOpener &opener = at.opener;
        at.open();
        QPointer<PopoverWindow> popover = opener.popover();
        QVERIFY(popover && popover->isVisible());
        QCOMPARE(popover->behaviour(), PopoverWindow::Behaviour::List);
        QTest::qWait(3 * Timing::ms(PopoverWindow::kAutoCloseMs) + 50);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(popover, &leave);
        QTest::qWait(20);
        QVERIFY(popover && popover->isVisible());
        // A second open while it is up opens no second list.
        at.open();
        QCOMPARE(opener.popover(), popover.data());
        QTest::keyClick(opener.picker(), Qt::Key_Escape);
        QCOMPARE(told.dismissed, 1);
        QVERIFY(told.chosen.isEmpty());
    }

    // A popover dropping from a control near the window's edge stays inside
    // the window, and its arrow still points at the control.
    void staysInsideItsWindow_data()
    {
        QTest::addColumn<int>("anchorX");
        // The content is 372 wide in a window of 460. Centred on 230 it would span 44 to 416 and
        // fit; centred on 440 it would reach 626, and on 20 start at -166, so those two must
        // shift.
        QTest::newRow("middle") << 230;
        QTest::newRow("near the right edge") << 440;
        QTest::newRow("near the left edge") << 20;
    }
    void staysInsideItsWindow()
    {
        QFETCH(int, anchorX);
        QWidget dialog;
        dialog.resize(460, 300);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *content = new QWidget;
        content->resize(372, 100);
        auto *popover = new PopoverWindow(content, &dialog);
        popover->popUp(QPoint(anchorX, 150));
        const QPoint left = dialog.mapFromGlobal(popover->geometry().topLeft());
        QVERIFY2(left.x() >= 0 && left.x() + popover->width() <= dialog.width(), qPrintable(QString::number(left.x())));
        // arrowX() counts from the popover's own left edge, so that edge is added before comparing
        // with anchorX.
        const int tip = left.x() + popover->arrowX();
        QVERIFY2(qAbs(tip - anchorX) <= PopoverWindow::kArrowWidth, qPrintable(QString::number(tip)));
        popover->closeNow();
    }
};

DRAVONI_TEST_MAIN(TestPicker, QApplication)
#include "tst_picker.moc"
