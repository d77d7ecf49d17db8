#pragma once

#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/UninstallWorkflow.h"
#include "ui/modules/Module.h"
#include "ui/uninstall/MakeSureUninstallViewController.h"
#include "ui/uninstall/UninstallProgressViewController.h"
#include "ui/widgets/FileEraserSortVC.h"
#include "ui/widgets/PopoverWindow.h"
#include "ui/widgets/PopupWindow.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QTableView;
class TextImageButton;
class UninstallSearchField;
class UninstallTableModel;

// One of the three kind tabs: its image, and the selected image while chosen.
class UninstallTabButton : public QAbstractButton
{
    Q_OBJECT
public:
    UninstallTabButton(const QString &image, const QString &title, QWidget *parent = nullptr);
    QString imageName() const { return isChecked() ? m_image + QStringLiteral("_sel") : m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_image;
};

// The App uninstaller ("软件卸载"): the catalogue of applications, widgets and
// plug-ins with search, sort and ticks, the confirmation of what goes with
// each item, and the removal with its progress window. The catalogue, the
// related files and the removal are the core's UninstallWorkflow; this screen
// shows what it reports and takes out of the list only what is gone.
class UninstallViewController : public QWidget, public Module, public FileEraserSortVCDelegate
{
    Q_OBJECT

public:
    void attachToHost(ModuleHost *host) override { m_host = host; }
    explicit UninstallViewController(QWidget *parent = nullptr);
    // The same over another profile and removal helper (fixtures).
    UninstallViewController(UninstallWorkflow::Dependencies dependencies, QWidget *parent = nullptr);
    ~UninstallViewController() override;

    // The module as the main window sees it.
    QWidget *moduleView() override { return this; }
    // The entries, known before the screen is made.
    static QList<Entry> entries();
    QList<Entry> navigationEntries() const override { return entries(); }
    // The first showing starts the first scan.
    void moduleShown(int entry, bool alreadyInView) override;
    void moduleShown() { moduleShown(0, false); }
    bool hasRunningTask() const override;
    void stopRunningTask(std::function<void()> whenStopped) override;

    // The first scan of all three kinds (once).
    void begimScanFile();
    void segmentSelectWithIndex(int index);
    void refButtonAction();
    void searchTextChanged(const QString &text);
    void closeSearchButton();
    void sortButtonAction();
    void selectSortbyType(int key, int ad) override;
    void headerClicked(int section);
    void clickButtonAction(int row);
    void selectAllButtonAction();
    void uninstallAppButtonAction();
    void oneAppRemove(int row);

    // What the screen shows, for those who check it.
    AppKind currentKind() const { return m_kind; }
    bool isScan() const { return m_isScan; }
    bool isBusy() const { return m_workflow->isBusy(); }
    const QList<AMAppItem> &allItems(AppKind kind) const { return m_all[int(kind)]; }
    const QList<AMAppItem> &tickedItems(AppKind kind) const { return m_ticks[int(kind)]; }
    const QList<AMAppItem> &shownItems() const;
    int selectRow() const { return m_selectRow; }
    bool isUninstallOne() const { return m_isUninstallOne; }
    UninstallWorkflow *workflow() const { return m_workflow; }

    UninstallTabButton *tabButton(int index) const { return m_tabs[index]; }
    UninstallSearchField *searchField() const { return m_search; }
    TextImageButton *sortButton() const { return m_sortButton; }
    TextImageButton *selectAllButton() const { return m_selectAllButton; }
    TextImageButton *refreshButton() const { return m_refreshButton; }
    TextImageButton *uninstallButton() const { return m_uninstallButton; }
    QLabel *countLabel() const { return m_countLabel; }
    QTableView *tableView() const { return m_table; }
    UninstallTableModel *tableModel() const { return m_model; }
    MakeSureUninstallViewController *makeSureUninstallVC() const { return m_makeSure; }
    UninstallProgressViewController *progressVC() const { return m_progress; }
    PopoverWindow *sortPopover() const { return m_sortPopover; }

Q_SIGNALS:
    // The catalogue changed after an uninstall ("好" in the progress window).
    void uninstallEnded(const RemovalSummary &summary);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void connectWorkflow();
    void showList(const QList<AMAppItem> &items);
    void changeSelectAllButtonState();
    void updateHeader();
    void setControlsForScan(bool scanning);
    QList<QByteArray> tickedPaths() const;
    void gatheringStarted();
    void openConfirmation(const QList<QList<AMAppItem>> &groups);
    void doRemove(const RemovalPlan &plan);
    void completeCleanRelatedFiles(const RemovalSummary &summary);
    void itemFound(const AMAppItem &item);
    void scanFinished(AppKind kind);

    UninstallWorkflow *m_workflow = nullptr;
    AppKind m_kind = AppKind::Applications;
    std::array<QList<AMAppItem>, 3> m_all;
    std::array<QList<AMAppItem>, 3> m_ticks;
    bool m_isScan = false; // the first scan
    bool m_scanStarted = false;
    int m_pendingKinds = 0; // kinds of the running scan not yet finished
    int m_selectRow = -1;
    bool m_isUninstallOne = false;
    int m_sortKey = 0;
    int m_sortAD = FileEraserSortVC::kAscending;
    AppCatalogue::HeaderSort m_headerSort;
    // The order the list is shown in: the sort menu's choice (名称、升序 at
    // start) until a header click sorts otherwise; new rows and searches keep it.
    AppCatalogue::SortKey m_orderKey = AppCatalogue::SortKey::Name;
    bool m_orderDescending = false;
    int m_headerColumn = -1;
    QList<std::function<void()>> m_whenStopped;

    std::array<UninstallTabButton *, 3> m_tabs{};
    UninstallSearchField *m_search = nullptr;
    TextImageButton *m_sortButton = nullptr;
    TextImageButton *m_selectAllButton = nullptr;
    TextImageButton *m_refreshButton = nullptr;
    TextImageButton *m_uninstallButton = nullptr;
    QLabel *m_countLabel = nullptr;
    QTableView *m_table = nullptr;
    UninstallTableModel *m_model = nullptr;
    QPointer<PopoverWindow> m_sortPopover;
    QPointer<PopupWindow> m_makeSureWindow;
    QPointer<MakeSureUninstallViewController> m_makeSure;
    QPointer<PopupWindow> m_progressWindow;
    QPointer<UninstallProgressViewController> m_progress;
    ModuleHost *m_host = nullptr;
};
