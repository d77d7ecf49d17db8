#include "app/AppDelegate.h"

#include "app/InstanceGuard.h"
#include "app/ZZLanguage.h"
#include "core/erasure/EraserStandards.h"
#include "core/log/Log.h"
#include "core/settings/PublicUtilities.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/UserDefaults.h"
#include "core/update/UpdateCheckJob.h"
#include "ui/about/AboutViewController.h"
#include "ui/about/UpdateViewController.h"
#include "ui/main/MainWindowController.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/LinkOpener.h"

#include <QApplication>
#include <QMenu>
#include <QShortcut>

AppDelegate::AppDelegate(QObject *parent) : QObject(parent), m_instance(std::make_unique<InstanceGuard>())
{
    connect(m_instance.get(), &InstanceGuard::reopenRequested, this, [this] { applicationShouldHandleReopen(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
    // The start-up check's main-thread step.
    connect(this, &AppDelegate::updateAvailable, this, &AppDelegate::checkUpdateAction, Qt::QueuedConnection);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::awakeFromNib()
{
    EraserStandards::writeFirstRunDefaults();

    const QString family = Fonts::defaultFamily();
    m_fontNormal = QFont(family);
    m_fontLight = QFont(family);
    m_fontLight.setWeight(QFont::Light);
    m_fontBold = QFont(family);
    m_fontBold.setWeight(QFont::Bold);
    SettingsFile::setRegularFontName(m_fontNormal.family());
    SettingsFile::setLightFontName(m_fontLight.family());
    SettingsFile::setBoldFontName(m_fontBold.family());
}

bool AppDelegate::applicationDidFinishLaunching()
{
    // 1. One instance: a later start brings the running one forward and ends.
    if (!m_instance->listen())
        return false;

    // 2. The interface language, fixed to Simplified Chinese at every start.
    const QStringList languages{QStringLiteral("zh-Hans")};
    Log::write(QStringLiteral("main set lanague to = (\n    \"%1\"\n)").arg(languages.first()));
    UserDefaults::setAppleLanguages(languages);
    ZZLanguage::ZZSetLanguage(languages.first());

    // 3. The tooltip delay is a style hint of DravoniStyle, installed with the
    //    application object.

    // 4. The main window. On macOS closing it leaves the program running
    //    (the Dock brings it back); on Linux nothing would, so closing it
    //    quits, once no task runs (the window asks first while one does).
#ifdef Q_OS_MACOS
    qApp->setQuitOnLastWindowClosed(false);
#else
    qApp->setQuitOnLastWindowClosed(true);
#endif
    if (!m_mainWin) {
        m_mainWin = std::make_unique<MainWindowController>();
        buildMenu();
        m_mainWin->setMainMenu(m_mainMenu.get());
        auto *quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), m_mainWin.get());
        quit->setContext(Qt::ApplicationShortcut);
        connect(quit, &QShortcut::activated, this, &AppDelegate::exitApp);
    }
    m_mainWin->bringForward();
    m_mainWin->contentView()->update();

    // 5. The automatic update check, a job of its own.
    m_updateCheck = std::make_unique<UpdateCheckJob>(UpdateCheckJob::Order::DescriptionFirst);
    m_updateCheck->onFinished([this](const UpdateCheckResult &result, JobOutcome outcome) {
        if (outcome != JobOutcome::Completed || result.found != UpdateCheckResult::Found::Newer)
            return;
        Log::write(QStringLiteral("update check: a newer version is published"));
        Q_EMIT updateAvailable();
    });
    m_updateCheck->start();
    return true;
}

bool AppDelegate::applicationShouldHandleReopen()
{
    // A window asked for is always shown: a second start must never leave
    // the user with a hidden content view.
    if (m_mainWin)
        m_mainWin->bringForward();
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_mainWin) {
        // A window closed before the quit cleaned up as it closed.
        if (m_mainWin->isVisible())
            m_mainWin->removeFolderInWipeVolumes();
        m_mainWin->hide();
    }
}

void AppDelegate::buildMenu()
{
    m_mainMenu = std::make_unique<QMenu>();
    DialogKit::styleMenu(m_mainMenu.get());
    m_mainMenu->addAction(QStringLiteral("关于 Dravoni"), this, &AppDelegate::aboutAction);
    m_mainMenu->addAction(QStringLiteral("检查更新"), this, &AppDelegate::checkUpdateAction);
    m_mainMenu->addSeparator();
    m_mainMenu->addAction(QStringLiteral("用户指南"), this, &AppDelegate::userGuideMenuAction);
    m_mainMenu->addAction(QStringLiteral("技术支持"), this, &AppDelegate::supportCenterAction);
    m_mainMenu->addAction(QStringLiteral("在线帮助"), this, &AppDelegate::onlineHelp);
    m_mainMenu->addAction(QStringLiteral("无法识别磁盘？"), this, &AppDelegate::FixUnrecognizedDriveMenu);
    m_mainMenu->addSeparator();
    // Ctrl+Q itself is the window's shortcut; the menu only shows it.
    m_mainMenu->addAction(QStringLiteral("退出 Dravoni\tCtrl+Q"), this, &AppDelegate::exitApp);
}

void AppDelegate::aboutAction()
{
    AboutViewController::showModal(m_mainWin.get());
}

void AppDelegate::checkUpdateAction()
{
    UpdateViewController::showModal(m_mainWin.get());
}

void AppDelegate::userGuideMenuAction()
{
    LinkOpener::openNamed(m_mainWin.get(), QStringLiteral("UserGuide"));
}

void AppDelegate::supportCenterAction()
{
    LinkOpener::openNamed(m_mainWin.get(), QStringLiteral("SupportTeam"));
}

void AppDelegate::onlineHelp()
{
    LinkOpener::openNamed(m_mainWin.get(), QStringLiteral("OnlineHelp"));
}

QString AppDelegate::faqAddress()
{
    return PublicUtilities::makerPage(QStringLiteral("/support/faq.html"));
}

void AppDelegate::FixUnrecognizedDriveMenu()
{
    LinkOpener::open(m_mainWin.get(), faqAddress());
}

void AppDelegate::exitApp()
{
    // A run in progress is asked about and stopped (and recorded) first; the
    // clean-up runs from aboutToQuit, before the process ends.
    if (!m_mainWin) {
        QCoreApplication::exit(0);
        return;
    }
    m_mainWin->askToStopRunningTasks([] { QCoreApplication::exit(0); });
}
