#pragma once

#include "core/diskwipe/WipeDiskWorkflow.h"
#include "core/volumes/VolumeObj.h"

class WipeDiskVolumeScan;
#include "ui/diskwipe/WipeDiskDialogs.h"
#include "ui/fileeraser/SetEraserLevelVC.h"
#include "ui/history/HistoryViewController.h"
#include "ui/widgets/SlidePanel.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QTableView;
class StepProgressViewVC;
class StripedProgressBar;
class TCImageButton;
class TextImageButton;
class WatchMountUnmount;

// The volume table: radio, name with its kind image, type, "free / total", free.
class WipeDiskVolumeModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { CheckBox, Name, Type, TotalSize, FreeSize, ColumnCount };
    // The Name column's second line: device, drive and mount point.
    static constexpr int WhereRole = Qt::UserRole + 1;

    explicit WipeDiskVolumeModel(QObject *parent = nullptr);
    void setVolumes(const VolumeObjList &volumes);
    const VolumeObjList &volumes() const { return m_volumes; }
    void setSelectedPath(const QString &deviceNode);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    VolumeObjList m_volumes;
    QString m_selectedPath;
};

// The Wipe Disk module behind two navigation entries: "磁盘擦除" (mode 2,
// whole volume) and "剩余空间擦除" (mode 1, free space). The screen only
// drives diskwipe::WipeDiskWorkflow and shows what it reports.
class WipeDiskViewController : public QWidget,
                               public MakeSureWipeDiskVCDelegate,
                               public SetEraserLevelVCDelegate,
                               public HistoryVCDelegate
{
    Q_OBJECT

public:
    enum Mode { FreeSpaceMode = 1, WholeVolumeMode = 2 };

    // The seams of the screen: the system's by default.
    struct Dependencies {
        diskwipe::WipeDiskWorkflow::Dependencies workflow = diskwipe::WipeDiskWorkflow::systemDependencies();
        // The scan; empty: the volumes under the volumes root, through the disk utility.
        std::function<VolumeObjList()> scan;
        // Whether a volume holds the running system or the user's home.
        std::function<bool(const VolumeObj &)> isSystemVolume = defaultIsSystemVolume;
    };

    explicit WipeDiskViewController(QWidget *parent = nullptr);
    WipeDiskViewController(Dependencies dependencies, QWidget *parent = nullptr);
    ~WipeDiskViewController() override;

    // ---- what the main window calls ----
    // The navigation lock: called with false when a wipe starts, true when it ends.
    void setNavigationLock(std::function<void(bool enabled)> canChangeType)
    {
        m_canChangeType = std::move(canChangeType);
    }
    // Told the end of every wipe: what ran and how it ended, in the end page's words.
    void setRunEndedReport(std::function<void(const QString &what, const QString &outcome)> report)
    {
        m_runEnded = std::move(report);
    }
    // 1: "磁盘擦除", anything else: "剩余空间擦除".
    void changeFormatOrFreeSpaceView(int entry);
    // The module came into view from another module: rescan.
    void moduleShown();
    void getallVolumes();
    bool hasRunningTask() const;
    // Cancels a running wipe; whenStopped runs once it has ended and been
    // recorded (at once when none runs).
    void stopRunningTask(std::function<void()> whenStopped);
    // Fill folders left on volumes by a killed run: at start-up, on quit, on window close.
    void endAppRemoveFolder();

    // ---- actions ----
    void selectRow(int row);
    void wipeButtonAction();
    void makeSureToWipeSelectVolume() override;
    void makeSureToWipeFreeSpaceSelectVolume() override;
    void cancelWipeButtonAction();
    void failEndBackToMainView();
    void sussEndBackToMainView();
    void historyButtonAction();
    void closeHistoryView() override;
    void setButtonAction();
    void closeSetEraserLevelView() override;
    void getmoreButton();
    void aboutButtonAction();

    // ---- what the screen shows, for those who check it ----
    int mode() const { return m_mode; }
    int selectIndex() const { return m_selectIndex; }
    const VolumeObj *selectedVolume() const { return m_selected ? &*m_selected : nullptr; }
    bool isBegin() const { return m_isBegin; }
    bool isCancelled() const { return m_isCancel; }
    // A volume scan runs: the list is empty until it ends.
    bool isScanning() const { return m_scanning; }
    const diskwipe::WipeDiskReport &lastReport() const { return m_workflow->lastReport(); }
    QString historyImageName() const { return m_historyImage; }
    WipeDiskVolumeModel *volumeModel() const { return m_model; }
    QTableView *tableView() const { return m_table; }
    TextImageButton *wipeButton() const { return m_wipeButton; }
    QWidget *mainView() const { return m_mainView; }
    QWidget *wipeHardNodeView() const { return m_hardNode; }
    QWidget *wipeFreeSpaceNodeView() const { return m_freeNode; }
    QWidget *progressPage() const { return m_progressPage; }
    QWidget *successPage() const { return m_successPage; }
    QWidget *failPage() const { return m_failPage; }
    QWidget *historyContainer() const { return m_historyContainer; }
    QWidget *levelContainer() const { return m_levelContainer; }
    StepProgressViewVC *stepProgress() const { return m_step; }
    StripedProgressBar *progressBar() const { return m_bar; }
    TextImageButton *cancelButton() const { return m_cancelButton; }
    QLabel *elapsedLabel() const { return m_elapsedLabel; }
    QLabel *standardLabel() const { return m_standardLabel; }
    QLabel *volumeNameLabel() const { return m_volumeNameLabel; }
    QLabel *roundLabel() const { return m_roundLabel; }
    QLabel *cancelNote() const { return m_cancelNote; }
    QLabel *progressTitle() const { return m_progressTitle; }
    QLabel *successMessage() const { return m_successMessage; }
    QLabel *failTitle() const { return m_failTitle; }
    QLabel *failMessage() const { return m_failMessage; }
    QLabel *timeLeftLabel() const { return m_timeLeftLabel; }
    QLabel *failIcon() const { return m_failIcon; }
    // The image the end page shows: "ic_warning_big", "ic_cancel_big" or "ic_fail_big".
    const QString &failMark() const { return m_failMark; }
    QLabel *unreachedNote(bool success) const { return success ? m_successUnreached : m_failUnreached; }

    static bool defaultIsSystemVolume(const VolumeObj &volume);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildMainView();
    void buildProgressPage();
    QWidget *buildEndPage(bool success);
    void scanFinished(const VolumeObjList &volumes);
    void applySelection();
    void prepareProgressPage(bool wholeVolume);
    void showStorageWarnings(MakeSureWipeDiskViewController *dialog, const VolumeObj &volume,
                             bool purgeOffered = false);
    void startRun(diskwipe::WipeMode mode);
    void showProgress(const diskwipe::WipeDiskProgress &progress);
    void showEndEraser(const diskwipe::WipeDiskReport &report);
    void backToMainView(QWidget *endPage);
    void refreshHistoryButton();
    void tick();
    void slideOutPanels();
    void volumeMounted(const QString &mountPoint);

    Dependencies m_deps;
    diskwipe::WipeDiskWorkflow *m_workflow = nullptr;
    WatchMountUnmount *m_watchMu = nullptr;
    std::function<void(bool)> m_canChangeType;
    std::function<void(const QString &, const QString &)> m_runEnded;
    int m_mode = FreeSpaceMode;
    int m_selectIndex = -1;
    std::optional<VolumeObj> m_selected;
    std::optional<VolumeObj> m_confirming; // the volume the open confirmation names
    bool m_isBegin = false;
    bool m_isCancel = false;
    bool m_scanning = false;
    WipeDiskVolumeScan *m_scan = nullptr;
    QList<std::function<void()>> m_whenStopped;
    QTimer m_eraserTimer;
    int m_eraserTimeR = 0;
    QString m_historyImage;

    WipeDiskVolumeModel *m_model = nullptr;
    QWidget *m_mainView = nullptr;
    QWidget *m_hardNode = nullptr;
    QWidget *m_freeNode = nullptr;
    QTableView *m_table = nullptr;
    QLabel *m_loading = nullptr;
    TextImageButton *m_wipeButton = nullptr;
    TCImageButton *m_historyButton = nullptr;
    QWidget *m_progressPage = nullptr;
    QLabel *m_progressTitle = nullptr;
    StepProgressViewVC *m_step = nullptr;
    StripedProgressBar *m_bar = nullptr;
    QLabel *m_elapsedLabel = nullptr;
    QLabel *m_standardLabel = nullptr;
    QLabel *m_volumeNameLabel = nullptr;
    QLabel *m_roundLabel = nullptr;
    QLabel *m_cancelNote = nullptr;
    TextImageButton *m_cancelButton = nullptr;
    QWidget *m_successPage = nullptr;
    QWidget *m_failPage = nullptr;
    QLabel *m_successMessage = nullptr;
    QLabel *m_failTitle = nullptr;
    QLabel *m_failMessage = nullptr;
    QLabel *m_failIcon = nullptr;
    QString m_failMark;
    QLabel *m_timeLeftLabel = nullptr;
    QLabel *m_successUnreached = nullptr;
    QLabel *m_failUnreached = nullptr;
    SlidePanel *m_historyContainer = nullptr;
    SlidePanel *m_levelContainer = nullptr;
    QPointer<HistoryViewController> m_historyView;
    QPointer<SetEraserLevelVC> m_levelPanel;
};
