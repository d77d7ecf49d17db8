#pragma once

#include "core/browser/BrowserCleanerWorkflow.h"
#include "ui/modules/Module.h"

#include <QWidget>

#include <functional>

class ModuleHost;
class QLabel;
class QTableWidget;
class TextImageButton;

// The browser cleaner module: start page, the running-browser check before a
// scan and before cleaning, the loading view, the result page with the
// browser and category lists, and the end page that says what is really left.
// The steps themselves are the core's BrowserCleanerWorkflow; this screen
// asks the user and shows what the workflow reports.
class InternetViewController : public QWidget, public Module
{
    Q_OBJECT
public:
    explicit InternetViewController(QWidget *parent = nullptr);
    // The same over other places and another process table (tests).
    InternetViewController(BrowserCleanerWorkflow::Dependencies dependencies, QWidget *parent = nullptr);
    ~InternetViewController() override;

    // The module as the main window sees it.
    QWidget *moduleView() override { return this; }
    // The entries, known before the screen is made.
    static QList<Entry> entries();
    QList<Entry> navigationEntries() const override { return entries(); }
    void attachToHost(ModuleHost *host) override { m_superDelegate = host; }
    void moduleShown(int entry, bool alreadyInView) override;
    bool mayLeave() const override { return !hasRunningTask(); }
    bool hasRunningTask() const override;
    void stopRunningTask(std::function<void()> whenStopped) override;

    // Actions.
    void checkOpenBrower();   // "扫描"
    void cleanButtonAction(); // "清理"
    void selectBrowserRow(int row);
    void toggleBrowser(int row);
    void toggleCategory(int row);
    void backHomeButtonAction();
    void cleanEndBackHomeButtonAction();
    void cancelButtonAction();  // the loading view's "取消"
    void wipeFreeSpaceAction(); // the end page's "擦除剩余空间"

    // What the screen shows, for those who check it.
    BrowserCleanerWorkflow *workflow() const { return m_workflow; }
    int broSelectIndex() const { return m_broSelectIndex; }
    QWidget *startPage() const { return m_startPage; }
    QWidget *loadingPage() const { return m_loadingPage; }
    QWidget *resultPage() const { return m_resultPage; }
    QWidget *endPage() const { return m_endPage; }
    QTableWidget *browserTable() const { return m_browserTable; }
    QTableWidget *categoryTable() const { return m_categoryTable; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *loadingLabel() const { return m_loadingLabel; }
    QLabel *noticeLabel() const { return m_noticeLabel; }
    QLabel *endTitle() const { return m_endTitle; }
    QLabel *endDetail() const { return m_endDetail; }
    TextImageButton *scanButton() const { return m_scanButton; }
    TextImageButton *cleanButton() const { return m_cleanButton; }
    TextImageButton *wipeFreeButton() const { return m_wipeFreeButton; }
    // The check-box image a node's state shows.
    static QString checkBoxImage(Tick tick);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    enum class AfterClose { Scan, Clean };

    void buildStartPage();
    void buildLoadingPage();
    void buildResultPage();
    void buildEndPage();
    // Asks to close the running browsers; true when the user chose "关闭".
    bool askToClose(const QList<RunningBrowsers::Running> &running);
    void getBrowserArr();
    void startCleaning(bool remeasureFirst);
    void showLoading(const QString &text, bool cancellable);
    void showNotice(const QString &text);
    void reloadLists();
    void changeCleanButtonState();
    void changeDetail();
    void scanFinished(bool cancelled);
    void closeFinished(bool allClosed);
    void cleanFinished(const BrowserCleaner::Report &report);
    void stepEnded();

    BrowserCleanerWorkflow *m_workflow = nullptr;
    ModuleHost *m_superDelegate = nullptr;
    int m_broSelectIndex = 0;
    AfterClose m_afterClose = AfterClose::Scan;
    QList<std::function<void()>> m_whenStopped;

    QWidget *m_startPage = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_resultPage = nullptr;
    QWidget *m_endPage = nullptr;
    TextImageButton *m_scanButton = nullptr;
    TextImageButton *m_cleanButton = nullptr;
    TextImageButton *m_cancelButton = nullptr;
    TextImageButton *m_wipeFreeButton = nullptr;
    QTableWidget *m_browserTable = nullptr;
    QTableWidget *m_categoryTable = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_loadingLabel = nullptr;
    QLabel *m_loadingDetail = nullptr;
    QLabel *m_noticeLabel = nullptr;
    QLabel *m_endIcon = nullptr;
    QLabel *m_endTitle = nullptr;
    QLabel *m_endDetail = nullptr;
};
