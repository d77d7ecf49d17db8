#pragma once

#include "ui/widgets/DialogViewController.h"

#include <QWidget>

class QLabel;
class QPushButton;
class TextImageButton;

// The notice shown instead of adding anything from an NTFS volume: this
// program does not erase files there, and it points to the help page and to
// the Windows version.
class NTFSViewController : public DialogViewController
{
    Q_OBJECT

public:
    explicit NTFSViewController(QWidget *parent = nullptr);

    static QString helpPageUrl();
    static QString homePageUrl();

    // Shows the notice modally in a popup window over parent.
    static void showModal(QWidget *parent);

    void okButtonAction();
    void helpButtonAction();
    void homeButtonAction();

    TextImageButton *okButton() const { return m_ok; }
    QLabel *noticeText() const { return m_text; }

private:
    QLabel *m_text = nullptr;
    TextImageButton *m_ok = nullptr;
};
