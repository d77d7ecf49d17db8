/*
 * Builds one clickable row for each entry of disktools::formatChoices(), stacked in list order,
 * and turns clicks and pointer moves into signals. A row carries its list index as its identifier,
 * so the receiver must look the number up in that same list.
 */
#include "ui/disktools/FormatTypeViewController.h"

#include "core/disktools/DiskToolsRules.h"
#include "ui/disktools/DiskToolsLook.h"

#include <QLabel>

FormatTypeViewController::FormatTypeViewController(QWidget *parent) : QWidget(parent)
{
    const QList<platform::FormatChoice> types = disktools::formatChoices();
    const int margin = 6;
    resize(kWidth, int(types.size()) * kRowHeight + 2 * margin);
    for (int i = 0; i < types.size(); ++i) {
        auto *row = new SortSelectBgView(QString::number(i), this);
        row->setObjectName(QStringLiteral("type_%1").arg(i));
        row->setGeometry(0, margin + i * kRowHeight, kWidth, kRowHeight);
        row->setDelegate(this);
        auto *text = new QLabel(types[i].label, row);
        text->setGeometry(16, 0, kWidth - 24, kRowHeight);
        text->setFont(DiskToolsLook::light(13));
        text->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        // The row handles the mouse, so its label lets events through to it.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_rows << row;
    }
}

SortSelectBgView *FormatTypeViewController::rowView(int row) const
{
    // Null for a row outside the list.
    return m_rows.value(row);
}

void FormatTypeViewController::selectSortType(SortSelectBgView *row)
{
    Q_EMIT typeChosen(row->identifier().toInt());
}

void FormatTypeViewController::enterEvent(QEnterEvent *)
{
    Q_EMIT pointerLeft(false);
}

void FormatTypeViewController::leaveEvent(QEvent *)
{
    Q_EMIT pointerLeft(true);
}
