#pragma once

#include "ui/widgets/DialogViewController.h"

#include <QWidget>

class TextImageButton;

// The dialog that follows every export of a history run: done, or failed
// when the page could not be written; "好" closes it.
class ExportViewController : public DialogViewController
{
    Q_OBJECT

public:
    explicit ExportViewController(const QString &path, QWidget *parent = nullptr);
    ExportViewController(const QString &path, bool written, QWidget *parent = nullptr);

    // Shows the dialog modally in a popup window over parent.
    static void showModal(const QString &path, QWidget *parent);
    static void showModal(const QString &path, bool written, QWidget *parent);
    QString titleText() const { return m_title; }
    void okButtonAction();
    TextImageButton *okButton() const { return m_ok; }

private:
    TextImageButton *m_ok = nullptr;
    QString m_title;
};
