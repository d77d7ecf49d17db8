#pragma once

#include "core/erasure/EraserStandards.h"
#include "ui/widgets/SortSelectBgView.h"

#include <QList>
#include <QWidget>

class QLabel;

class StandardPickerDelegate
{
public:
    virtual ~StandardPickerDelegate() = default;
    // A row was chosen; the standard has already been stored.
    virtual void selectStandard(EraserStandards::StandardId id) = 0;
    // The list was closed without a choice (Esc).
    virtual void pickerDismissed() {}
};

// The erasure standard picker that drops down from the confirmation dialogs:
// a list of the eight standards in table order, each row naming the standard
// and, under it, what it writes. It is a list as a desktop user knows one:
// the highlight starts on the standard in force; Up, Down, Home, End and the
// page keys move it; Return and Space choose the highlighted row, Esc closes
// without a choice; the pointer moves the highlight, and a click chooses
// exactly the row under it. A choice stores the standard at once, before and
// whatever the user does with the dialog afterwards.
class StandardPickerViewController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 46;
    static constexpr int kWidth = 372;
    static constexpr int kMargin = 6;

    explicit StandardPickerViewController(QWidget *parent = nullptr);

    void setDelegate(StandardPickerDelegate *delegate) { m_delegate = delegate; }
    // Stores the standard (EraserTimes, EraserTimesTag, synchronise).
    void storeStandard(EraserStandards::StandardId id);

    SortSelectBgView *rowView(int index) const; // view_1 … view_8 are rows 0 … 7
    QLabel *rowText(int index) const;           // text_1 … text_8: the names
    QLabel *rowSummary(int index) const;        // what each writes
    // The highlighted row (0–7).
    int highlighted() const { return m_highlight; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int rowAt(const QPoint &pos) const;
    void highlight(int row);
    void choose(int row);

    StandardPickerDelegate *m_delegate = nullptr;
    QList<EraserStandards::Standard> m_standards;
    QList<SortSelectBgView *> m_rows;
    QList<QLabel *> m_texts;
    QList<QLabel *> m_summaries;
    int m_highlight = 0;
    int m_pressedRow = -1; // the row a press inside the list began on; -1: none
};
