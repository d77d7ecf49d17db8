#pragma once

#include "core/disktools/DiskToolsWorkflow.h"
#include "core/volumes/VolumeObj.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class BusySpinner;
class FirstAidOutputViewController;
class FirstAidViewController;
class FormatEndViewController;
class MakeSureFormatViewController;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class VolumeCardView;
class WatchMountUnmount;

// The Disk tools screen ("磁盘工具"): the list of volumes as cards, the
// selected card's buttons, rename in place, the format dialog and its end
// dialog, and the first aid's question and live output. It drives
// DiskToolsWorkflow and shows what it reports.
class RepairDiskViewController : public QWidget
{
    Q_OBJECT

public:
    explicit RepairDiskViewController(QWidget *parent = nullptr);
    RepairDiskViewController(DiskToolsWorkflow::Dependencies dependencies, QWidget *parent);
    ~RepairDiskViewController() override;

    // For the main window: an operation or a first aid is under way.
    bool hasRunningTask() const;
    // Operations on a disk are not broken off half-way: whenStopped runs once
    // the running one has ended (at once when none runs).
    void stopRunningTask(std::function<void()> whenStopped);
    // The module came to the front: rescan.
    void moduleShown();

    // Rescan (throttled to one a second); ends rename mode.
    void getallVolumes();
    void selectRow(int row);

    // The button actions of the selected card.
    void OpenButtonAction();
    void mountButtonAction();
    void ejectButtonAction();
    void renameButtonAction();
    void controlTextDidChange(const QString &text);
    void saveButtonAction();
    // What the volume's device can do, and its own purge.
    void deviceButtonAction();
    void formatButtonAction();
    void makeSureToFormatSelectVolume(const QString &name, const QString &type);
    void aidtButAction();
    void repairDiskAction();
    void checkDiskAction();
    void closeShowAidWindow();

    // Where "打开" goes; the desktop's file browser unless set.
    void setOpenHandler(std::function<void(const QString &mountPoint)> handler);

    const QList<VolumeObj> &volumes() const { return m_volumes; }
    int selectIndex() const { return m_selectIndex; }
    std::optional<VolumeObj> selectVolume() const;
    bool isRenameEdit() const { return m_renameMode; }
    bool isScanning() const;
    VolumeCardView *card(int row) const { return m_cards.value(row); }
    BusySpinner *busyIndicator() const { return m_spinner; }
    MakeSureFormatViewController *formatDialog() const { return m_formatDialog; }
    FormatEndViewController *noticeDialog() const { return m_notice; }
    FirstAidViewController *firstAidDialog() const { return m_aidQuestion; }
    FirstAidOutputViewController *firstAidWindow() const { return m_aidOutput; }
    DiskToolsWorkflow *workflow() const { return m_workflow; }

Q_SIGNALS:
    // The list was redrawn from a finished rescan.
    void volumesShown();
    void operationEnded(const DiskToolReport &report);

private:
    void build();
    void showVolumes(const QList<VolumeObj> &volumes, bool listed);
    void redraw();
    void cardButton(const QString &identifier);
    void operationFinished(const DiskToolReport &report);
    void startFirstAid(bool repair);
    bool startRescan();
    // A volume changed: rescan now, or once the throttle allows, so that the
    // list never keeps a state from before the change.
    void rescanAfterChange();
    void showNotice(const QString &title, const QString &message);
    QWidget *present(class DialogViewController *dialog);

    DiskToolsWorkflow *m_workflow;
    WatchMountUnmount *m_watcher = nullptr;
    QList<VolumeObj> m_volumes;
    QList<VolumeCardView *> m_cards;
    int m_selectIndex = 0;
    bool m_renameMode = false;
    std::optional<QString> m_editStr;
    bool m_rescanPending = false;
    std::optional<VolumeObj> m_formatTarget;
    std::optional<VolumeObj> m_firstAidTarget;
    QList<std::function<void()>> m_whenStopped;
    std::function<void(const QString &)> m_open;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_listView = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QLabel *m_empty = nullptr;
    BusySpinner *m_spinner = nullptr;
    QPointer<MakeSureFormatViewController> m_formatDialog;
    QPointer<FormatEndViewController> m_notice;
    QPointer<FirstAidViewController> m_aidQuestion;
    QPointer<FirstAidOutputViewController> m_aidOutput;
};
