/*
 * Runs a dialog inside a popup window that lives only for the modal call.
 */
#include "ui/widgets/DialogViewController.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/PopupWindow.h"

DialogViewController::DialogViewController(QWidget *parent) : QWidget(parent) {}

void DialogViewController::closeWindow()
{
    // The QPointer becomes null when the window is destroyed, so a late call does nothing.
    if (m_superDelegate)
        m_superDelegate->close();
}

int DialogViewController::runModal(DialogViewController *dialog, QWidget *parent)
{
    PopupWindow window(dialog, parent);
    dialog->setSuperDelegate(&window);
    return window.runModal();
}

void DialogViewController::paintEvent(QPaintEvent *)
{
    DialogKit::paintBackground(this);
}
