/*
 * Lists the standards as rows and handles every key and mouse event for them itself. Keys and
 * pointer both move one shared highlight through highlight, and Return, Space or a click end in
 * choose, which stores the standard and then tells the delegate. The delegate does the closing;
 * the list never closes itself. Rows, labels and standards share one index, so their order must
 * stay the same.
 */
#include "ui/widgets/StandardPickerViewController.h"

#include "ui/widgets/Colors.h"
#include "ui/widgets/Fonts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

using EraserStandards::Standard;

StandardPickerViewController::StandardPickerViewController(QWidget *parent)
    : QWidget(parent)
    , m_standards(Standard::all())
{
    // Eight standards give 8 * 46 + 2 * 6 = 380 pixels of height.
    resize(kWidth, int(m_standards.size()) * kRowHeight + 2 * kMargin);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only while a button is held and the highlight would not
    // follow the pointer.
    setMouseTracking(true);
    // The choice in force is marked, so the list says what is chosen now.
    const int current = EraserStandards::stored().index();
    for (int i = 0; i < m_standards.size(); ++i) {
        const Standard &standard = m_standards.at(i);
        auto *row = new SortSelectBgView(QString::number(standard.index()), this);
        row->setObjectName(QStringLiteral("view_%1").arg(i + 1));
        row->setGeometry(0, kMargin + i * kRowHeight, kWidth, kRowHeight);
        // The row lets the mouse through, so presses and moves reach this widget and rowAt decides
        // which row they mean.
        row->setLedByList();
        // The row in force has narrower text, ending at x 336, to clear the tick that starts at
        // 340; the others run to 364.
        const int textWidth = i == current ? kWidth - 52 : kWidth - 24;
        auto *text = new QLabel(standard.name, row);
        text->setObjectName(QStringLiteral("text_%1").arg(i + 1));
        text->setGeometry(16, 5, textWidth, 20);
        text->setFont(i == current ? Fonts::bold(13) : Fonts::regular(13));
        text->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *summary = new QLabel(standard.summary(), row);
        summary->setObjectName(QStringLiteral("summary_%1").arg(i + 1));
        summary->setGeometry(16, 25, textWidth, 17);
        summary->setFont(Fonts::light(12));
        summary->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.68); background: transparent;"));
        summary->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (i == current) {
            auto *mark = new QLabel(QStringLiteral("✓"), row);
            mark->setObjectName(QStringLiteral("currentMark"));
            mark->setGeometry(kWidth - 32, 0, 20, kRowHeight);
            mark->setFont(Fonts::bold(13));
            mark->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        m_rows.append(row);
        m_texts.append(text);
        m_summaries.append(summary);
    }
    // A stored index outside the list still starts the highlight on a real row: -1 gives the
    // first.
    highlight(std::clamp(current, 0, int(m_rows.size()) - 1));
}

void StandardPickerViewController::storeStandard(EraserStandards::StandardId id)
{
    EraserStandards::store(id);
}

int StandardPickerViewController::rowAt(const QPoint &pos) const
{
    // Row 0 covers y 6 to 51 and row 1 begins at 52, so y 60 gives 1, while y 3 lies in the margin
    // and gives -1.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i)->geometry().contains(pos))
            return i;
    }
    return -1;
}

void StandardPickerViewController::highlight(int row)
{
    // Callers pass rowAt's -1 straight in: over a margin the last highlight stays, and m_highlight
    // keeps naming a real row for the keys.
    if (row < 0 || row >= m_rows.size())
        return;
    m_highlight = row;
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->setHighlighted(i == row);
}

void StandardPickerViewController::choose(int row)
{
    if (row < 0 || row >= m_standards.size())
        return;
    const EraserStandards::StandardId id = m_standards.at(row).id;
    // Stored before the delegate hears of it, as selectStandard promises its implementers.
    storeStandard(id);
    if (m_delegate)
        m_delegate->selectStandard(id);
}

void StandardPickerViewController::keyPressEvent(QKeyEvent *event)
{
    const int last = int(m_rows.size()) - 1;
    // Every key is the list's while it is open: none may reach the dialog
    // underneath, whose buttons would start the erasure.
    event->accept();
    switch (event->key()) {
    // The ends stop the highlight rather than wrap it: Up on row 0 stays on row 0.
    case Qt::Key_Up: highlight(std::max(0, m_highlight - 1)); return;
    case Qt::Key_Down: highlight(std::min(last, m_highlight + 1)); return;
    case Qt::Key_Home:
    case Qt::Key_PageUp: highlight(0); return;
    case Qt::Key_End:
    case Qt::Key_PageDown: highlight(last); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        // A key held down repeats; without this check, the Return or Space that opened the list
        // could go on to choose a row.
        if (!event->isAutoRepeat())
            choose(m_highlight);
        return;
    case Qt::Key_Escape:
        if (m_delegate)
            m_delegate->pickerDismissed();
        return;
    default: return;
    }
}

void StandardPickerViewController::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // Presses with other buttons, or in the margin, record -1, so the release after them chooses
    // nothing.
    m_pressedRow = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    highlight(m_pressedRow);
}

void StandardPickerViewController::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    highlight(rowAt(event->position().toPoint()));
}

void StandardPickerViewController::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A click chooses the row the pointer is on when the button comes up,
    // after a press that began in the list: the release of the click that
    // opened the list chooses nothing.
    const int row = rowAt(event->position().toPoint());
    const bool pressedHere = m_pressedRow >= 0;
    // The press is over whatever the release hits, so it is cleared before choosing. Pressing on
    // row 2 and letting go on row 5 chooses row 5; letting go in the margin chooses nothing.
    m_pressedRow = -1;
    if (event->button() == Qt::LeftButton && pressedHere && row >= 0)
        choose(row);
}

SortSelectBgView *StandardPickerViewController::rowView(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr;
}

QLabel *StandardPickerViewController::rowText(int index) const
{
    return index >= 0 && index < m_texts.size() ? m_texts.at(index) : nullptr;
}

QLabel *StandardPickerViewController::rowSummary(int index) const
{
    return index >= 0 && index < m_summaries.size() ? m_summaries.at(index) : nullptr;
}
