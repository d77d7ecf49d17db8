#pragma once

#include "core/erasure/FileEraserWorkflow.h"
#include "core/erasure/FileList.h"
#include "core/jobs/FunctionJob.h"
#include "ui/fileeraser/ConfirmEraseViewController.h"
#include "ui/fileeraser/DragView.h"
#include "ui/fileeraser/SetEraserLevelVC.h"
#include "ui/history/HistoryViewController.h"
#include "ui/modules/Module.h"
#include "ui/widgets/FileEraserSortVC.h"
#include "ui/widgets/SlidePanel.h"

#include <QPointer>
#include <QRect>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QTableView;
class FileEraserTableModel;
class SelectionSizeJob;
class ModuleHost;
class PopoverWindow;
class TCImageButton;
class TextImageButton;

// The File Eraser module: the list of chosen files and folders, the
// confirmation, the erase run with its progress, the end pages, and the
// panels over it (level panel, history). The list itself and every decision
// about it live in the core's FileList; the run is the core's
// FileEraserWorkflow, and this screen shows what it reports.
class FileEraserViewController : public QWidget,
                                 public DragViewDelegate,
                                 public FileEraserSortVCDelegate,
                                 public ConfirmEraseDelegate,
                                 public SetEraserLevelVCDelegate,
                                 public HistoryVCDelegate,
                                 public Module
{
    Q_OBJECT

public:
    // host: the main window, which is locked while a job runs.
    explicit FileEraserViewController(ModuleHost *host = nullptr, QWidget *parent = nullptr);
    // The same with the platform services the screen and its workflow use.
    FileEraserViewController(ModuleHost *host, const platform::Services &services, QWidget *parent = nullptr);
    ~FileEraserViewController() override;

    void setSuperDelegate(ModuleHost *host) { m_superDelegate = host; }

    // The module as the main window sees it.
    QWidget *moduleView() override { return this; }
    QList<Entry> navigationEntries() const override;
    void attachToHost(ModuleHost *host) override { m_superDelegate = host; }
    bool mayLeave() const override { return !m_running; }
    bool hasRunningTask() const override { return m_running; }
    void stopRunningTask(std::function<void()> whenStopped) override;

    // Drop areas.
    void viewDragAction(const QList<QByteArray> &paths) override;
    void selectFileButtonAction() override;
    // What the open panel's confirm hands over.
    void addFromOpenPanel(const QStringList &paths, const QList<QByteArray> &undecodable);

    // List page.
    void clearListAction();
    void setAllSelectOrNoSelect();
    void toggleSelect(int row);
    void changeSelectAllButtonState();
    void sortButtonAction();
    void selectSortbyType(int key, int ad) override;
    void eraserNowButtonAction();
    void historyButtonAction();
    void setButtonAction();
    void aboutButtonAction();
    void revealEntry(int row);
    void openEntry(int row);

    // Run.
    void makeSureToEraserSelectFiles() override;
    void cancelShred();
    void backToStartAction();
    // The fail page's "仍然擦除": asks, then erases the files that were left
    // because no check could rule out another writer, with that allowed.
    void eraseAnywayAction();

    // Panels.
    void closeSetEraserLevelView() override;
    void closeHistoryView() override;
    // Closes the level panel or the history view, whichever is on top (Escape).
    bool closeTopPanel();

    // What the screen shows, for those who check it. The window opens on the
    // start page; asking for a later page's part makes that page.
    const FileList &valueArr() const { return m_list; }
    bool isRunning() const { return m_running; }
    bool isCancel() const { return m_isCancel; }
    bool isFailedEraser() const { return m_isFailedEraser; }
    const QList<FileObj> &deleteErrorArr() const { return m_deleteErrorArr; }
    const FileEraserReport &lastReport() const { return m_workflow->lastReport(); }
    QString historyImageName() const { return m_historyImage; }
    int sortKey() const { return m_sortKey; }
    int sortAD() const { return m_sortAD; }

    QWidget *startPage() const { return m_startPage; }
    QWidget *listPage()
    {
        ensureListPage();
        return m_listPage;
    }
    QWidget *progressPage()
    {
        ensureRunPages();
        return m_progressPage;
    }
    QWidget *successPage()
    {
        ensureRunPages();
        return m_successPage;
    }
    QWidget *failPage()
    {
        ensureRunPages();
        return m_failPage;
    }
    QWidget *levelContainer() const { return m_levelContainer; }
    QWidget *historyContainer() const { return m_historyContainer; }
    DragView *startDropArea() const { return m_startPage; }
    DragView *listDropArea()
    {
        ensureListPage();
        return m_listDrop;
    }
    QTableView *tableView()
    {
        ensureListPage();
        return m_table;
    }
    FileEraserTableModel *tableModel() const { return m_model; }
    QLabel *countLabel()
    {
        ensureListPage();
        return m_countLabel;
    }
    TextImageButton *eraseButton()
    {
        ensureListPage();
        return m_eraseButton;
    }
    TextImageButton *selectAllButton()
    {
        ensureListPage();
        return m_selectAllButton;
    }
    QPushButton *sortButton()
    {
        ensureListPage();
        return m_sortButton;
    }
    TextImageButton *cancelButton()
    {
        ensureRunPages();
        return m_cancelButton;
    }
    QLabel *eraserTypeLabel()
    {
        ensureRunPages();
        return m_eraserTypeLabel;
    }
    QLabel *eraserRoundLabel()
    {
        ensureRunPages();
        return m_eraserRoundLabel;
    }
    QLabel *eraserPathLabel()
    {
        ensureRunPages();
        return m_eraserPathLabel;
    }
    QLabel *usedTimeLabel()
    {
        ensureRunPages();
        return m_usedTimeLabel;
    }
    QLabel *longRunNote()
    {
        ensureRunPages();
        return m_longRunNote;
    }
    QLabel *endNote()
    {
        ensureRunPages();
        return m_endNote;
    }
    QLabel *failDetail()
    {
        ensureRunPages();
        return m_failDetail;
    }
    TextImageButton *eraseAnywayButton()
    {
        ensureRunPages();
        return m_eraseAnywayButton;
    }
    TextImageButton *failOkButton()
    {
        ensureRunPages();
        return m_failOkButton;
    }
    // The pass in hand and the bytes done of all, and the time left.
    QLabel *progressLine()
    {
        ensureRunPages();
        return m_progressLine;
    }
    QLabel *timeLeftLabel()
    {
        ensureRunPages();
        return m_timeLeftLabel;
    }
    QLabel *failTitle()
    {
        ensureRunPages();
        return m_failTitle;
    }
    QLabel *failIcon()
    {
        ensureRunPages();
        return m_failIcon;
    }
    // Which image the fail page's icon shows: "ic_fail_big", or "ic_cancel_big" after a cancel.
    QString failIconName() const { return m_failIconName; }
    // The end pages' note that the run could not be recorded.
    QLabel *historyNote(bool successPage)
    {
        ensureRunPages();
        return successPage ? m_successHistoryNote : m_failHistoryNote;
    }
    QProgressBar *progressBar()
    {
        ensureRunPages();
        return m_progressBar;
    }
    PopoverWindow *sortPopover() const { return m_sortPopover; }
    SetEraserLevelVC *levelPanel() const { return m_levelPanel; }
    HistoryViewController *historyView() const { return m_historyView; }

    // "0:00:01" for one tick: hours unpadded, minutes and seconds in two digits.

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildStartPage();
    void ensureListPage();
    void ensureRunPages();
    void buildListPage();
    void buildProgressPage();
    QWidget *buildEndPage(bool success);
    void listChanged();
    // Measures the listed folders not measured yet; their sizes fill in as
    // each walk ends.
    void measureFolders();
    void stopMeasuring();
    void reloadTable();
    void refreshHistoryButton();
    void beginRemove();
    void showProgress(const FileEraserProgress &progress);
    void runFinished(const FileEraserReport &report);
    void showEndView(const FileEraserReport &report);
    void showBigFileNote();
    void tickEraserTimer();
    void showContextMenu(const QPoint &pos);
    // The entry's path, or empty after telling the user it cannot be opened.
    QString entryPathForAction(int row);
    void panelDirectoryEntered(const QString &dir);

    FileList m_list;
    FileEraserTableModel *m_model = nullptr;
    // The open confirmation, and the trash copies it had ticked when the user went on.
    QPointer<ConfirmEraseViewController> m_confirm;
    QList<traces::TrashCopy> m_chosenTrash;
    ModuleHost *m_superDelegate = nullptr;

    platform::Services m_services;
    FileEraserWorkflow *m_workflow = nullptr;
    bool m_running = false;
    bool m_isCancel = false;
    bool m_isFailedEraser = false;
    QList<FileObj> m_deleteErrorArr;
    // Left by the last run because a writer could not be ruled out; a retry
    // erases these instead of the list's selection.
    FileObjList m_unconfirmedWriters;
    FileObjList m_retryEntries;
    bool m_retried = false; // the run ending now was such a retry: the list's selection was not its
    QList<std::function<void()>> m_whenStopped;
    QString m_longRunText;
    QTimer m_eraserTimer;
    int m_eraserTimeR = 0;
    QTimer m_eraserBigTimer;

    int m_sortKey = 0;
    int m_sortAD = FileEraserSortVC::kAscending;
    QPointer<FunctionJob<FileObjList>> m_sortJob;
    // The walks that measure the listed folders, and the folders they have
    // not reported yet.
    QList<SelectionSizeJob *> m_sizeJobs;
    QSet<QByteArray> m_measuring;
    QPointer<PopoverWindow> m_sortPopover;
    QPointer<SetEraserLevelVC> m_levelPanel;
    QPointer<HistoryViewController> m_historyView;
    QString m_historyImage;

    QRect m_panelFrame;
    QString m_redirectPath;
    bool m_redirectPending = false;

    DragView *m_startPage = nullptr;
    QWidget *m_listPage = nullptr;
    DragView *m_listDrop = nullptr;
    QWidget *m_progressPage = nullptr;
    QWidget *m_successPage = nullptr;
    QWidget *m_failPage = nullptr;
    SlidePanel *m_levelContainer = nullptr;
    SlidePanel *m_historyContainer = nullptr;

    QTableView *m_table = nullptr;
    QLabel *m_countLabel = nullptr;
    TextImageButton *m_eraseButton = nullptr;
    TextImageButton *m_selectAllButton = nullptr;
    QPushButton *m_sortButton = nullptr;
    QList<TCImageButton *> m_historyButtons;
    TextImageButton *m_cancelButton = nullptr;
    QLabel *m_eraserTypeLabel = nullptr;
    QLabel *m_eraserRoundLabel = nullptr;
    QLabel *m_eraserPathLabel = nullptr;
    QLabel *m_usedTimeLabel = nullptr;
    QLabel *m_progressLine = nullptr;
    QLabel *m_timeLeftLabel = nullptr;
    QLabel *m_failTitle = nullptr;
    QLabel *m_failIcon = nullptr;
    QString m_failIconName;
    QLabel *m_longRunNote = nullptr;
    QLabel *m_endNote = nullptr;
    QLabel *m_failDetail = nullptr;
    TextImageButton *m_eraseAnywayButton = nullptr;
    TextImageButton *m_failOkButton = nullptr;
    QLabel *m_successHistoryNote = nullptr;
    QLabel *m_failHistoryNote = nullptr;
    QProgressBar *m_progressBar = nullptr;
};
