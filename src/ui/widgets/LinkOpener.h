#pragma once

#include "ui/widgets/DialogViewController.h"

class QLineEdit;
class TextImageButton;

// Opens the program's web pages (help, support, the maker's site) in the
// user's browser. When no browser could open one (no opener installed, none
// that takes web addresses), a notice says so and gives the address to copy,
// instead of a click that does nothing.
class LinkOpener : public DialogViewController
{
    Q_OBJECT

public:
    explicit LinkOpener(const QString &address, QWidget *parent = nullptr);

    // Opens the address; the notice comes over parent when it could not be.
    static void open(QWidget *parent, const QString &address);
    // The same for a named link of the settings file (LinkLookup).
    static void openNamed(QWidget *parent, const QString &name);

    QLineEdit *addressField() const { return m_address; }
    TextImageButton *copyButton() const { return m_copy; }
    TextImageButton *okButton() const { return m_ok; }

private:
    QLineEdit *m_address = nullptr;
    TextImageButton *m_copy = nullptr;
    TextImageButton *m_ok = nullptr;
};
