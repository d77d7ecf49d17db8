/*
 * Keeps one popover at a time and wraps a new picker in it at each opening.
 */
#include "ui/widgets/StandardPickerOpener.h"

void StandardPickerOpener::openMenuAction(QWidget *dialogView, const QPoint &anchor, StandardPickerDelegate *delegate)
{
    if (isOpen())
        return;
    close();
    // A closed popover may still exist; it is released here before the pointer moves on to the new
    // one.
    if (m_popover)
        m_popover->deleteLater();
    auto *picker = new StandardPickerViewController;
    picker->setDelegate(delegate);
    m_popover = new PopoverWindow(picker, dialogView, PopoverWindow::Behaviour::List);
    m_popover->popUp(anchor);
}

void StandardPickerOpener::close()
{
    if (m_popover)
        m_popover->closeNow();
}

StandardPickerViewController *StandardPickerOpener::picker() const
{
    return m_popover ? qobject_cast<StandardPickerViewController *>(m_popover->content()) : nullptr;
}
