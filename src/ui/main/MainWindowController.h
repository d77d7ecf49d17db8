#pragma once

#include "ui/main/CustemTypeButtonViewDelegate.h"
#include "ui/widgets/ModuleHost.h"
#include "ui/widgets/TabBarViewDelegate.h"

#include <QList>
#include <QWidget>

class CustemTypeButtonView;
class QLabel;
class QMenu;
class QParallelAnimationGroup;
class TabBarView;
class TCImageButton;
class VolumeModule;
class WipeModule;

// The program's only regular window: the navigation column with six entries on
// the left and, on the right, five module areas of which one is shown. The
// modules are created once and keep their state for the life of the process.
class MainWindowController : public QWidget,
                             public ModuleHost,
                             public TabBarViewDelegate,
                             public CustemTypeButtonViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 640;
    static constexpr int kNavigationWidth = 230;
    static constexpr int kAreaWidth = 730;
    static constexpr int kAreaHeight = 580;
    static constexpr int kSlideMs = 500;
    static constexpr int kEntryCount = 6;
    static constexpr int kAreaCount = 5;

    explicit MainWindowController(QWidget *parent = nullptr);
    ~MainWindowController() override;

    // Installs a module's view into one of the five areas (0 File Eraser,
    // 1 Wipe Disk, 2 Disk tools, 3 App uninstaller, 4 Browser cleaner), sized
    // to fill it.
    void setModuleView(int area, QWidget *view);
    // The Wipe Disk screen behind entries 1 and 2 and the Disk tools screen
    // behind entry 3: their volume lists are refreshed when they come into view.
    void setWipeDiskModule(WipeModule *module) { m_wipeDiskVC = module; }
    void setRepairDiskModule(VolumeModule *module);
    // The application menu behind the title strip's menu button.
    void setMainMenu(QMenu *menu);

    // Switches to navigation entry index (a click on an enabled entry).
    void mouseClickAction(int index) override;
    // Enables or disables every navigation entry.
    void canChangeType(bool enabled) override;
    // The title strip's close button: removes the fill folders first.
    void closeWindowAction() override;
    // Asks the Wipe Disk screen to remove the fill folders it may have left.
    void removeFolderInWipeVolumes();
    // Shows the content again after a minimise and brings the window forward.
    void bringForward();

    int indexSelectView() const { return m_indexSelectView; }
    static int areaForEntry(int index);
    QList<CustemTypeButtonView *> entries() const { return m_entries; }
    QWidget *moduleArea(int area) const { return m_areas.value(area); }
    QWidget *contentView() const { return m_contentView; }
    QWidget *contentArea() const { return m_contentArea; }
    TabBarView *tabBar() const { return m_tabBar; }
    TCImageButton *menuButton() const { return m_menuButton; }
    bool isSliding() const;

Q_SIGNALS:
    void slideStarted(int fromArea, int toArea);
    void slideFinished(int toArea);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildNavigation();
    void createModuleControllers();
    void slideAreas(int fromArea, int toArea);
    void finishSlide();

    QWidget *m_contentView = nullptr;
    QWidget *m_contentArea = nullptr;
    TabBarView *m_tabBar = nullptr;
    TCImageButton *m_menuButton = nullptr;
    QMenu *m_mainMenu = nullptr;
    QLabel *m_moduleTitle = nullptr;
    QList<QWidget *> m_areas;
    QList<CustemTypeButtonView *> m_entries;
    QParallelAnimationGroup *m_slide = nullptr;
    int m_slideTarget = -1;
    int m_indexSelectView = 0;
    bool m_closeCleanupDone = false;

    WipeModule *m_wipeDiskVC = nullptr;
    VolumeModule *m_repairDiskVC = nullptr;
};
