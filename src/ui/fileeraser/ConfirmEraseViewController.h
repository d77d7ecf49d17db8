#pragma once

#include <memory>

#include "ui/widgets/StandardPickerField.h"
#include "ui/widgets/StandardPickerViewController.h"

#include "core/traces/TrashCopies.h"
#include "ui/widgets/DialogViewController.h"
#include "ui/widgets/StorageWarningNote.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class TextImageButton;

class ConfirmEraseDelegate
{
public:
    virtual ~ConfirmEraseDelegate() = default;
    // The user confirmed: start erasing the selected entries.
    virtual void makeSureToEraserSelectFiles() = 0;
};

// The File Eraser's confirmation dialog: it shows the current erasure
// standard, lets the user pick another one, and offers "继续" and "取消".
class ConfirmEraseViewController : public DialogViewController
{
    Q_OBJECT

public:
    explicit ConfirmEraseViewController(QWidget *parent = nullptr);

    void setDelegate(ConfirmEraseDelegate *delegate) { m_delegate = delegate; }

    void openMenuAction() { m_standard->open(); }
    void selectStandard(EraserStandards::StandardId id) { m_standard->selectStandard(id); }

    // Shows text (the storage warning of the chosen entries) between the
    // standard and the buttons, growing the dialog to fit; empty hides it.
    // It only informs: "继续" stays available.
    void setStorageWarning(const QString &text);

    // Lists the older copies of the chosen entries that the trash holds
    // ("废纸篓中的旧副本") under a check box, ticked: they go with the entries
    // unless the user unticks it. Empty hides the section.
    void setTrashCopies(const QList<traces::TrashCopy> &copies);
    // The trash copies to erase with the entries: all of them while the box is ticked.
    QList<traces::TrashCopy> chosenTrashCopies() const;
    QCheckBox *trashBox() const { return m_trashBox; }
    QLabel *trashList() const { return m_trashList; }

    // Says what the run will destroy (items, folders, size), once measured.
    void setSelectionText(const QString &text);
    QLabel *selectionLabel() const { return m_selection; }
    // Says, below the standard, what of the chosen content stays because
    // other hard links reach it; empty hides it.
    void setKeptContentNote(const QString &text);
    QLabel *keptContentLabel() const { return m_keptNote; }

    void continueButtonAction();
    void cancelButtonAction();

    QLabel *levelLabel() const { return m_standard->label(); }
    QPushButton *standardControl() const { return m_standard->control(); }
    TextImageButton *continueButton() const { return m_continue; }
    TextImageButton *cancelButton() const { return m_cancel; }
    const StandardPickerOpener &pickerOpener() const { return m_standard->opener(); }
    QLabel *storageWarningLabel() const;

private:
    void relayout();

    ConfirmEraseDelegate *m_delegate = nullptr;
    int m_noteHeight = 0;
    QList<traces::TrashCopy> m_trashCopies;
    QCheckBox *m_trashBox = nullptr;
    QLabel *m_trashList = nullptr;
    std::unique_ptr<StandardPickerField> m_standard;
    TextImageButton *m_continue = nullptr;
    TextImageButton *m_cancel = nullptr;
    QLabel *m_selection = nullptr;
    QLabel *m_keptNote = nullptr;
    std::unique_ptr<StorageWarningNote> m_storageNote;
};
