#pragma once

#include "ui/widgets/PopoverWindow.h"
#include "ui/widgets/StandardPickerViewController.h"

#include <QPointer>

// What every confirmation dialog does with its picker: one picker at a time,
// opened from the standard control as a list that holds the keyboard and
// the pointer until the user chooses or closes it.
class StandardPickerOpener
{
public:
    // Does nothing while a picker is open; otherwise releases any previous
    // picker and opens a new one with its arrow at anchor (in the dialog
    // window's coordinates).
    void openMenuAction(QWidget *dialogView, const QPoint &anchor, StandardPickerDelegate *delegate);
    // Closes the picker (after a choice, Esc, or when the dialog goes).
    void close();
    bool isOpen() const { return m_popover && m_popover->isOpen(); }
    PopoverWindow *popover() const { return m_popover; }
    StandardPickerViewController *picker() const;

private:
    QPointer<PopoverWindow> m_popover;
};
