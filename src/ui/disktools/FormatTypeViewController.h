#pragma once

#include "ui/widgets/SortSelectBgView.h"

#include <QWidget>

// The format dialog's file-system type picker: one row per type of the
// format list, reporting the row number chosen and the pointer entering or
// leaving it.
class FormatTypeViewController : public QWidget, public SortSelectBgViewDelegate
{
    Q_OBJECT

public:
    static constexpr int kWidth = 180;
    static constexpr int kRowHeight = 30;

    explicit FormatTypeViewController(QWidget *parent = nullptr);
    SortSelectBgView *rowView(int row) const;
    void selectSortType(SortSelectBgView *row) override;

Q_SIGNALS:
    void typeChosen(int row);
    void pointerLeft(bool left);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QList<SortSelectBgView *> m_rows;
};
