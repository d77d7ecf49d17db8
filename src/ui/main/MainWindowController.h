#pragma once

#include <memory>
#include <vector>

#include "ui/main/LazyModule.h"
#include "ui/main/NavigationEntryDelegate.h"
#include "ui/modules/ModuleHost.h"
#include "ui/widgets/TabBarViewDelegate.h"

#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class NavigationEntryView;
class QLabel;
class QMenu;
class QParallelAnimationGroup;
class TabBarView;
class Module;
class TCImageButton;

// The program's only regular window: the navigation column on the left and, on
// the right, one module area per registered module, of which one is shown. A
// module's screen is made once, when it is first shown (the File Eraser at
// the start), and keeps its state for the life of the process.
class MainWindowController : public QWidget,
                             public ModuleHost,
                             public TabBarViewDelegate,
                             public NavigationEntryDelegate
{
    Q_OBJECT
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 640;
    static constexpr int kNavigationWidth = 230;
    static constexpr int kAreaWidth = 730;
    static constexpr int kAreaHeight = 580;
    static constexpr int kSlideMs = 500;

    // Which modules the window makes itself: all of them, or only the File
    // Eraser (for tests that put stand-ins of their own beside it).
    enum class Modules { All, FileEraserOnly };
    explicit MainWindowController(QWidget *parent = nullptr, Modules modules = Modules::All);
    ~MainWindowController() override;

    // Gives module an area of its own (its view sized to fill it) and appends
    // its navigation entries to the column. The first module registered is
    // the one shown at the start. The window does not own the module.
    void registerModule(Module *module);
    QList<Module *> modules() const;
    // The application menu behind the title strip's menu button.
    void setMainMenu(QMenu *menu);

    // Switches to navigation entry index (a click on an enabled entry).
    void mouseClickAction(int index) override;
    // Enables or disables every navigation entry.
    void canChangeType(bool enabled) override;
    // Sends a desktop notification (title, outcome, time taken) when the
    // window is not the active one as the run ends.
    void runEnded(const QString &what, const QString &outcome) override;
    void runStarted() override { m_runClock.start(); }
    bool showEntry(const QString &icon) override;
    // The title strip's close button: removes the fill folders first.
    void closeWindowAction() override;
    // Asks every module to remove what it may have left on volumes (the Wipe
    // Disk screen's fill folders).
    void removeFolderInWipeVolumes();
    // Whether any module runs a task that quitting would cut short.
    bool hasRunningTask() const;
    // Before the window closes or the program quits: when a task runs, asks
    // the user; on "退出" stops every running task and calls proceed once all
    // of them have recorded their end. Nothing happens on "继续擦除".
    void askToStopRunningTasks(std::function<void()> proceed);
    // Shows the content again after a minimise and brings the window forward.
    void bringForward();

    int indexSelectView() const { return m_indexSelectView; }
    // The module area that navigation entry index leads to, or -1.
    int areaForEntry(int index) const;
    QList<NavigationEntryView *> entries() const { return m_entries; }
    QWidget *moduleArea(int area) const { return m_areas.value(area); }
    QWidget *contentView() const { return m_contentView; }
    QWidget *contentArea() const { return m_contentArea; }
    TabBarView *tabBar() const { return m_tabBar; }
    TCImageButton *menuButton() const { return m_menuButton; }
    bool isSliding() const;

Q_SIGNALS:
    void slideStarted(int fromArea, int toArea);
    void slideFinished(int toArea);
    // A drag on the background has begun moving the window.
    void backgroundMoveStarted();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window's background, drawn by its content view.
    static void paintFrame(QWidget *view);
    void setProgramIcon();
    void buildWindow();
    void layoutNavigation();
    void createModuleControllers(Modules modules);
    // Registers a module whose screen make builds when it is first shown.
    void registerLazy(QList<Module::Entry> entries, std::function<LazyModule::Made(QWidget *)> make,
                      std::function<void()> unmadeClosing = {});
    Module *moduleForEntry(int index) const;
    void slideAreas(int fromArea, int toArea);
    void finishSlide();

    QWidget *m_contentView = nullptr;
    QWidget *m_contentArea = nullptr;
    TabBarView *m_tabBar = nullptr;
    TCImageButton *m_menuButton = nullptr;
    QMenu *m_mainMenu = nullptr;
    QLabel *m_moduleTitle = nullptr;
    struct Registered {
        Module *module;
        QWidget *area;
        int firstEntry;
        int entryCount;
    };
    QList<Registered> m_modules;
    // The shell's side of the screens that are plain widgets.
    std::vector<std::unique_ptr<Module>> m_adapters;
    QList<QWidget *> m_areas;
    QList<NavigationEntryView *> m_entries;
    QList<bool> m_groupStarts;
    QStringList m_entryIcons; // per entry: its icon, the name showEntry() finds it by
    QParallelAnimationGroup *m_slide = nullptr;
    // Since the navigation was last locked: how long the ending run took.
    QElapsedTimer m_runClock;
    int m_slideTarget = -1;
    int m_indexSelectView = 0;
    bool m_closeCleanupDone = false;
    // A close the user confirmed while a task ran; the next close goes through.
    bool m_closeConfirmed = false;
    bool m_asking = false;
    // Requests that go on once every running task has stopped.
    QList<std::function<void()>> m_afterStop;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_iconRequested = false;
};
