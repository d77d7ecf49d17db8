#pragma once

#include "ui/widgets/DialogViewController.h"

#include <QPointer>

class BusySpinner;
class FormatTypeViewController;
class PopoverWindow;
class QLabel;
class QLineEdit;
class QPushButton;
class TextImageButton;

// The question before a format: the new name, the file-system type with its
// picker (fixed for APFS and NTFS volumes), "取消" and "继续"; after "继续"
// the busy view stays until the format has been carried out.
class MakeSureFormatViewController : public DialogViewController
{
    Q_OBJECT

public:
    explicit MakeSureFormatViewController(QWidget *parent = nullptr);

    void setName(const QString &name, const QString &type);
    // After setName: the line that tells the volume from a twin of its name.
    void setWhere(const QString &where);
    void openMenuAction();
    void selectFileSystem(int row);
    void mouseEixtView(bool left);

    QString nameText() const;
    // The type the format is asked for (the disk utility's name, not the label).
    QString typeText() const;
    bool typeChangeable() const;
    bool isBusyViewShown() const;
    bool isPickerOpen() const;
    FormatTypeViewController *picker() const;
    QLineEdit *nameField() const { return m_nameField; }
    TextImageButton *button(const QString &identifier) const; // ok, cancel
    QPushButton *typeButton() const { return m_typeButton; }

Q_SIGNALS:
    void makeSureToFormatSelectVolume(const QString &name, const QString &type);

private:
    void okButtonAction();

    QWidget *m_makeSureView, *m_formatView;
    QLabel *m_title, *m_note, *m_typeLabel;
    QLineEdit *m_nameField;
    QPushButton *m_typeButton;
    BusySpinner *m_spinner;
    QPointer<PopoverWindow> m_popover;
    bool m_changeable = true;
    QString m_type; // what the disk utility is given; the label shows its name
};
