/*
 * Builds one row per standard and turns a press on a row into a stored choice. The row calls
 * selectSortType(), which reads the index from its identifier, stores it and then tells the
 * delegate. The mark is set only during construction, so showing a newer choice takes a new
 * picker.
 */
#include "ui/widgets/StandardPickerViewController.h"

#include "core/erasure/EraserStandards.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/Fonts.h"

#include <QLabel>

StandardPickerViewController::StandardPickerViewController(QWidget *parent) : QWidget(parent)
{
    const int margin = 6;
    // With eight standards this is 8 * 30 + 12 = 252 pixels high, and the last row ends at 246.
    resize(kWidth, EraserStandards::kCount * kRowHeight + 2 * margin);
    // The choice in force is marked, so the list says what is chosen now.
    const int current = EraserStandards::stored().index;
    for (int i = 0; i < EraserStandards::kCount; ++i) {
        auto *row = new SortSelectBgView(QString::number(i), this);
        row->setObjectName(QStringLiteral("view_%1").arg(i + 1));
        row->setGeometry(0, margin + i * kRowHeight, kWidth, kRowHeight);
        row->setDelegate(this);
        auto *text = new QLabel(EraserStandards::name(i), row);
        text->setObjectName(QStringLiteral("text_%1").arg(i + 1));
        text->setGeometry(16, 0, kWidth - 24, kRowHeight);
        text->setFont(i == current ? Fonts::bold(13) : Fonts::light(13));
        text->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        // The press must reach the row underneath, since only the row reports to the delegate.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (i == current) {
            auto *mark = new QLabel(QStringLiteral("✓"), row);
            mark->setObjectName(QStringLiteral("currentMark"));
            mark->setGeometry(kWidth - 32, 0, 20, kRowHeight);
            mark->setFont(Fonts::bold(13));
            mark->setStyleSheet(QStringLiteral("color: rgb(18,115,239); background: transparent;"));
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The name now ends at 16 + 320 = 336, just short of the mark at 340; at its full
            // width it would run to 364, underneath the mark.
            text->setGeometry(16, 0, kWidth - 52, kRowHeight);
        }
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
    // Storing comes first, so the delegate already finds the new standard in force when it is
    // called.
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
