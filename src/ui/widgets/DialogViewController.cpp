/*
 * Connects a dialog to the popup window around it. The Return button may be chosen before that
 * window exists, so it is stored and handed over again on show.
 */
#include "ui/widgets/DialogViewController.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/PopupWindow.h"

#include <QAbstractButton>

DialogViewController::DialogViewController(QWidget *parent) : QWidget(parent) {}

void DialogViewController::closeWindow()
{
    if (m_superDelegate)
        m_superDelegate->close();
}

void DialogViewController::setReturnButton(QAbstractButton *button)
{
    m_returnButton = button;
    if (PopupWindow *window = PopupWindow::of(this))
        window->setReturnButton(button);
}

void DialogViewController::showEvent(QShowEvent *event)
{
    // The window that shows the dialog takes the key; it is known only now.
    if (PopupWindow *window = PopupWindow::of(this))
        window->setReturnButton(m_returnButton);
    QWidget::showEvent(event);
}

int DialogViewController::runModal(DialogViewController *dialog, QWidget *parent)
{
    // The window lives for this call alone. The dialog learns of it before the modal loop starts,
    // because its buttons close it through that pointer.
    PopupWindow window(dialog, parent);
    dialog->setSuperDelegate(&window);
    return window.runModal();
}

void DialogViewController::paintEvent(QPaintEvent *)
{
    DialogKit::paintBackground(this);
}
