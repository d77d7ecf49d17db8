#pragma once

#include "ui/widgets/FourStateImageButton.h"

class QLabel;

// The themed text button of every screen: its four images fill the button, and
// its label changes colour with the state (full white on primary buttons,
// white at 0.7 on the others, brighter under the pointer, dim when disabled).
class TextImageButton : public FourStateImageButton
{
    Q_OBJECT
public:
    explicit TextImageButton(QWidget *parent = nullptr);

    // Sets the label. The first call creates it and fixes its font and height;
    // later calls only change the text.
    void setTextWithName(const QString &text, float fontSize);
    QString labelText() const;
    QLabel *textField() const { return m_textField; }
    // The label's white opacity for the state the button is in.
    qreal labelOpacity() const;

protected:
    QRect imageRect(const QString &name) const override;
    void lookChanged() override;
    qreal cornerRadius() const override { return 4; }
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeLabel();

    QLabel *m_textField = nullptr;
    float m_fontSize = 0;
    qreal m_appliedOpacity = -1;
};
