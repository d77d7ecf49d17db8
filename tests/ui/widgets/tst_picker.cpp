/*
 * Checks the standard picker and the popover by what they show, not by what they store. The picker
 * test saves a choice first and then builds the picker, which has to find that choice by itself;
 * the popover test measures a real popover against the shown window it belongs to.
 */
#include "TestSupport.h"

#include "core/erasure/EraserStandards.h"
#include "ui/widgets/PopoverWindow.h"
#include "ui/widgets/StandardPickerViewController.h"

#include <QApplication>
#include <QLabel>

class TestPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The picker says which standard is in force: that row alone is marked.
    void marksTheCurrentChoice_data()
    {
        QTest::addColumn<int>("index");
        for (int i : {0, 4, 7})
            QTest::newRow(qPrintable(EraserStandards::name(i))) << i;
    }
    void marksTheCurrentChoice()
    {
        QFETCH(int, index);
        // The picker is given no index, so the choice has to be stored before it is built.
        EraserStandards::store(index);
        StandardPickerViewController picker;
        for (int i = 0; i < EraserStandards::kCount; ++i) {
            const bool marked = picker.rowView(i)->findChild<QLabel *>(QStringLiteral("currentMark")) != nullptr;
            QCOMPARE(marked, i == index);
            QCOMPARE(picker.rowText(i)->font().bold(), i == index);
        }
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
