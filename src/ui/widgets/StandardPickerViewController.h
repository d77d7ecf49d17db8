#pragma once

#include "ui/widgets/SortSelectBgView.h"

#include <QList>
#include <QWidget>

class QLabel;

class StandardPickerDelegate
{
public:
    virtual ~StandardPickerDelegate() = default;
    // A row was clicked; the standard has already been stored.
    virtual void selectStandard(int index) = 0;
};

// The erasure standard picker that drops down from the confirmation dialogs:
// eight rows in table order, each carrying its index as identifier. A click
// stores the standard at once, before and whatever the user does with the
// dialog afterwards.
class StandardPickerViewController : public QWidget, public SortSelectBgViewDelegate
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 30;
    static constexpr int kWidth = 372;

    explicit StandardPickerViewController(QWidget *parent = nullptr);

    void setDelegate(StandardPickerDelegate *delegate) { m_delegate = delegate; }
    // Stores the standard of index (EraserTimes, EraserTimesTag, synchronise).
    void storeStandard(int index);
    void selectSortType(SortSelectBgView *row) override;

    SortSelectBgView *rowView(int index) const; // view_1 … view_8 are rows 0 … 7
    QLabel *rowText(int index) const;           // text_1 … text_8

private:
    StandardPickerDelegate *m_delegate = nullptr;
    QList<SortSelectBgView *> m_rows;
    QList<QLabel *> m_texts;
};
