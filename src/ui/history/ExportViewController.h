#pragma once

#include "ui/widgets/DialogViewController.h"

#include <QWidget>

class TextImageButton;

// The dialog that follows every export of a history run; "好" closes it.
class ExportViewController : public DialogViewController
{
    Q_OBJECT

public:
    explicit ExportViewController(const QString &path, QWidget *parent = nullptr);

    // Shows the dialog modally in a popup window over parent.
    static void showModal(const QString &path, QWidget *parent);
    void okButtonAction();
    TextImageButton *okButton() const { return m_ok; }

private:
    TextImageButton *m_ok = nullptr;
};
