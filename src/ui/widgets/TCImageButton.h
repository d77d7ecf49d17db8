#pragma once

#include "ui/widgets/FourStateImageButton.h"

#include <QRect>

class QLabel;

// The themed image button: its four images are drawn at their own size from
// the top-left corner, and every completed click is announced.
class TCImageButton : public FourStateImageButton
{
    Q_OBJECT
public:
    explicit TCImageButton(QWidget *parent = nullptr);

    // Adds a fixed label in the given rectangle of the button.
    void setTextWithName(const QString &text, const QRect &frame);
    QLabel *textField() const { return m_textField; }

Q_SIGNALS:
    // Sent after every click that went through (the delegate's buttonClicked).
    void buttonClicked(TCImageButton *button);

protected:
    QRect imageRect(const QString &name) const override;

private:
    QLabel *m_textField = nullptr;
};
