/*
 * Runs the browser cleaning module as four pages, start, loading, result and end, stacked in one
 * widget. Each button starts a step of m_workflow, whose finished signal brings the next page:
 * scanning fills the two tables, and cleaning fills the end page. If browsers are running, a close
 * step comes first, and m_afterClose remembers whether a scan or a cleaning follows it. The tables
 * are redrawn from the workflow's tree, which holds the ticks, and most handlers do nothing while
 * a step runs.
 */
#include "ui/browser/InternetViewController.h"

#include "core/browser/BrowserTexts.h"
#include "ui/modules/ModuleHost.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/QuestionDialog.h"
#include "ui/widgets/Slide.h"
#include "ui/widgets/TCImageButton.h"
#include "ui/widgets/TextImageButton.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>

#include <utility>

namespace {

// Pages are laid out by absolute coordinates within this area; changing its size means moving
// their contents too.
constexpr int kAreaWidth = 730;
constexpr int kAreaHeight = 580;
// Both tables share the first two columns; the size column exists in the category table alone.
constexpr int kSelectColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kSizeColumn = 2;

// Returned without a click handler: the result page and the end page each connect it to their own
// way back.
TCImageButton *backButton(QWidget *parent)
{
    auto *b = new TCImageButton(parent);
    b->setImageFromFileNormalName(QStringLiteral("btn_back_normal"), QStringLiteral("btn_back_press"),
                                  QStringLiteral("btn_back_hover"), QStringLiteral("btn_back_normal"));
    b->setGeometry(20, 16, 28, 28);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(QStringLiteral("返回"));
    return b;
}

// Rows drawn as one rounded card across their cells, the highlighted row in
// the accent colour; the table's own selection colour is not used.
class RoundRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Each cell draws the whole row's card but shows just its own slice, so the slices join into
    // one shape. With a viewport 230 wide and a 48-pixel row at y 48, the card runs from x 2 to
    // 228 and from y 50 to 94.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        // Asks about the row, not the cell, so that all slices of a card get the same colour.
        const bool highlighted = view && view->selectionModel() && view->selectionModel()->isRowSelected(index.row());
        const int width = view ? view->viewport()->width() : option.rect.width();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Without the clip, each cell's card would cover the texts already painted in its
        // neighbours.
        painter->setClipRect(option.rect);
        const QRectF row(2, option.rect.y() + 2, width - 4, option.rect.height() - 4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(highlighted ? QColor(18, 115, 239, 110) : Theme::card());
        painter->drawRoundedRect(row, 8, 8);
        painter->restore();

        // The base class paints from a copy with selection, focus and hover removed, or it would
        // draw its own highlight over the card.
        QStyleOptionViewItem plain(option);
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
        plain.palette.setColor(QPalette::Text, Theme::text());
        // The size texts keep clear of the card's rounded right end.
        if (index.column() == index.model()->columnCount() - 1 && index.column() > kNameColumn)
            plain.rect.adjust(0, 0, -12, 0);
        QStyledItemDelegate::paint(painter, plain, index);
    }
};

// The loading view's turning arc.
class Spinner : public QWidget
{
public:
    explicit Spinner(QWidget *parent) : QWidget(parent)
    {
        // A step of 12 degrees every 30 ms makes a full turn in 30 ticks, or 900 ms.
        m_timer.setInterval(30);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }
    void setRunning(bool running) { running ? m_timer.start() : m_timer.stop(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 6-pixel pen reaches 3 pixels beyond the ellipse, so the inset of 5 keeps the ring
        // inside the widget.
        const QRectF r = QRectF(rect()).adjusted(5, 5, -5, -5);
        p.setPen(QPen(Theme::track(), 6));
        p.drawEllipse(r);
        p.setPen(QPen(Theme::accent(), 6, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Negating the
        // angle makes the arc turn clockwise: at m_angle 90 it starts at -1440, the six o'clock
        // point, and spans 100 degrees.
        p.drawArc(r, -m_angle * 16, 100 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 90;
};

// Makes an empty, read-only table whose rows are picked whole and one at a time. The caller
// connects its clicks and sets the widths of the further columns; the last column stretches over
// what is left.
QTableWidget *makeTable(QWidget *parent, int columns, int rowHeight, const QRect &frame)
{
    auto *t = new QTableWidget(0, columns, parent);
    t->setGeometry(frame);
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(rowHeight);
    t->setShowGrid(false);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    // Without keyboard focus the arrow keys cannot move the highlight away from the browser whose
    // categories are listed.
    t->setFocusPolicy(Qt::NoFocus);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setItemDelegate(new RoundRowDelegate(t));
    t->setFont(Fonts::regular(13));
    t->setStyleSheet(QStringLiteral("QTableWidget { background: rgb(32,32,39); color: white; border: none;"
                                    " border-radius: 8px; padding: 4px; selection-background-color: transparent;"
                                    " selection-color: white; }"));
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setColumnWidth(kSelectColumn, 36);
    return t;
}

// Takes an absolute path as an image file and other non-empty names as a theme icon, with the
// bundled browser picture as the fallback.
QIcon browserIcon(const QString &iconName)
{
    QIcon icon;
    if (QFileInfo(iconName).isAbsolute())
        icon = QIcon(iconName);
    else if (!iconName.isEmpty())
        icon = QIcon::fromTheme(iconName);
    // An icon made from a path is not null even if the file cannot be loaded, so a pixmap is asked
    // for as well.
    if (icon.isNull() || icon.pixmap(32, 32).isNull())
        icon = QIcon(Images::pixmap(QStringLiteral("ic_browser"), QSize(32, 32), 2.0));
    return icon;
}

// Not user-checkable: the ticks are pictures set by reloadLists, and clicks on them are handled by
// the tables' cellClicked.
QTableWidgetItem *item(const QString &text = QString())
{
    auto *i = new QTableWidgetItem(text);
    i->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return i;
}

// Names each browser once, in the order first met: entries A, B, A give A, B.
QStringList runningNames(const QList<RunningBrowsers::Running> &running)
{
    QStringList names;
    for (const RunningBrowsers::Running &r : running) {
        if (!names.contains(r.name))
            names << r.name;
    }
    return names;
}

// One line of the end page for a category that was not cleared.
QString leftLine(const BrowserCleaner::CategoryResult &r)
{
    const QString what = BrowserTexts::displayName(r.browser) + QStringLiteral(" · ") + BrowserTexts::label(r.category);
    // A cancelled category has a fixed text; the other outcomes are worded from what was left and
    // the reason recorded.
    switch (r.outcome) {
    case BrowserCleaner::Outcome::Cancelled: return what + QStringLiteral("：已取消，未清理");
    default: return what + QStringLiteral("：") + BrowserTexts::leftText(r.after, r.reason);
    }
}

} // namespace

// Uses default-constructed dependencies; the other constructor lets a caller supply its own.
InternetViewController::InternetViewController(QWidget *parent)
    : InternetViewController(BrowserCleanerWorkflow::Dependencies{}, parent)
{
}

InternetViewController::InternetViewController(BrowserCleanerWorkflow::Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_workflow(new BrowserCleanerWorkflow(std::move(dependencies), this))
{
    setObjectName(QStringLiteral("InternetViewController"));
    resize(kAreaWidth, kAreaHeight);
    buildStartPage();
    buildResultPage();
    buildEndPage();
    buildLoadingPage();

    m_noticeLabel = DialogKit::label(this, QString(), Fonts::light(12), QRect(20, 548, 690, 24));
    m_noticeLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::failure().name()));
    m_noticeLabel->setAlignment(Qt::AlignCenter);
    m_noticeLabel->hide();

    // Connected after the pages are built, because these handlers write into their labels and
    // tables.
    connect(m_workflow, &BrowserCleanerWorkflow::progress, this,
            [this](const JobProgress &p) { m_loadingDetail->setText(p.text); });
    connect(m_workflow, &BrowserCleanerWorkflow::scanFinished, this, &InternetViewController::scanFinished);
    connect(m_workflow, &BrowserCleanerWorkflow::closeFinished, this, &InternetViewController::closeFinished);
    connect(m_workflow, &BrowserCleanerWorkflow::cleanFinished, this, &InternetViewController::cleanFinished);
}

// The workflow goes with its parent: a running step is cancelled and its worker waited for.
InternetViewController::~InternetViewController() = default;

QList<Module::Entry> InternetViewController::entries()
{
    return {{QStringLiteral("浏览器清理"), QStringLiteral("ic_internet")}};
}

void InternetViewController::moduleShown(int, bool)
{
    // Nothing is scanned behind the user's back: the lists stay as they were
    // until "扫描" is pressed again.
}

// A running scan gives false here, although stopRunningTask cancels a scan too.
bool InternetViewController::hasRunningTask() const
{
    const auto step = m_workflow->runningStep();
    return step == BrowserCleanerWorkflow::Step::Clean || step == BrowserCleanerWorkflow::Step::Close;
}

// Calls whenStopped at once if nothing runs. Otherwise the callback waits in m_whenStopped until
// the step's finished handler calls stepEnded, so it may come well after this method returns.
void InternetViewController::stopRunningTask(std::function<void()> whenStopped)
{
    if (!m_workflow->isRunning()) {
        if (whenStopped)
            whenStopped();
        return;
    }
    // Queued before the cancel, so the callback is in place however soon the step ends. Several
    // callers may wait together.
    m_whenStopped.append(std::move(whenStopped));
    m_workflow->cancel();
}

void InternetViewController::stepEnded()
{
    // The list is emptied before the calls, so a callback that calls stopRunningTask again adds to
    // a fresh list and not to the one being walked.
    const auto waiting = std::exchange(m_whenStopped, {});
    for (const auto &f : waiting)
        if (f)
            f();
}

void InternetViewController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::window());
}

QString InternetViewController::checkBoxImage(Tick tick)
{
    switch (tick) {
    case Tick::Ticked: return QStringLiteral("checkbox_yes");
    case Tick::Partly: return QStringLiteral("checkbox_election");
    case Tick::Unticked: break;
    }
    return QStringLiteral("checkbox_no");
}

// The one page not hidden when built, so it is what the user sees first. Its picture is centred by
// (730 - 160) / 2 = 285.
void InternetViewController::buildStartPage()
{
    m_startPage = DialogKit::modulePage(this);
    auto *art = new QLabel(m_startPage);
    art->setPixmap(Images::pixmap(QStringLiteral("ic_browser_scan"), QSize(160, 130), devicePixelRatioF()));
    art->setGeometry(285, 118, 160, 130);
    auto *title = DialogKit::label(m_startPage, QStringLiteral("清理浏览器中的隐私痕迹"), Fonts::regular(18),
                                   QRect(0, 268, kAreaWidth, 30));
    title->setAlignment(Qt::AlignCenter);
    auto *sub = DialogKit::label(m_startPage,
                                 QStringLiteral("浏览记录、缓存、Cookies、下载记录和登录数据，清理后无法恢复"),
                                 Fonts::light(13), QRect(0, 302, kAreaWidth, 22), 0.6);
    sub->setAlignment(Qt::AlignCenter);
    m_scanButton = DialogKit::primaryButton(m_startPage, QStringLiteral("扫描"), QRect(295, 352, 140, 40), 16);
    m_scanButton->setObjectName(QStringLiteral("scanButton"));
    connect(m_scanButton, &QAbstractButton::clicked, this, &InternetViewController::checkOpenBrower);
}

void InternetViewController::buildLoadingPage()
{
    m_loadingPage = DialogKit::modulePage(this);
    m_loadingPage->hide();
    auto *spinner = new Spinner(m_loadingPage);
    // showLoading and the finished handlers look the spinner up by this name and cast the result
    // without a null check, so the name must stay the same in all of them.
    spinner->setObjectName(QStringLiteral("spinner"));
    spinner->setGeometry(333, 180, 64, 64);
    m_loadingLabel = DialogKit::label(m_loadingPage, QString(), Fonts::regular(16), QRect(0, 268, kAreaWidth, 28));
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    m_loadingDetail = DialogKit::label(m_loadingPage, QString(), Fonts::light(12), QRect(0, 300, kAreaWidth, 22), 0.6);
    m_loadingDetail->setAlignment(Qt::AlignCenter);
    m_cancelButton = DialogKit::secondaryButton(m_loadingPage, QStringLiteral("取消"), QRect(309, 360, 112, 36));
    connect(m_cancelButton, &QAbstractButton::clicked, this, &InternetViewController::cancelButtonAction);
}

void InternetViewController::buildResultPage()
{
    m_resultPage = DialogKit::modulePage(this);
    // Parked at the waiting position and hidden until scanFinished slides it in.
    m_resultPage->move(Slide::kWaitingX, 0);
    m_resultPage->hide();
    connect(backButton(m_resultPage), &QAbstractButton::clicked, this, &InternetViewController::backHomeButtonAction);
    DialogKit::label(m_resultPage, QStringLiteral("扫描结果"), Fonts::regular(16), QRect(60, 16, 300, 28));

    m_browserTable = makeTable(m_resultPage, 2, 48, QRect(20, 60, 240, 440));
    m_browserTable->setObjectName(QStringLiteral("browserTable"));
    m_browserTable->setIconSize(QSize(32, 32));
    m_browserTable->setColumnWidth(kNameColumn, 190);
    // A click on the tick changes what is cleaned; a click elsewhere in the row changes which
    // browser's categories are listed.
    connect(m_browserTable, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == kSelectColumn)
            toggleBrowser(row);
        else
            selectBrowserRow(row);
    });

    m_nameLabel = DialogKit::label(m_resultPage, QString(), Fonts::regular(15), QRect(284, 60, 426, 28));
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_categoryTable = makeTable(m_resultPage, 3, 40, QRect(280, 96, 430, 404));
    m_categoryTable->setObjectName(QStringLiteral("categoryTable"));
    m_categoryTable->setIconSize(QSize(16, 16));
    // The size column also says why something could not be read or cleaned
    // ("仍有残留（符号链接，未跟随）"), which needs more room than a size.
    m_categoryTable->setColumnWidth(kNameColumn, 170);
    m_categoryTable->setColumnWidth(kSizeColumn, 200);
    m_categoryTable->setWordWrap(false);
    // Clicks outside the tick column have no action of their own here, as a category has no
    // further detail to show.
    connect(m_categoryTable, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == kSelectColumn)
            toggleCategory(row);
    });

    m_cleanButton = DialogKit::primaryButton(m_resultPage, QStringLiteral("清理"), QRect(560, 512, 150, 36), 16);
    m_cleanButton->setObjectName(QStringLiteral("cleanButton"));
    connect(m_cleanButton, &QAbstractButton::clicked, this, &InternetViewController::cleanButtonAction);
}

// Built with empty texts and no icon; cleanFinished fills them from the report before the page
// slides in. Both the back button and the confirm button lead to the start page.
void InternetViewController::buildEndPage()
{
    m_endPage = DialogKit::modulePage(this);
    m_endPage->move(Slide::kWaitingX, 0);
    m_endPage->hide();
    connect(backButton(m_endPage), &QAbstractButton::clicked, this,
            &InternetViewController::cleanEndBackHomeButtonAction);
    m_endIcon = new QLabel(m_endPage);
    m_endIcon->setGeometry(325, 80, 80, 80);
    m_endTitle = DialogKit::label(m_endPage, QString(), Fonts::regular(20), QRect(0, 176, kAreaWidth, 32));
    m_endTitle->setObjectName(QStringLiteral("endTitle"));
    m_endTitle->setAlignment(Qt::AlignCenter);
    m_endDetail = DialogKit::label(m_endPage, QString(), Fonts::light(13), QRect(115, 220, 500, 230), 0.8, true);
    m_endDetail->setObjectName(QStringLiteral("endDetail"));
    m_endDetail->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto *ok = DialogKit::primaryButton(m_endPage, QStringLiteral("好"), QRect(373, 470, 112, 36), 16);
    connect(ok, &QAbstractButton::clicked, this, &InternetViewController::cleanEndBackHomeButtonAction);
    // A browser rewrites its databases as it runs: copies of what was just
    // deleted may lie in the free blocks of the home's volume since long
    // before this cleaning. Only overwriting the free space reaches them.
    m_wipeFreeButton = DialogKit::secondaryButton(m_endPage, QStringLiteral("擦除剩余空间"), QRect(245, 470, 112, 36),
                                                  14);
    m_wipeFreeButton->setObjectName(QStringLiteral("wipeFreeButton"));
    connect(m_wipeFreeButton, &QAbstractButton::clicked, this, &InternetViewController::wipeFreeSpaceAction);
}

// Covers the current page with the loading page while a step runs. Steps that must not be
// interrupted from here pass cancellable as false, which hides the button.
void InternetViewController::showLoading(const QString &text, bool cancellable)
{
    m_loadingLabel->setText(text);
    m_loadingDetail->clear();
    m_cancelButton->setVisible(cancellable);
    // cancelButtonAction disables the button, so it has to be enabled again for the next step.
    m_cancelButton->setEnabled(true);
    m_loadingPage->show();
    m_loadingPage->raise();
    // Raised after the loading page, which would otherwise cover a visible notice.
    m_noticeLabel->raise();
    static_cast<Spinner *>(m_loadingPage->findChild<QWidget *>(QStringLiteral("spinner")))->setRunning(true);
}

// An empty text hides the notice, which is how a new action clears an old message.
void InternetViewController::showNotice(const QString &text)
{
    m_noticeLabel->setText(text);
    m_noticeLabel->setVisible(!text.isEmpty());
    m_noticeLabel->raise();
}

// Returns true when the user agrees to quit the browsers. The message quotes the confirming
// button's own text, so both come from the same string.
bool InternetViewController::askToClose(const QList<RunningBrowsers::Running> &running)
{
    const QStringList names = runningNames(running);
    const QString quit = BrowserTexts::quitAndContinue(names);
    return QuestionDialog::ask(this, QStringLiteral("请先关闭正在运行的浏览器"),
                               QStringLiteral("%1 正在运行。浏览器运行时会改写这些数据；选择“%2”将退出它，"
                                              "未保存的网页内容可能丢失。")
                                   .arg(names.join(QStringLiteral("、")), quit),
                               QStringLiteral("取消"), quit);
}

// Starts a scan, or first asks to close the browsers that are running. Declining leaves the start
// page as it was.
void InternetViewController::checkOpenBrower()
{
    if (m_workflow->isRunning())
        return;
    showNotice(QString());
    const QList<RunningBrowsers::Running> running = m_workflow->runningBeforeScan();
    if (running.isEmpty()) {
        getBrowserArr();
        return;
    }
    if (!askToClose(running))
        return;
    // Set before the close starts, because closeFinished reads it to choose the next step.
    m_afterClose = AfterClose::Scan;
    showLoading(QStringLiteral("正在关闭浏览器…"), false);
    m_workflow->startClose(running);
}

void InternetViewController::getBrowserArr()
{
    // The Full Disk Access question belongs to systems that guard the
    // browsers' folders that way; a Linux home is readable by its user.
    showLoading(QStringLiteral("正在扫描浏览器…"), true);
    // Hidden beneath the loading page; a cancelled scan shows it again.
    m_startPage->hide();
    m_workflow->startScan();
}

// Carries on with the step noted in m_afterClose, but only if all browsers have closed and nobody
// is waiting for the module to stop.
void InternetViewController::closeFinished(bool allClosed)
{
    if (!allClosed) {
        m_loadingPage->hide();
        // The notice says what was not done, so it depends on the step that would have followed.
        showNotice(m_afterClose == AfterClose::Scan
                       ? QStringLiteral("浏览器没有退出，未扫描。请关闭浏览器后再试。")
                       : QStringLiteral("浏览器没有退出，未清理任何数据。请关闭浏览器后再试。"));
        stepEnded();
        return;
    }
    // Someone called stopRunningTask during the close. Going on would start a new step just when
    // the module was asked to end, so the callbacks run instead.
    if (!m_whenStopped.isEmpty()) {
        m_loadingPage->hide();
        stepEnded();
        return;
    }
    // The scan waits one second after the browsers have closed, with the loading page still up.
    // Cleaning starts at once but asks the workflow to measure again first, since the sizes date
    // from before the close.
    if (m_afterClose == AfterClose::Scan)
        QTimer::singleShot(1000, this, &InternetViewController::getBrowserArr);
    else
        startCleaning(true);
}

void InternetViewController::scanFinished(bool cancelled)
{
    static_cast<Spinner *>(m_loadingPage->findChild<QWidget *>(QStringLiteral("spinner")))->setRunning(false);
    // Called for a cancelled scan as well as a completed one, so callers waiting in
    // stopRunningTask are released either way.
    stepEnded();
    if (cancelled) {
        m_startPage->show();
        m_loadingPage->hide();
        return;
    }
    // Reset before reloadLists, which uses it to choose the categories. With no browser found, the
    // index matches no row, both tables stay empty and changeDetail shows the text for nothing
    // found.
    m_broSelectIndex = 0;
    reloadLists();
    m_browserTable->clearSelection();
    if (m_browserTable->rowCount() > 0)
        m_browserTable->selectRow(0);
    m_categoryTable->clearSelection();
    changeDetail();
    changeCleanButtonState();
    Slide::placeWaiting(m_resultPage);
    m_resultPage->show();
    m_resultPage->raise();
    m_noticeLabel->raise();
    // The loading page stays as the backdrop until the slide has ended.
    Slide::slideIn(m_resultPage, [this] { m_loadingPage->hide(); });
}

// Rebuilds both tables from the workflow's tree. The cells hold copies of ticks and sizes, so this
// must be called after each change to the tree or to m_broSelectIndex.
void InternetViewController::reloadLists()
{
    const BrowserTree &tree = m_workflow->tree();
    m_browserTable->setRowCount(int(tree.size()));
    for (int r = 0; r < int(tree.size()); ++r) {
        const BrowserNode &b = *tree[r];
        auto *check = item();
        check->setData(Qt::DecorationRole, Images::pixmap(checkBoxImage(b.tick), QSize(16, 16), devicePixelRatioF()));
        // The tick is also stored as a number, because the picture alone cannot be read back as a
        // state.
        check->setData(Qt::UserRole, int(b.tick));
        m_browserTable->setItem(r, kSelectColumn, check);
        auto *name = item(BrowserTexts::displayName(b.name));
        name->setIcon(browserIcon(b.iconName));
        m_browserTable->setItem(r, kNameColumn, name);
    }
    // An index outside the tree gives null, and so an empty category table.
    const BrowserNode *current = m_broSelectIndex >= 0 && m_broSelectIndex < int(tree.size())
                                     ? tree[m_broSelectIndex].get()
                                     : nullptr;
    const int categories = current ? int(current->categories.size()) : 0;
    m_categoryTable->setRowCount(categories);
    for (int r = 0; r < categories; ++r) {
        const BrowserNode &c = *current->categories[r];
        auto *check = item();
        check->setData(Qt::DecorationRole, Images::pixmap(checkBoxImage(c.tick), QSize(16, 16), devicePixelRatioF()));
        check->setData(Qt::UserRole, int(c.tick));
        m_categoryTable->setItem(r, kSelectColumn, check);
        auto *name = item(BrowserTexts::label(c.name));
        if (Images::exists(c.iconName))
            name->setIcon(QIcon(Images::pixmap(c.iconName, QSize(16, 16), 2.0)));
        m_categoryTable->setItem(r, kNameColumn, name);
        auto *size = item(c.size);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Rows do not wrap, so the tooltip gives the full text where the cell cuts it short.
        size->setToolTip(c.size);
        m_categoryTable->setItem(r, kSizeColumn, size);
    }
}

void InternetViewController::changeCleanButtonState()
{
    // Nothing to do when every ticked category measured empty.
    m_cleanButton->setEnabled(!m_workflow->isRunning() && BrowserSelection::anythingToClean(m_workflow->tree()));
}

void InternetViewController::changeDetail()
{
    const BrowserTree &tree = m_workflow->tree();
    m_nameLabel->setText(m_broSelectIndex >= 0 && m_broSelectIndex < int(tree.size())
                             ? BrowserTexts::displayName(tree[m_broSelectIndex]->name)
                             : QStringLiteral("没有找到浏览器"));
}

void InternetViewController::selectBrowserRow(int row)
{
    if (m_workflow->isRunning() || row < 0 || row >= int(m_workflow->tree().size()))
        return;
    // Changed before reloadLists so that the category table is filled for the new browser.
    m_broSelectIndex = row;
    reloadLists();
    m_browserTable->selectRow(row);
    m_categoryTable->clearSelection();
    changeDetail();
}

// Changes the ticks in the tree, not in the table, then redraws. The clean button follows, since
// the last non-empty choice may have gone.
void InternetViewController::toggleBrowser(int row)
{
    BrowserTree &tree = m_workflow->tree();
    if (m_workflow->isRunning() || row < 0 || row >= int(tree.size()))
        return;
    BrowserSelection::toggleBrowser(*tree[row]);
    reloadLists();
    changeCleanButtonState();
}

void InternetViewController::toggleCategory(int row)
{
    BrowserTree &tree = m_workflow->tree();
    if (m_workflow->isRunning() || m_broSelectIndex < 0 || m_broSelectIndex >= int(tree.size()))
        return;
    BrowserNode &browser = *tree[m_broSelectIndex];
    // The row counts within the listed browser, so it is checked against that browser's categories
    // and not the tree.
    if (row < 0 || row >= int(browser.categories.size()))
        return;
    BrowserSelection::toggleCategory(*browser.categories[row]);
    // Redraws the browser table too, as a browser's tick can be partial when its categories
    // differ.
    reloadLists();
    changeCleanButtonState();
}

// Goes through up to two questions, the first about deleting and the second about quitting running
// browsers. Declining either one returns before anything is closed or cleaned.
void InternetViewController::cleanButtonAction()
{
    if (m_workflow->isRunning() || !BrowserSelection::anythingToClean(m_workflow->tree()))
        return;
    showNotice(QString());
    // Everything ticked goes at once, passwords and cookies included: the
    // user sees what and from which profiles before anything is deleted.
    if (!QuestionDialog::ask(this, BrowserTexts::cleanQuestion(), BrowserTexts::cleanDetail(m_workflow->tree()),
                             QStringLiteral("取消"), QStringLiteral("清理")))
        return;
    // Looked up after the question is answered, so a browser opened while the dialog was up is
    // still noticed.
    const QList<RunningBrowsers::Running> running = m_workflow->runningBeforeClean();
    if (running.isEmpty()) {
        startCleaning(false);
        return;
    }
    if (!askToClose(running))
        return;
    m_afterClose = AfterClose::Clean;
    if (m_superDelegate)
        m_superDelegate->canChangeType(false);
    showLoading(QStringLiteral("正在关闭浏览器…"), false);
    m_workflow->startClose(running);
}

// Tells the host that modules may not be switched, shows a cancellable loading page and starts the
// run. remeasureFirst is true when browsers had to be closed beforehand.
void InternetViewController::startCleaning(bool remeasureFirst)
{
    if (m_superDelegate)
        m_superDelegate->canChangeType(false);
    showLoading(QStringLiteral("正在清理…"), true);
    // A false return means no run was started, so the loading page and the host's lock are undone
    // here; after a run cleanFinished does this.
    if (!m_workflow->startClean(remeasureFirst)) {
        m_loadingPage->hide();
        if (m_superDelegate)
            m_superDelegate->canChangeType(true);
    }
}

void InternetViewController::cancelButtonAction()
{
    // Disabled so that it cannot be pressed twice. The loading page stays until the step's
    // finished signal arrives, as cancelling only asks the step to stop.
    m_cancelButton->setEnabled(false);
    m_workflow->cancel();
}

// Turns the report into the end page: a success text if everything was cleared, otherwise one line
// for each category that was not. The host is released before the page appears.
void InternetViewController::cleanFinished(const BrowserCleaner::Report &report)
{
    static_cast<Spinner *>(m_loadingPage->findChild<QWidget *>(QStringLiteral("spinner")))->setRunning(false);
    if (m_superDelegate)
        m_superDelegate->canChangeType(true);
    reloadLists();
    changeCleanButtonState();
    // Kept off after a run even if some data is left; a change of ticks or a new scan decides
    // again.
    m_cleanButton->setEnabled(false);

    QStringList left;
    bool someCleared = false;
    for (const BrowserCleaner::CategoryResult &r : report.categories) {
        if (r.outcome != BrowserCleaner::Outcome::Cleared)
            left << leftLine(r);
        else
            someCleared = true;
    }
    // The empty string becomes a blank line when the list is joined: lines A and B are followed by
    // a gap and then the sentence about the rest. It is left out when nothing was cleared, as it
    // would then be untrue.
    if (!left.isEmpty() && someCleared)
        left << QString() << QStringLiteral("其余所选数据已清除。");
    const bool all = report.allCleared();
    m_endIcon->setPixmap(Images::pixmap(all ? QStringLiteral("ic_success_big") : QStringLiteral("ic_warning"),
                                        QSize(80, 80), devicePixelRatioF()));
    // "完成" only for what measured empty again afterwards.
    m_endTitle->setText(all ? QStringLiteral("清理完成") : QStringLiteral("有些数据没有清除"));
    const QString freeSpace = QStringLiteral("浏览器以前改写数据库时留下的旧副本可能仍在磁盘的空闲区域中，"
                                             "可用“擦除剩余空间”覆盖主文件夹所在磁盘的剩余空间。");
    m_endDetail->setText((all ? BrowserTexts::clearedText(report.kinds(), report.rows()) : left.join(QLatin1Char('\n')))
                         + QStringLiteral("\n\n") + freeSpace);
    // The button needs a host to switch modules, so it is hidden when there is none.
    m_wipeFreeButton->setVisible(m_superDelegate != nullptr);
    if (m_superDelegate)
        m_superDelegate->runEnded(QStringLiteral("浏览器清理"), m_endTitle->text());
    Slide::placeWaiting(m_endPage);
    m_endPage->show();
    m_endPage->raise();
    Slide::slideIn(m_endPage, [this] { m_loadingPage->hide(); });
    // Comes last, so waiting callbacks find the end page filled and the host already released.
    stepEnded();
}

void InternetViewController::wipeFreeSpaceAction()
{
    if (m_workflow->isRunning() || !m_superDelegate)
        return;
    // The Wipe Disk module's free-space page, where the user picks the volume.
    if (m_superDelegate->showEntry(QStringLiteral("ic_wipe_free")))
        cleanEndBackHomeButtonAction();
}

void InternetViewController::backHomeButtonAction()
{
    if (m_workflow->isRunning())
        return;
    showNotice(QString());
    // Shown before the slide begins, so that the start page is what appears behind the departing
    // results.
    m_startPage->show();
    m_loadingPage->hide();
    Slide::slideOut(m_resultPage, [this] { m_resultPage->hide(); });
}

void InternetViewController::cleanEndBackHomeButtonAction()
{
    if (m_workflow->isRunning())
        return;
    showNotice(QString());
    m_startPage->show();
    m_loadingPage->hide();
    // The result page lies beneath the end page, so it is parked without a slide; left in place,
    // it would cover the start page once the end page had gone.
    m_resultPage->move(Slide::kWaitingX, 0);
    m_resultPage->hide();
    Slide::slideOut(m_endPage, [this] { m_endPage->hide(); });
}
