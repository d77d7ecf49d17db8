/*
 * Adds a text label and a click signal that names its sender to the four-state image button. The
 * base class's pressCompleted is passed on as buttonClicked, so one slot can serve several
 * buttons. The label is created on the first setTextWithName, and later calls move it and change
 * its text.
 */
#include "ui/widgets/TCImageButton.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"

#include <QFontDatabase>
#include <QLabel>

TCImageButton::TCImageButton(QWidget *parent) : FourStateImageButton(parent)
{
    connect(this, &FourStateImageButton::pressCompleted, this, [this] { Q_EMIT buttonClicked(this); });
}

void TCImageButton::setTextWithName(const QString &text, const QRect &frame)
{
    if (!m_textField) {
        m_textField = new QLabel(this);
        m_textField->setAlignment(Qt::AlignCenter);
        // Without this the label would take the clicks that land on it and the button under it
        // would miss them.
        m_textField->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_textField->setAutoFillBackground(true);
        m_textField->setBackgroundRole(QPalette::Button);
        m_textField->setForegroundRole(QPalette::ButtonText);
        QPalette pal = m_textField->palette();
        pal.setColor(QPalette::ButtonText, Qt::black);
        m_textField->setPalette(pal);
        // Helvetica Light where the machine has it; our light face otherwise.
        const QString helvetica = QStringLiteral("Helvetica Light");
        QFont font = QFontDatabase::hasFamily(helvetica) ? QFont(helvetica) : Fonts::light(15);
        font.setPixelSize(15);
        m_textField->setFont(font);
        m_textField->show();
    }
    m_textField->setGeometry(frame);
    m_textField->setText(text);
}

QRect TCImageButton::imageRect(const QString &name) const
{
    const QSize natural = Images::naturalSize(name);
    // An image without a usable natural size fills the button instead.
    return QRect(QPoint(0, 0), natural.isEmpty() ? size() : natural);
}
