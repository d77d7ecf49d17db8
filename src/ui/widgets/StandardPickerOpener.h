#pragma once

#include "ui/widgets/PopoverWindow.h"
#include "ui/widgets/StandardPickerViewController.h"

#include <QPointer>

// What every confirmation dialog does with its picker: one picker at a time,
// opened from the standard control and closed by the popover's own rules.
class StandardPickerOpener
{
public:
    // Does nothing while the open flag of the current picker is set;
    // otherwise releases any previous picker and opens a new one with its
    // arrow at anchor (in the dialog window's coordinates).
    void openMenuAction(QWidget *dialogView, const QPoint &anchor, StandardPickerDelegate *delegate);
    // Closes the picker after a choice (mouseEixtView: YES on the dialog).
    void close();
    PopoverWindow *popover() const { return m_popover; }
    StandardPickerViewController *picker() const;

private:
    QPointer<PopoverWindow> m_popover;
};
