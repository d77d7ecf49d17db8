#pragma once

#include "core/erasure/EraserStandards.h"
#include "ui/widgets/StandardPickerOpener.h"

#include <QObject>
#include <QRect>

class QLabel;
class QPushButton;
class QWidget;

// The "擦除标准：" field of a confirmation dialog: a control that shows the
// chosen standard's name and opens the standard picker under it (a click,
// Space, Return, or Down and Up as on a drop-down list). Every dialog that
// asks for a standard (erasing files, wiping a volume) uses one.
class StandardPickerField : public QObject, public StandardPickerDelegate
{
    Q_OBJECT

public:
    // The control is a child of dialog at frame; it shows the stored standard.
    StandardPickerField(QWidget *dialog, const QRect &frame);

    // Shows the standard's name in the control.
    void showStandard(const EraserStandards::Standard &standard);
    // Opens the picker with its arrow under the control.
    void open();
    // The picker's choice: its name in the control, and the picker closed.
    void selectStandard(EraserStandards::StandardId id) override;
    void pickerDismissed() override { close(); }
    void close() { m_opener.close(); }

    QPushButton *control() const { return m_control; }
    QLabel *label() const { return m_label; }
    const StandardPickerOpener &opener() const { return m_opener; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_dialog;
    QPushButton *m_control = nullptr;
    QLabel *m_label = nullptr;
    StandardPickerOpener m_opener;
};
