/*
 * Lays a white text label over the button's images and fades it with the button's state. The label
 * is created by the first setTextWithName call; until then, placing and recolouring do nothing.
 * Afterwards lookChanged asks labelOpacity for the current value and writes it to the label's
 * palette, and each resize centres the label again.
 */
#include "ui/widgets/TextImageButton.h"

#include "ui/widgets/Colors.h"
#include "ui/widgets/Fonts.h"

#include <QLabel>

namespace {
// The dialogs' filled buttons, the primary and the destructive one: their
// labels are in the regular face.
bool isDialogFilledImage(const QString &normal)
{
    return normal == QLatin1String("btn_pril_normal") || normal == QLatin1String("btn_dest_normal");
}

// Filled buttons keep a full-white label at rest.
bool isFilledImage(const QString &normal)
{
    return isDialogFilledImage(normal) || normal == QLatin1String("btn_main")
           || normal == QLatin1String("btn_main_normal");
}
} // namespace

TextImageButton::TextImageButton(QWidget *parent) : FourStateImageButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void TextImageButton::setTextWithName(const QString &text, float fontSize)
{
    if (!m_textField) {
        m_fontSize = fontSize;
        // The face is picked once, from the image name at this moment, so a dialog's filled button
        // needs its images set before its first label; otherwise a 13-point label stays light.
        const bool regular = fontSize == 16.0f || isDialogFilledImage(normalImageName());
        m_textField = new QLabel(this);
        m_textField->setFont(regular ? Fonts::regular(fontSize) : Fonts::light(fontSize));
        m_textField->setAlignment(Qt::AlignCenter);
        // Inside a button a label would draw with ButtonText; its colour is
        // set on WindowText below.
        m_textField->setForegroundRole(QPalette::WindowText);
        m_textField->setAttribute(Qt::WA_TranslucentBackground);
        m_textField->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_textField->setAutoFillBackground(false);
        m_textField->setTextInteractionFlags(Qt::NoTextInteraction);
        placeLabel();
        m_textField->show();
    }
    m_textField->setText(text);
    lookChanged();
}

QString TextImageButton::labelText() const
{
    return m_textField ? m_textField->text() : QString();
}

qreal TextImageButton::labelOpacity() const
{
    const qreal rest = isFilledImage(normalImageName()) ? 1.0 : 0.7;
    // With no image set, the state is ignored and the label stays at its resting opacity.
    if (normalImageName().isEmpty())
        return rest;
    // Disabled, active and hover look alike on all buttons; only the resting value depends on the
    // image, 1.0 when filled and 0.7 otherwise.
    switch (look()) {
    case Look::Disabled: return 0.3;
    case Look::Active: return 0.4;
    case Look::Hover: return 1.0;
    case Look::Normal: break;
    }
    return rest;
}

QRect TextImageButton::imageRect(const QString &) const
{
    return rect();
}

void TextImageButton::lookChanged()
{
    if (!m_textField)
        return;
    const qreal opacity = labelOpacity();
    // The stored value starts at -1, which no state yields, so the first call always colours the
    // label; later ones skip an unchanged palette.
    if (opacity == m_appliedOpacity)
        return;
    m_appliedOpacity = opacity;
    QPalette pal = m_textField->palette();
    pal.setColor(QPalette::WindowText, getColor(255, 255, 255, opacity));
    m_textField->setPalette(pal);
}

void TextImageButton::placeLabel()
{
    if (!m_textField)
        return;
    const int h = m_fontSize >= 16.0f ? 18 : 17;
    // Centred, then raised by one pixel: a button 32 high with 16-point text gives (32 - 18) * 0.5
    // - 1 = 6.
    const int y = int((height() - h) * 0.5 - 1);
    m_textField->setGeometry(0, y, width(), h);
}

void TextImageButton::resizeEvent(QResizeEvent *event)
{
    FourStateImageButton::resizeEvent(event);
    placeLabel();
}
