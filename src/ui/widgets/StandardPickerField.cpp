/*
 * Builds the control that shows the current standard and connects it to the picker. A click or an
 * Up or Down key goes to open, which hands this object to the opener as the picker's delegate; the
 * choice comes back through selectStandard, which updates the label and closes the list.
 */
#include "ui/widgets/StandardPickerField.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"

#include <QKeyEvent>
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
    // The filter sees key presses before the button does, so Up and Down can be taken here.
    m_control->installEventFilter(this);
    DialogKit::addDropDownArrow(m_control);
    m_label = new QLabel(m_control);
    m_label->setFont(Fonts::regular(13));
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none;"));
    // The text starts 12 pixels in and stops 32 short of the right edge: in a frame 300 wide it
    // covers x 12 to 268.
    m_label->setGeometry(12, 0, frame.width() - 44, frame.height());
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(m_control, &QPushButton::clicked, this, [this] { open(); });
    showStandard(EraserStandards::stored());
}

void StandardPickerField::showStandard(const EraserStandards::Standard &standard)
{
    m_label->setText(standard.name);
}

void StandardPickerField::open()
{
    // The anchor is the middle of the control's bottom edge, in window coordinates as the opener
    // expects.
    const QPoint anchor = m_control->mapTo(m_dialog->window(), QPoint(m_control->width() / 2, m_control->height()));
    m_opener.openMenuAction(m_dialog, anchor, this);
}

void StandardPickerField::selectStandard(EraserStandards::StandardId id)
{
    // The picker has already stored the choice, so only the display changes here.
    showStandard(EraserStandards::Standard::of(id));
    m_opener.close();
}

bool StandardPickerField::eventFilter(QObject *watched, QEvent *event)
{
    // Down and Up open the list, as they do on a drop-down list; otherwise a
    // dialog moves the focus along its buttons with them.
    if (watched == m_control && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            open();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
