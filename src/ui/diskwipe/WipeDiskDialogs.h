#pragma once

#include "core/volumes/VolumeObj.h"
#include "ui/widgets/StorageWarningNote.h"

#include <functional>
#include <memory>

#include "ui/widgets/DialogViewController.h"
#include "ui/widgets/StandardPickerField.h"
#include "ui/widgets/StandardPickerViewController.h"

class QLabel;
class QPushButton;
class TextImageButton;

class MakeSureWipeDiskVCDelegate
{
public:
    virtual ~MakeSureWipeDiskVCDelegate() = default;
    virtual void makeSureToWipeSelectVolume() = 0;          // whole volume
    virtual void makeSureToWipeFreeSpaceSelectVolume() = 0; // free space
};

// The confirmation of either wipe: says what will be destroyed, shows the
// standard with its picker, and offers "继续" and "取消".
class MakeSureWipeDiskViewController : public DialogViewController
{
    Q_OBJECT

public:
    MakeSureWipeDiskViewController(bool wholeVolume, const VolumeObj &volume, QWidget *parent = nullptr);

    void setDelegate(MakeSureWipeDiskVCDelegate *delegate) { m_delegate = delegate; }
    void openMenuAction() { m_standard->open(); }
    void selectStandard(EraserStandards::StandardId id) { m_standard->selectStandard(id); }
    void continueButtonAction();
    void cancelButtonAction();

    bool isWholeVolume() const { return m_wholeVolume; }
    QLabel *warning() const { return m_warning; }
    QLabel *levelLabel() const { return m_standard->label(); }
    QPushButton *standardControl() const { return m_standard->control(); }
    const StandardPickerOpener &pickerOpener() const { return m_standard->opener(); }
    TextImageButton *continueButton() const { return m_continue; }
    TextImageButton *cancelButton() const { return m_cancel; }
    // Where the volume keeps copies the fill cannot reach: said above the
    // buttons; an empty text shows nothing.
    void setStorageWarning(const QString &text);
    QLabel *storageWarningLabel() const { return m_storageNote->label(); }
    // The other way to erase the whole volume's device: its own purge
    // ("清除（设备自带）"); the button closes this dialog and says so.
    void offerPurge(std::function<void()> chosen);
    QPushButton *purgeButton() const { return m_purge; }

    // The warning of each dialog, naming the volume.
    static QString warningText(bool wholeVolume, const VolumeObj &volume);

private:
    bool m_wholeVolume;
    MakeSureWipeDiskVCDelegate *m_delegate = nullptr;
    std::unique_ptr<StandardPickerField> m_standard;
    QLabel *m_warning = nullptr;
    TextImageButton *m_continue = nullptr;
    TextImageButton *m_cancel = nullptr;
    std::unique_ptr<StorageWarningNote> m_storageNote;
    QPushButton *m_purge = nullptr;
};

// Shown instead of a whole-volume wipe of the volume the system or the
// user's home lives on.
class SystemEraserViewController : public DialogViewController
{
    Q_OBJECT

public:
    explicit SystemEraserViewController(QWidget *parent = nullptr);
    static QString helpPageUrl();
    QLabel *noticeText() const { return m_text; }
    TextImageButton *closeButton() const { return m_close; }

private:
    QLabel *m_text = nullptr;
    TextImageButton *m_close = nullptr;
};

// Shown instead of a free-space wipe of an NTFS volume.
class WipeFreeNtfsViewController : public DialogViewController
{
    Q_OBJECT

public:
    explicit WipeFreeNtfsViewController(QWidget *parent = nullptr);
    QLabel *noticeText() const { return m_text; }
    TextImageButton *okButton() const { return m_ok; }

private:
    QLabel *m_text = nullptr;
    TextImageButton *m_ok = nullptr;
};
