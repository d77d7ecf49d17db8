#pragma once

#include "ui/widgets/DialogViewController.h"

#include <QWidget>

class TextImageButton;

// The About dialog: the program's name, version and purpose, a link to the
// maker's page about it, and a close button.
class AboutViewController : public DialogViewController
{
    Q_OBJECT

public:
    explicit AboutViewController(QWidget *parent = nullptr);

    static void showModal(QWidget *parent);

    void aboutButtonAction();
    TextImageButton *closeButton() const { return m_close; }

private:
    TextImageButton *m_close = nullptr;
};
