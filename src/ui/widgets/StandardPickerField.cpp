/*
 * A click on the control runs open(), which has the opener drop a picker with this field as its
 * delegate; the picked row comes back through selectStandard(), which updates the label and closes
 * the picker. The click handler and the picker both hold a plain pointer to the field, so it must
 * outlive them.
 */
#include "ui/widgets/StandardPickerField.h"

#include "core/erasure/EraserStandards.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"

#include <QLabel>
#include <QPushButton>

StandardPickerField::StandardPickerField(QWidget *dialog, const QRect &frame) : m_dialog(dialog)
{
    m_control = new QPushButton(dialog);
    m_control->setObjectName(QStringLiteral("standardControl"));
    m_control->setGeometry(frame);
    m_control->setCursor(Qt::PointingHandCursor);
    m_control->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: rgb(32,32,39); border: 1px solid rgba(255,255,255,0.15); border-radius: 4px;"
            " }"
            "QPushButton:hover { border-color: rgb(18,115,239); }")
        + DialogKit::focusRingStyle());
    m_control->setFocusPolicy(Qt::TabFocus);
    DialogKit::addDropDownArrow(m_control);
    m_label = new QLabel(m_control);
    m_label->setFont(Fonts::regular(13));
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none;"));
    m_label->setGeometry(12, 0, frame.width() - 44, frame.height());
    // The label covers most of the button, so clicks have to pass through it.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(m_control, &QPushButton::clicked, m_control, [this] { open(); });
}

void StandardPickerField::setIndexText(const QString &indexText)
{
    m_label->setText(EraserStandards::nameForIndexString(indexText));
}

void StandardPickerField::open()
{
    // The popover expects window coordinates: a control 200 wide and 34 high at (100, 50) in the
    // window gives (200, 84), the middle of its lower edge.
    const QPoint anchor = m_control->mapTo(m_dialog->window(), QPoint(m_control->width() / 2, m_control->height()));
    m_opener.openMenuAction(m_dialog, anchor, this);
}

void StandardPickerField::selectStandard(int index)
{
    // An index outside the table keeps the old name, yet the picker still closes.
    if (index >= 0 && index < EraserStandards::kCount)
        m_label->setText(EraserStandards::name(index));
    m_opener.close();
}
