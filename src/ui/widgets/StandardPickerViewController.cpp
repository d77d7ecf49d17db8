#include "ui/widgets/StandardPickerViewController.h"

#include "core/erasure/EraserStandards.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/Fonts.h"

#include <QLabel>

StandardPickerViewController::StandardPickerViewController(QWidget *parent)
    : QWidget(parent)
{
    const int margin = 6;
    resize(kWidth, EraserStandards::kCount * kRowHeight + 2 * margin);
    for (int i = 0; i < EraserStandards::kCount; ++i) {
        auto *row = new SortSelectBgView(QString::number(i), this);
        row->setObjectName(QStringLiteral("view_%1").arg(i + 1));
        row->setGeometry(0, margin + i * kRowHeight, kWidth, kRowHeight);
        row->setDelegate(this);
        auto *text = new QLabel(EraserStandards::name(i), row);
        text->setObjectName(QStringLiteral("text_%1").arg(i + 1));
        text->setGeometry(16, 0, kWidth - 24, kRowHeight);
        text->setFont(Fonts::light(13));
        text->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_rows.append(row);
        m_texts.append(text);
    }
}

void StandardPickerViewController::storeStandard(int index)
{
    EraserStandards::store(index);
}

void StandardPickerViewController::selectSortType(SortSelectBgView *row)
{
    const int index = row->identifier().toInt();
    storeStandard(index);
    if (m_delegate)
        m_delegate->selectStandard(index);
}

SortSelectBgView *StandardPickerViewController::rowView(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr;
}

QLabel *StandardPickerViewController::rowText(int index) const
{
    return index >= 0 && index < m_texts.size() ? m_texts.at(index) : nullptr;
}
