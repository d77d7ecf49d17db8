#pragma once

#include "ui/widgets/DialogViewController.h"

class QLabel;
class TextImageButton;

// A message with "好": the end of a format, or a notice that an operation
// failed with what the disk utility said.
class FormatEndViewController : public DialogViewController
{
    Q_OBJECT

public:
    explicit FormatEndViewController(const QString &title, const QString &message, QWidget *parent = nullptr);
    QString title() const;
    QString message() const;
    TextImageButton *okButton() const { return m_ok; }

Q_SIGNALS:
    void dismissed();

private:
    QLabel *m_title, *m_message;
    TextImageButton *m_ok;
};
