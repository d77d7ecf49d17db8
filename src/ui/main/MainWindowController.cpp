#include "ui/main/MainWindowController.h"

#include "core/dispatch/Timing.h"
#include "ui/fileeraser/FileEraserViewController.h"
#include "ui/main/CustemTypeButtonView.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TCImageButton.h"
#include "ui/widgets/TabBarView.h"
#include "ui/widgets/VolumeModule.h"
#include "ui/widgets/WipeModule.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWindow>

namespace {
constexpr int kTitleHeight = MainWindowController::kHeight - MainWindowController::kAreaHeight;

struct EntrySpec {
    const char *title;
    const char *icon;
};

// Navigation order; entries 0–2 and 3–5 are the two groups of the column.
const EntrySpec kEntrySpecs[MainWindowController::kEntryCount] = {
    {"文件擦除", "ic_file"},      {"磁盘擦除", "ic_wipe_hdd"}, {"剩余空间擦除", "ic_wipe_free"},
    {"磁盘工具", "ic_repair"},    {"软件卸载", "ic_uninstall"}, {"浏览器清理", "ic_internet"},
};
} // namespace

MainWindowController::MainWindowController(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("MainWindowController"));
    setWindowTitle(QStringLiteral("Dravoni"));
    setWindowIcon(QIcon(Images::resourcePath(QStringLiteral("app_icon"))));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);

    buildWindow();
    createModuleControllers();
    buildNavigation();
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::buildWindow()
{
    m_contentView = new QWidget(this);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    m_contentView->setGeometry(0, 0, kWidth, kHeight);
    m_contentView->installEventFilter(this);

    m_tabBar = new TabBarView(m_contentView);
    m_tabBar->move(20, 22);
    m_tabBar->setDelegate(this);
    m_tabBar->setContentView(m_contentView);
    m_tabBar->setMinAction(true);

    auto *logo = new QLabel(m_contentView);
    logo->setPixmap(Images::pixmap(QStringLiteral("app_icon"), QSize(30, 30), devicePixelRatioF()));
    logo->setGeometry(22, 56, 30, 30);
    auto *name = new QLabel(QStringLiteral("Dravoni"), m_contentView);
    name->setFont(Fonts::bold(17));
    name->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    name->setGeometry(62, 54, 150, 34);

    auto *version = new QLabel(QStringLiteral("版本 %1").arg(QStringLiteral(DRAVONI_VERSION)), m_contentView);
    version->setFont(Fonts::light(11));
    version->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.35); background: transparent;"));
    version->setGeometry(22, kHeight - 36, 180, 20);

    m_moduleTitle = new QLabel(m_contentView);
    m_moduleTitle->setFont(Fonts::regular(16));
    m_moduleTitle->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_moduleTitle->setGeometry(kNavigationWidth + 24, 0, 400, kTitleHeight);

    m_menuButton = new TCImageButton(m_contentView);
    m_menuButton->setImageFromFileNormalName(QStringLiteral("btn_menu_normal"), QStringLiteral("btn_menu_press"),
                                             QStringLiteral("btn_menu_hover"), QString());
    m_menuButton->setGeometry(kWidth - 24 - 20, (kTitleHeight - 24) / 2, 24, 24);
    m_menuButton->setToolTip(QStringLiteral("菜单"));
    m_menuButton->hide();
    connect(m_menuButton, &QPushButton::clicked, this, [this] {
        if (m_mainMenu)
            m_mainMenu->popup(m_menuButton->mapToGlobal(QPoint(m_menuButton->width() - m_mainMenu->sizeHint().width(),
                                                                 m_menuButton->height() + 4)));
    });

    // The areas share one clipping frame, so an area sliding past its edge is cut off.
    m_contentArea = new QWidget(m_contentView);
    m_contentArea->setObjectName(QStringLiteral("contentArea"));
    m_contentArea->setGeometry(kNavigationWidth, kTitleHeight, kAreaWidth, kAreaHeight);
    static const char *const areaNames[kAreaCount] = {"FileEraserBaseView", "wipeHddBaseView", "diskReparBaseView",
                                                      "uninstallBaseView", "interBaseView"};
    for (int i = 0; i < kAreaCount; ++i) {
        auto *area = new QWidget(m_contentArea);
        area->setObjectName(QLatin1String(areaNames[i]));
        area->setGeometry(0, 0, kAreaWidth, kAreaHeight);
        area->setVisible(i == 0);
        m_areas.append(area);
    }
}

void MainWindowController::createModuleControllers()
{
    // Every module controller is made here once, in this order, and installs
    // its view with setModuleView (its area below): File Eraser (0), Wipe Disk
    // (1, setWipeDiskModule), App uninstaller (3), Browser cleaner (4), and
    // Disk tools (2, setRepairDiskModule, which starts its first scan).
    setModuleView(0, new FileEraserViewController(this));
}

void MainWindowController::buildNavigation()
{
    int y = 112;
    for (int i = 0; i < kEntryCount; ++i) {
        if (i == 3)
            y += 36; // the gap between the two groups
        const QString icon = QLatin1String(kEntrySpecs[i].icon);
        auto *entry = new CustemTypeButtonView(QString::fromUtf8(kEntrySpecs[i].title), icon,
                                               icon + QStringLiteral("_sel"), i, m_contentView);
        entry->move((kNavigationWidth - CustemTypeButtonView::kWidth) / 2 + 1, y);
        entry->setDelegate(this);
        entry->setIsClick(i == 0);
        m_entries.append(entry);
        y += CustemTypeButtonView::kHeight + 6;
    }
    m_moduleTitle->setText(m_entries.first()->title());
}

void MainWindowController::setModuleView(int area, QWidget *view)
{
    QWidget *host = m_areas.value(area);
    if (!host || !view)
        return;
    view->setParent(host);
    view->setGeometry(0, 0, kAreaWidth, kAreaHeight);
    view->show();
}

void MainWindowController::setMainMenu(QMenu *menu)
{
    m_mainMenu = menu;
    m_menuButton->setVisible(menu != nullptr);
}

void MainWindowController::setRepairDiskModule(VolumeModule *module)
{
    m_repairDiskVC = module;
    if (m_repairDiskVC)
        m_repairDiskVC->getallVolumes();
}

int MainWindowController::areaForEntry(int index)
{
    if (index <= 0)
        return 0;
    if (index <= 2)
        return 1;
    return index - 1;
}

void MainWindowController::mouseClickAction(int index)
{
    if (index == m_indexSelectView || index < 0 || index >= kEntryCount)
        return;
    for (CustemTypeButtonView *entry : std::as_const(m_entries))
        entry->setIsClick(entry->butTag() == index);
    m_moduleTitle->setText(m_entries.at(index)->title());

    const bool toWipe = index == 1 || index == 2;
    const bool fromWipe = m_indexSelectView == 1 || m_indexSelectView == 2;
    if (toWipe) {
        if (!fromWipe && m_wipeDiskVC)
            m_wipeDiskVC->getallVolumes();
        if (m_wipeDiskVC)
            m_wipeDiskVC->changeFormatOrFreeSpaceView(index);
        if (fromWipe) {
            // Both wipe entries share one area: only the page changed.
            m_indexSelectView = index;
            return;
        }
    } else if (index == 3 && m_repairDiskVC) {
        m_repairDiskVC->getallVolumes();
    }

    slideAreas(areaForEntry(m_indexSelectView), areaForEntry(index));
    m_indexSelectView = index;
}

bool MainWindowController::isSliding() const
{
    return m_slide != nullptr;
}

void MainWindowController::slideAreas(int fromArea, int toArea)
{
    // A click during a slide first puts the running one at its end.
    finishSlide();
    QWidget *from = m_areas.value(fromArea);
    QWidget *to = m_areas.value(toArea);
    if (!from || !to || from == to)
        return;

    to->move(0, -kAreaHeight);
    to->show();
    to->raise();
    m_slideTarget = toArea;
    m_slide = new QParallelAnimationGroup(this);
    const struct {
        QWidget *w;
        int endY;
    } moves[] = {{from, kAreaHeight}, {to, 0}};
    for (const auto &m : moves) {
        auto *anim = new QPropertyAnimation(m.w, "pos", m_slide);
        anim->setDuration(Timing::ms(kSlideMs));
        anim->setEasingCurve(QEasingCurve::InQuad);
        anim->setStartValue(m.w->pos());
        anim->setEndValue(QPoint(0, m.endY));
        m_slide->addAnimation(anim);
    }
    connect(m_slide, &QAbstractAnimation::finished, this, &MainWindowController::finishSlide);
    Q_EMIT slideStarted(fromArea, toArea);
    m_slide->start();
}

void MainWindowController::finishSlide()
{
    if (!m_slide)
        return;
    QParallelAnimationGroup *slide = m_slide;
    m_slide = nullptr;
    slide->disconnect(this);
    slide->stop();
    slide->deleteLater();
    for (int i = 0; i < m_areas.size(); ++i) {
        m_areas[i]->move(0, 0);
        m_areas[i]->setVisible(i == m_slideTarget);
    }
    Q_EMIT slideFinished(m_slideTarget);
}

void MainWindowController::canChangeType(bool enabled)
{
    for (CustemTypeButtonView *entry : std::as_const(m_entries))
        entry->setIsEnd(enabled);
}

void MainWindowController::removeFolderInWipeVolumes()
{
    if (m_wipeDiskVC)
        m_wipeDiskVC->endAppRemoveFolder();
}

void MainWindowController::closeWindowAction()
{
    removeFolderInWipeVolumes();
    m_closeCleanupDone = true;
}

void MainWindowController::bringForward()
{
    // A window the user can already see keeps the place they gave it.
    const bool away = !isVisible() || isMinimized() || !m_contentView->isVisible();
    m_contentView->show();
    if (away) {
        if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    showNormal();
    raise();
    activateWindow();
}

void MainWindowController::changeEvent(QEvent *event)
{
    // Minimising hid the content first; a restored window shows it again.
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        m_contentView->show();
    QWidget::changeEvent(event);
}

void MainWindowController::closeEvent(QCloseEvent *event)
{
    // A close from the desktop (not our strip) cleans up just the same.
    if (!m_closeCleanupDone)
        removeFolderInWipeVolumes();
    m_closeCleanupDone = false;
    QWidget::closeEvent(event);
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_contentView)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Paint) {
        QPainter p(m_contentView);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(m_contentView->rect()), 8, 8);
        p.fillPath(frame, Theme::window());
        p.setClipPath(frame);
        p.fillRect(QRect(0, 0, kNavigationWidth, kHeight), Theme::track());
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        // The window has no frame: dragging its background moves it.
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton && windowHandle())
            windowHandle()->startSystemMove();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
