#pragma once

#include "ui/widgets/DialogViewController.h"

#include <QWidget>

class TextImageButton;

// The dialog that follows every export of a history run: done, with the
// signing key's fingerprint, or failed with why nothing was written; "好"
// closes it.
class ExportViewController : public DialogViewController
{
    Q_OBJECT

public:
    explicit ExportViewController(const QString &path, QWidget *parent = nullptr);
    ExportViewController(const QString &path, bool written, QWidget *parent = nullptr,
                         const QString &detail = QString());

    // Shows the dialog modally in a popup window over parent.
    static void showModal(const QString &path, QWidget *parent);
    static void showModal(const QString &path, bool written, QWidget *parent, const QString &detail = QString());
    QString titleText() const { return m_title; }
    QString detailText() const { return m_detail; }
    void okButtonAction();
    TextImageButton *okButton() const { return m_ok; }

private:
    TextImageButton *m_ok = nullptr;
    QString m_title;
    QString m_detail;
};
