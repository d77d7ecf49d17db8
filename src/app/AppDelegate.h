#pragma once

#include <QFont>
#include <QObject>
#include <QString>

#include <memory>

class InstanceGuard;
class MainWindowController;
class QMenu;
class UpdateCheckJob;

// The application's start-up, menu and shutdown: the defaults and font names
// written at every start, the interface language, the main window, the
// automatic update check, the menu actions and the clean-up on quit.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Before the main window exists: first-run defaults of the erasure
    // standard, and the interface font names into the settings file.
    void awakeFromNib();
    // The start-up sequence. False when another instance is running: it was
    // asked to come forward and this process must end with status 0.
    bool applicationDidFinishLaunching();
    // Another start (or the desktop) asked for the window: show it again.
    bool applicationShouldHandleReopen();
    // Removes the fill folders the Wipe Disk screen may have left, then puts
    // the window away. Runs when the program quits, however it quits.
    void applicationWillTerminate();

    // Each opening makes a new dialog, shown modally and centred.
    void aboutAction();
    void checkUpdateAction();
    void userGuideMenuAction();
    void supportCenterAction();
    void onlineHelp();
    void FixUnrecognizedDriveMenu();
    void exitApp();
    // The maker's FAQ page ("/support/faq.html" on the maker's site), or empty.
    static QString faqAddress();

    MainWindowController *mainWin() const { return m_mainWin.get(); }
    QMenu *mainMenu() const { return m_mainMenu.get(); }
    QFont fontNormal() const { return m_fontNormal; }
    QFont fontLight() const { return m_fontLight; }
    QFont fontBold() const { return m_fontBold; }

Q_SIGNALS:
    // The start-up check found a newer published version (main thread).
    void updateAvailable();

private:
    void buildMenu();

    std::unique_ptr<InstanceGuard> m_instance;
    std::unique_ptr<MainWindowController> m_mainWin;
    std::unique_ptr<QMenu> m_mainMenu;
    // The start-up check. The last member, so it goes first: a request still
    // waiting for the network is cancelled rather than waited for.
    std::unique_ptr<UpdateCheckJob> m_updateCheck;
    QFont m_fontNormal;
    QFont m_fontLight;
    QFont m_fontBold;
    bool m_terminated = false;
};
