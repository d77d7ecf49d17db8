#pragma once

#include "ui/widgets/DialogViewController.h"

class TextImageButton;
class QPushButton;

// The notice that Safari was skipped: its folder cannot be written by this
// process, so nothing in it was cleaned. The link opens the help page on
// what keeps it closed.
class SafariNotCleanedNotice : public DialogViewController
{
    Q_OBJECT
public:
    explicit SafariNotCleanedNotice(QWidget *parent = nullptr);

    static QString helpPageUrl();
    static void showModal(QWidget *parent);

    TextImageButton *okButton() const { return m_ok; }
    QPushButton *helpButton() const { return m_help; }

private:
    TextImageButton *m_ok = nullptr;
    QPushButton *m_help = nullptr;
};
