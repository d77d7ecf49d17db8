#pragma once

#include "ui/widgets/StandardPickerOpener.h"

#include <QRect>

class QLabel;
class QPushButton;
class QWidget;

// The "擦除标准:" field of a confirmation dialog: a control that shows the
// chosen standard's name and opens the standard picker under it. Every
// dialog that asks for a standard (erasing files, wiping a volume) uses one.
class StandardPickerField : public StandardPickerDelegate
{
public:
    // The control is a child of dialog at frame.
    StandardPickerField(QWidget *dialog, const QRect &frame);

    // Shows the name of the standard with this index text ("0"…"7";
    // anything else: index 0).
    void setIndexText(const QString &indexText);
    // Opens the picker with its arrow under the control.
    void open();
    // The picker's choice: its name in the control, and the picker closed.
    void selectStandard(int index) override;
    void close() { m_opener.close(); }

    QPushButton *control() const { return m_control; }
    QLabel *label() const { return m_label; }
    const StandardPickerOpener &opener() const { return m_opener; }

private:
    QWidget *m_dialog;
    QPushButton *m_control = nullptr;
    QLabel *m_label = nullptr;
    StandardPickerOpener m_opener;
};
