#include "ui/main/MainWindowController.h"

#include "core/diskwipe/DiskWipeTexts.h"
#include "core/diskwipe/LeftoverFillFolders.h"
#include "core/dispatch/Dispatch.h"
#include "core/dispatch/Timing.h"
#include "core/jobs/ElapsedText.h"
#include "core/jobs/FunctionJob.h"
#include "platform/DesktopNotifier.h"
#include "ui/browser/InternetViewController.h"
#include "ui/fileeraser/FileEraserViewController.h"
#include "ui/main/LazyModule.h"
#include "ui/main/NavigationEntryView.h"
#include "ui/main/ScreenModules.h"
#include "ui/modules/Module.h"
#include "ui/uninstall/UninstallViewController.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/QuestionDialog.h"
#include "ui/widgets/TCImageButton.h"
#include "ui/widgets/TabBarView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <utility>

namespace {
constexpr int kTitleHeight = MainWindowController::kHeight - MainWindowController::kAreaHeight;
constexpr int kFirstEntryY = 112;
constexpr int kEntryGap = 6;
constexpr int kGroupGap = 36;
} // namespace

MainWindowController::MainWindowController(QWidget *parent, Modules modules)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("MainWindowController"));
    setWindowTitle(QStringLiteral("Dravoni"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);
    // Without a compositor the translucent corners would show black: the
    // window's own shape is the rounded frame the content paints.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 8, 8);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));

    buildWindow();
    createModuleControllers(modules);

    // The window itself holds the focus at first, so the focus ring shows
    // only once the user goes somewhere with Tab.
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);

    auto *closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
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
    // The first frame draws with the regular face only (see NavigationEntryView).
    QFont wordmark = Fonts::regular(18);
    wordmark.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
    DialogKit::label(m_contentView, QStringLiteral("Dravoni"), wordmark, QRect(62, 54, 150, 34));
    DialogKit::label(m_contentView, QStringLiteral("版本 %1").arg(QStringLiteral(DRAVONI_VERSION)), Fonts::regular(11),
                     QRect(22, kHeight - 36, 180, 20), 0.35);
    m_moduleTitle = DialogKit::label(m_contentView, QString(), Fonts::regular(16),
                                     QRect(kNavigationWidth + 24, 0, 400, kTitleHeight));

    m_menuButton = new TCImageButton(m_contentView);
    m_menuButton->setImageFromFileNormalName(QStringLiteral("btn_menu_normal"), QStringLiteral("btn_menu_press"),
                                             QStringLiteral("btn_menu_hover"), QString());
    m_menuButton->setGeometry(kWidth - 24 - 20, (kTitleHeight - 24) / 2, 24, 24);
    m_menuButton->setToolTip(QStringLiteral("菜单"));
    m_menuButton->hide();
    connect(m_menuButton, &QPushButton::clicked, this, [this] {
        if (m_mainMenu)
            m_mainMenu->popup(m_menuButton->mapToGlobal(
                QPoint(m_menuButton->width() - m_mainMenu->sizeHint().width(), m_menuButton->height() + 4)));
    });

    // The areas share one clipping frame, so an area sliding past its edge is cut off.
    m_contentArea = new QWidget(m_contentView);
    m_contentArea->setObjectName(QStringLiteral("contentArea"));
    m_contentArea->setGeometry(kNavigationWidth, kTitleHeight, kAreaWidth, kAreaHeight);
}

void MainWindowController::createModuleControllers(Modules modules)
{
    // Every module registers here once, in navigation order: the entries
    // appear as the modules register. The File Eraser is shown at the start;
    // every other screen is made when it is first shown.
    registerModule(new FileEraserViewController(this));
    if (modules == Modules::FileEraserOnly)
        return;

    // A run killed while it filled a volume left its fill folder there; the
    // space is the user's again from the first start on, looked for on a
    // worker while the window opens (a running wipe's folder is left to it).
    // No wipe runs before the screen exists, so until then nothing else needs
    // removing at the end.
    auto *cleanUp = new FunctionJob<QList<QByteArray>>(
        [](const CancelToken &) { return diskwipe::LeftoverFillFolders::endAppRemoveFolder(); }, this);
    cleanUp->start();
    registerLazy(
        WipeModule::entries(),
        [](QWidget *parent) {
            auto *screen = new WipeDiskViewController(parent);
            return LazyModule::Made{nullptr, std::make_unique<WipeDiskModule>(screen)};
        },
        [] { diskwipe::LeftoverFillFolders::endAppRemoveFolder(); });
    registerLazy(DiskToolsModule::entries(), [](QWidget *parent) {
        return LazyModule::Made{nullptr, std::make_unique<DiskToolsModule>(new RepairDiskViewController(parent))};
    });
    registerLazy(UninstallViewController::entries(), [](QWidget *parent) {
        return LazyModule::Made{new UninstallViewController(parent), nullptr};
    });
    registerLazy(InternetViewController::entries(), [](QWidget *parent) {
        return LazyModule::Made{new InternetViewController(parent), nullptr};
    });
}

void MainWindowController::registerLazy(QList<Module::Entry> entries, std::function<LazyModule::Made(QWidget *)> make,
                                        std::function<void()> unmadeClosing)
{
    m_adapters.push_back(std::make_unique<LazyModule>(std::move(entries), std::move(make), std::move(unmadeClosing)));
    registerModule(m_adapters.back().get());
}

void MainWindowController::registerModule(Module *module)
{
    if (!module || !module->moduleView())
        return;
    auto *area = new QWidget(m_contentArea);
    area->setObjectName(QStringLiteral("moduleArea%1").arg(m_areas.size()));
    area->setGeometry(0, 0, kAreaWidth, kAreaHeight);
    area->setVisible(m_areas.isEmpty());
    m_areas.append(area);

    QWidget *view = module->moduleView();
    view->setParent(area);
    view->setGeometry(0, 0, kAreaWidth, kAreaHeight);
    view->show();

    const QList<Module::Entry> entries = module->navigationEntries();
    m_modules.append({module, area, int(m_entries.size()), int(entries.size())});
    for (const Module::Entry &e : entries) {
        const int index = int(m_entries.size());
        auto *entry = new NavigationEntryView(e.title, e.icon, e.icon + QStringLiteral("_sel"), index, m_contentView);
        entry->setDelegate(this);
        entry->setIsClick(index == m_indexSelectView);
        entry->show();
        m_entries.append(entry);
        m_groupStarts.append(e.startsGroup);
        m_entryIcons.append(e.icon);
    }
    layoutNavigation();
    if (!m_entries.isEmpty())
        m_moduleTitle->setText(m_entries.value(m_indexSelectView, m_entries.first())->title());
    module->attachToHost(this);
}

QList<Module *> MainWindowController::modules() const
{
    QList<Module *> list;
    for (const Registered &r : m_modules)
        list.append(r.module);
    return list;
}

void MainWindowController::layoutNavigation()
{
    int y = kFirstEntryY;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (i > 0 && m_groupStarts.at(i))
            y += kGroupGap;
        m_entries[i]->move((kNavigationWidth - NavigationEntryView::kWidth) / 2 + 1, y);
        y += NavigationEntryView::kHeight + kEntryGap;
    }
}

void MainWindowController::setMainMenu(QMenu *menu)
{
    m_mainMenu = menu;
    m_menuButton->setVisible(menu != nullptr);
}

int MainWindowController::areaForEntry(int index) const
{
    for (int i = 0; i < m_modules.size(); ++i) {
        const Registered &r = m_modules.at(i);
        if (index >= r.firstEntry && index < r.firstEntry + r.entryCount)
            return i;
    }
    return -1;
}

Module *MainWindowController::moduleForEntry(int index) const
{
    const int area = areaForEntry(index);
    return area >= 0 ? m_modules.at(area).module : nullptr;
}

void MainWindowController::mouseClickAction(int index)
{
    if (index == m_indexSelectView || index < 0 || index >= m_entries.size())
        return;
    const int fromArea = areaForEntry(m_indexSelectView);
    const int toArea = areaForEntry(index);
    const bool sameModule = fromArea == toArea;
    // Whatever the entries show, a module in the middle of a run keeps the screen.
    if (!sameModule && fromArea >= 0 && !m_modules.at(fromArea).module->mayLeave())
        return;
    for (NavigationEntryView *entry : std::as_const(m_entries))
        entry->setIsClick(entry->butTag() == index);
    m_moduleTitle->setText(m_entries.at(index)->title());

    const Registered &target = m_modules.at(toArea);
    target.module->moduleShown(index - target.firstEntry, sameModule);
    if (!sameModule)
        slideAreas(fromArea, toArea);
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
    // Every run locks the navigation as it starts: the last lock dates the
    // run that ends next.
    if (!enabled)
        m_runClock.start();
    for (NavigationEntryView *entry : std::as_const(m_entries))
        entry->setIsEnd(enabled);
}

void MainWindowController::runEnded(const QString &what, const QString &outcome)
{
    const qint64 seconds = m_runClock.isValid() ? m_runClock.elapsed() / 1000 : 0;
    m_runClock.invalidate();
    if (isActiveWindow() && !isMinimized())
        return;
    platform::DesktopNotifier::notify(what, QStringLiteral("%1\n用时 %2").arg(outcome, ElapsedText::of(seconds)));
}

bool MainWindowController::showEntry(const QString &icon)
{
    const int index = int(m_entryIcons.indexOf(icon));
    if (index < 0)
        return false;
    mouseClickAction(index);
    return m_indexSelectView == index;
}

void MainWindowController::removeFolderInWipeVolumes()
{
    for (const Registered &r : std::as_const(m_modules))
        r.module->windowClosing();
}

bool MainWindowController::hasRunningTask() const
{
    return std::any_of(m_modules.cbegin(), m_modules.cend(),
                       [](const Registered &r) { return r.module->hasRunningTask(); });
}

void MainWindowController::askToStopRunningTasks(std::function<void()> proceed)
{
    if (!hasRunningTask()) {
        proceed();
        return;
    }
    // A request while the runs are already stopping was answered: it goes on
    // with the first one. One while the question stands (Ctrl+Q twice) is
    // the same question.
    if (!m_afterStop.isEmpty()) {
        m_afterStop.append(std::move(proceed));
        return;
    }
    if (m_asking)
        return;
    m_asking = true;
    bringForward();
    const bool quit = QuestionDialog::ask(this, QStringLiteral("擦除正在进行，现在退出会留下未擦除完的文件。"),
                                          QStringLiteral("选择“退出”会先停止擦除并记录结果。"),
                                          QStringLiteral("继续擦除"), QStringLiteral("退出"));
    m_asking = false;
    if (!quit || !hasRunningTask()) {
        // The run may have ended while the question stood: nothing to stop.
        if (quit)
            proceed();
        return;
    }
    m_afterStop.append(std::move(proceed));
    // Each running module calls back once its end is recorded; the last one
    // lets every waiting request go on.
    QList<Module *> running;
    for (const Registered &r : std::as_const(m_modules)) {
        if (r.module->hasRunningTask())
            running.append(r.module);
    }
    auto pending = std::make_shared<int>(int(running.size()));
    QPointer<MainWindowController> self(this);
    for (Module *m : std::as_const(running)) {
        m->stopRunningTask([pending, self] {
            if (--*pending != 0 || !self)
                return;
            const QList<std::function<void()>> waiting = std::exchange(self->m_afterStop, {});
            for (const std::function<void()> &f : waiting)
                f();
        });
    }
}

void MainWindowController::closeWindowAction()
{
    // While a task runs, the close still has to be asked for (closeEvent):
    // nothing may be cleaned up under a running wipe.
    if (hasRunningTask())
        return;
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
    // A hidden window would leave the run going with no way back to it but
    // another start: ask first, and close only once the run has ended.
    if (!m_closeConfirmed && hasRunningTask()) {
        event->ignore();
        QPointer<MainWindowController> self(this);
        dispatch::onMain([self] {
            if (!self)
                return;
            self->askToStopRunningTasks([self] {
                if (!self)
                    return;
                self->m_closeConfirmed = true;
                self->close();
            });
        });
        return;
    }
    m_closeConfirmed = false;
    // A close from the desktop (not our strip) cleans up just the same.
    if (!m_closeCleanupDone)
        removeFolderInWipeVolumes();
    m_closeCleanupDone = false;
    QWidget::closeEvent(event);
}

void MainWindowController::setProgramIcon()
{
    // Drawn from our SVG at the sizes task lists and switchers ask for, so
    // that no image plugin is loaded for it.
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64})
        icon.addPixmap(Images::pixmap(QStringLiteral("app_icon"), QSize(side, side), 1.0));
    setWindowIcon(icon);
}

void MainWindowController::paintFrame(QWidget *view)
{
    // The navigation column on the track colour, the rest on the window's,
    // in rounded corners. Only the corners need smoothing: the plain
    // rectangles are filled as such, where a rounded path the size of the
    // window would be rasterized with smoothing edge to edge.
    constexpr int r = 8;
    const int w = view->width();
    const int h = view->height();
    QPainter p(view);
    p.fillRect(QRect(r, 0, kNavigationWidth - r, h), Theme::track());
    p.fillRect(QRect(0, r, r, h - 2 * r), Theme::track());
    p.fillRect(QRect(kNavigationWidth, 0, w - kNavigationWidth - r, h), Theme::window());
    p.fillRect(QRect(w - r, r, r, h - 2 * r), Theme::window());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const auto corner = [&p](const QRect &square, const QPointF &centre, const QColor &colour) {
        p.save();
        p.setClipRect(square);
        p.setBrush(colour);
        p.drawEllipse(centre, r, r);
        p.restore();
    };
    corner(QRect(0, 0, r, r), QPointF(r, r), Theme::track());
    corner(QRect(0, h - r, r, r), QPointF(r, h - r), Theme::track());
    corner(QRect(w - r, 0, r, r), QPointF(w - r, r), Theme::window());
    corner(QRect(w - r, h - r, r, r), QPointF(w - r, h - r), Theme::window());
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_contentView)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::Paint) {
        paintFrame(m_contentView);
        // The icon is for the desktop's task list and switcher, not for the
        // first frame: it is drawn once the window has been seen.
        if (!m_iconRequested) {
            m_iconRequested = true;
            QMetaObject::invokeMethod(this, &MainWindowController::setProgramIcon, Qt::QueuedConnection);
        }
        return true;
    }
    // The window has no frame: dragging its background moves it. The move
    // starts only once the pointer has travelled the platform's drag
    // distance, so a click on the background is only a click.
    if (event->type() == QEvent::MouseButtonPress) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton) {
            m_pressed = true;
            m_pressPos = me->globalPosition().toPoint();
        }
        return true;
    }
    if (event->type() == QEvent::MouseMove && m_pressed) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (!(me->buttons() & Qt::LeftButton)) {
            m_pressed = false;
        } else if ((me->globalPosition().toPoint() - m_pressPos).manhattanLength()
                   >= QApplication::startDragDistance()) {
            m_pressed = false;
            Q_EMIT backgroundMoveStarted();
            if (windowHandle())
                windowHandle()->startSystemMove();
        }
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        m_pressed = false;
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
