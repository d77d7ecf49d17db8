/*
 * Runs the disk wipe screen from the volume list to the end page. A scan fills the model, a click
 * copies a volume into m_selected, and the wipe button opens a confirmation whose delegate call
 * reaches startRun. That hands the volume to the workflow, whose signals feed the progress page
 * and, after a delay, showEndEraser. m_isBegin locks the row, the mode and the navigation during a
 * run. m_scanning tells a list being reread from one that has lost the chosen volume. m_confirming
 * must be set before the dialog runs, because startRun refuses without it.
 */
#include "ui/diskwipe/WipeDiskViewController.h"

#include "core/diskwipe/DiskWipeTexts.h"
#include "core/diskwipe/LeftoverCleanupJob.h"
#include "core/diskwipe/LeftoverFillFolders.h"
#include "core/diskwipe/WipeEndPage.h"
#include "core/diskwipe/WipeTarget.h"
#include "core/dispatch/Dispatch.h"
#include "core/dispatch/Timing.h"
#include "core/jobs/ElapsedText.h"
#include "core/jobs/RunProgress.h"
#include "core/log/Log.h"
#include "core/settings/PublicUtilities.h"
#include "core/volumes/VolumeNotifier.h"
#include "core/volumes/WatchMountUnmount.h"
#include "core/volumes/WipeDiskVolumeScan.h"
#include "platform/Drives.h"
#include "ui/diskwipe/StepProgressViewVC.h"
#include "ui/diskwipe/StripedProgressBar.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/LinkOpener.h"
#include "ui/widgets/PurgeDeviceDialog.h"
#include "ui/widgets/Slide.h"
#include "ui/widgets/SlidePanel.h"
#include "ui/widgets/TCImageButton.h"
#include "ui/widgets/TextImageButton.h"

#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>

using diskwipe::WipeDiskReport;
using diskwipe::WipeMode;

namespace {

constexpr int kAreaWidth = 730;
constexpr int kAreaHeight = 580;
constexpr int kClockMs = 1000;

// Returns the text label, not the box. Callers reach the box through parentWidget(), so that
// hiding it takes the title and the text away together; both explanations use the same rectangle
// and one is shown at a time.
QLabel *explanation(QWidget *parent, const QString &title, const QString &text)
{
    auto *box = new QWidget(parent);
    box->setGeometry(20, 330, 690, 130);
    DialogKit::label(box, title, Fonts::regular(15), QRect(0, 0, 690, 24));
    return DialogKit::label(box, text, Fonts::light(12), QRect(0, 30, 690, 96), 0.7, true);
}

// The Name cell in two lines: the name, and below it what tells two volumes
// of one name apart.
class NameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style first draws the cell with its text cleared, which gives the background, the
    // selection and the icon; the two lines are then painted into the rectangle the style reserves
    // for text.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString name = o.text;
        const QString where = index.data(WipeDiskVolumeModel::WhereRole).toString();
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        const QRect text = o.widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &o, o.widget);
        p->save();
        p->setFont(Fonts::regular(14));
        p->setPen(Qt::white);
        // In a text rectangle 48 high starting at 0, the name gets y 5 with height 21, and the
        // second line starts at 26 with height 20. QRect::bottom() is the last row inside the
        // rectangle, hence the + 1 below.
        const QRect top(text.left(), text.top() + 5, text.width(), text.height() / 2 - 3);
        p->drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(name, Qt::ElideRight, top.width()));
        p->setFont(Fonts::light(11));
        p->setPen(QColor(255, 255, 255, 128));
        const QRect bottom(text.left(), top.bottom() + 1, text.width(), text.height() / 2 - 4);
        // Cutting in the middle keeps both the start and the end of the location readable, where
        // cutting at the right could make two volumes of one name look alike.
        p->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(where, Qt::ElideMiddle, bottom.width()));
        p->restore();
    }
};

} // namespace

// ---- table ----------------------------------------------------------------

WipeDiskVolumeModel::WipeDiskVolumeModel(QObject *parent) : QAbstractTableModel(parent) {}

// A model reset also drops the view's row selection, so the row has to be selected again
// afterwards; applySelection does that.
void WipeDiskVolumeModel::setVolumes(const VolumeObjList &volumes)
{
    beginResetModel();
    m_volumes = volumes;
    endResetModel();
}

// Just the radio column is redrawn. The check for an empty list is needed because rowCount() - 1
// would be -1 and give an invalid index.
void WipeDiskVolumeModel::setSelectedPath(const QString &deviceNode)
{
    m_selectedPath = deviceNode;
    if (!m_volumes.isEmpty())
        Q_EMIT dataChanged(index(0, CheckBox), index(rowCount() - 1, CheckBox));
}

int WipeDiskVolumeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_volumes.size());
}

int WipeDiskVolumeModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant WipeDiskVolumeModel::data(const QModelIndex &index, int role) const
{
    // An index kept from a longer list may point past the end after a rescan, so the row is
    // checked before the list is read.
    if (!index.isValid() || index.row() >= m_volumes.size())
        return {};
    const VolumeObj &v = *m_volumes.at(index.row());
    if (role == Qt::DecorationRole) {
        // The test for an empty path matters when nothing is chosen: without it, a volume whose
        // device node is empty would equal the empty path and show as selected.
        if (index.column() == CheckBox)
            return QIcon(Images::pixmap(!m_selectedPath.isEmpty() && v.deviceNode() == m_selectedPath
                                            ? QStringLiteral("radiobutton_sel")
                                            : QStringLiteral("radiobutton_no"),
                                        QSize(18, 18), 2));
        if (index.column() == Name)
            return QIcon(Images::pixmap(v.kindImageName(), QSize(20, 20), 2));
        return {};
    }
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Name: return v.volumeName;
        case Type: return v.fileSystem;
        case TotalSize: return v.totalSizeText();
        case FreeSize: return v.freeSizeText();
        default: return {};
        }
    }
    if (role == Qt::FontRole)
        return index.column() == Name ? Fonts::regular(14) : Fonts::light(12);
    if (role == Qt::ForegroundRole)
        return index.column() == Type ? QColor(255, 255, 255, 153) : QColor(Qt::white);
    // The location serves two readers: the tool tip, and NameDelegate, which asks for WhereRole to
    // draw its second line.
    if ((role == Qt::ToolTipRole || role == WhereRole) && index.column() == Name)
        return v.whereText();
    return {};
}

QVariant WipeDiskVolumeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name: return QStringLiteral("名称");
    case Type: return QStringLiteral("格式");
    case TotalSize: return QStringLiteral("总容量");
    case FreeSize: return QStringLiteral("可用空间");
    default: return QString();
    }
}

Qt::ItemFlags WipeDiskVolumeModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- screen ----------------------------------------------------------------

bool WipeDiskViewController::defaultIsSystemVolume(const VolumeObj &volume)
{
    if (volume.volumeMountPoint == QLatin1String("/"))
        return true;
    // Without a mount point there is nothing for WipeTarget to resolve, so an unmounted volume is
    // reported as not being the system's.
    if (volume.volumeMountPoint.isEmpty())
        return false;
    // Other refusals also give false here. The question answered is whether this is the system
    // volume, not whether the volume can be wiped.
    return diskwipe::WipeTarget::resolve(volume.volumeMountPoint, diskwipe::WipeTarget::Mode::WholeVolume).refusal
           == diskwipe::WipeTarget::Refusal::SystemVolume;
}

WipeDiskViewController::WipeDiskViewController(QWidget *parent) : WipeDiskViewController(Dependencies{}, parent) {}

// The order matters: changeFormatOrFreeSpaceView reads the explanation boxes, both end pages and
// both slide panels, and getallVolumes touches the table, the loading label and the wipe button.
// All of these must exist before the two calls near the end.
WipeDiskViewController::WipeDiskViewController(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_deps(std::move(dependencies))
{
    m_scan = new WipeDiskVolumeScan(m_deps.scan, this);
    connect(m_scan, &WipeDiskVolumeScan::scanFinished, this, &WipeDiskViewController::scanFinished);
    m_workflow = new diskwipe::WipeDiskWorkflow(m_deps.workflow, this);
    connect(m_workflow, &diskwipe::WipeDiskWorkflow::progress, this, &WipeDiskViewController::showProgress);
    connect(m_workflow, &diskwipe::WipeDiskWorkflow::rescanRequested, this, &WipeDiskViewController::getallVolumes);
    connect(m_workflow, &diskwipe::WipeDiskWorkflow::finished, this, [this](const WipeDiskReport &report) {
        // The list is emptied before its callbacks run, so each one runs once, and a callback that
        // registers another cannot change the list being walked.
        const QList<std::function<void()>> waiting = std::exchange(m_whenStopped, {});
        // After a cancel the bar stays where it stopped rather than jumping to full.
        if (!m_isCancel)
            m_bar->setValue(1.0);
        QPointer<WipeDiskViewController> self(this);
        // m_isBegin stays true during this delay, so no row, mode or new wipe can be chosen until
        // showEndEraser clears it. The guarded pointer covers a screen destroyed in the meantime.
        dispatch::after(diskwipe::FreeSpaceWipe::kCompletionDelayMs, [self, report] {
            if (self)
                self->showEndEraser(report);
        });
        for (const auto &fn : waiting)
            fn();
    });
    resize(kAreaWidth, kAreaHeight);
    setMinimumSize(kAreaWidth, kAreaHeight);
    m_model = new WipeDiskVolumeModel(this);

    buildMainView();
    buildProgressPage();
    m_successPage = buildEndPage(true);
    m_failPage = buildEndPage(false);
    m_levelContainer = new SlidePanel(this);
    m_historyContainer = new SlidePanel(this);

    // The elapsed time is a count of timeouts, so timer error adds up. Qt's default coarse timers
    // may be off by 5 percent, which is 50 ms in each second.
    m_eraserTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_eraserTimer, &QTimer::timeout, this, &WipeDiskViewController::tick);
    refreshHistoryButton();
    // Any entry other than 1 means free space, so the screen opens in that mode.
    changeFormatOrFreeSpaceView(2);

    // This screen's own watcher, so that mounts are seen while it exists.
    m_watchMu = new WatchMountUnmount(this);
    connect(VolumeNotifier::instance(), &VolumeNotifier::MCVolumeMount, this, &WipeDiskViewController::volumeMounted);
    connect(VolumeNotifier::instance(), &VolumeNotifier::MCVolumeUnmount, this, &WipeDiskViewController::getallVolumes);
    getallVolumes();
}

void WipeDiskViewController::volumeMounted(const QString &mountPoint)
{
    // A fill folder that a killed run left would hold the volume's free space
    // for good. The running wipe's own folder is its to remove.
    const bool running = m_workflow->isRunning()
                         && (QFile::encodeName(mountPoint) == m_workflow->volume().mountPoint
                             || m_workflow->mode() == WipeMode::WholeVolume);
    // For a free-space run, just a mount at the run's own mount point blocks the clean-up. For a
    // whole-volume run any mount blocks it, since the reformatted volume need not come back at the
    // mount point it had before.
    if (!running) {
        auto *job = new diskwipe::LeftoverCleanupJob(QFile::encodeName(mountPoint), this);
        // The job deletes itself when it finishes, whatever the outcome; as a child of this screen
        // it also goes if the screen is destroyed first.
        job->onFinished([job](const bool &, JobOutcome) { job->deleteLater(); });
        job->start();
    }
    getallVolumes();
}

WipeDiskViewController::~WipeDiskViewController() = default;

// Builds the page once; later calls just change what it shows. The wipe button starts disabled,
// and applySelection is the place that enables it, after finding the chosen volume in the list.
void WipeDiskViewController::buildMainView()
{
    m_mainView = DialogKit::modulePage(this);
    DialogKit::label(m_mainView, QStringLiteral("选择磁盘"), Fonts::regular(18), QRect(20, 16, 300, 28));
    m_historyButton = DialogKit::imageButton(m_mainView, QStringLiteral("ic_history_none"), QRect(654, 18, 24, 24));
    m_historyButton->setToolTip(QStringLiteral("擦除历史"));
    connect(m_historyButton, &QAbstractButton::clicked, this, &WipeDiskViewController::historyButtonAction);
    auto *about = DialogKit::imageButton(m_mainView, QStringLiteral("btn_about"), QRect(686, 18, 24, 24));
    about->setToolTip(QStringLiteral("技术支持"));
    connect(about, &QAbstractButton::clicked, this, &WipeDiskViewController::aboutButtonAction);

    m_table = new QTableView(m_mainView);
    m_table->setObjectName(QStringLiteral("parTableView"));
    m_table->setGeometry(20, 56, 690, 260);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    // selectRow is reached through mouse clicks. Without keyboard focus the arrow keys cannot move
    // the highlighted row away from the volume held in m_selected.
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setIconSize(QSize(20, 20));
    m_table->verticalHeader()->hide();
    // NameDelegate divides this height between its two lines, so a smaller value would squeeze the
    // name and the location.
    m_table->verticalHeader()->setDefaultSectionSize(48);
    m_table->setItemDelegateForColumn(WipeDiskVolumeModel::Name, new NameDelegate(m_table));
    m_table->horizontalHeader()->setFont(Fonts::light(12));
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setSectionsClickable(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->setColumnWidth(WipeDiskVolumeModel::CheckBox, 40);
    m_table->setColumnWidth(WipeDiskVolumeModel::Name, 290);
    m_table->setColumnWidth(WipeDiskVolumeModel::Type, 70);
    m_table->setColumnWidth(WipeDiskVolumeModel::TotalSize, 151);
    // The four fixed columns take 40 + 290 + 70 + 151 = 551 of the table's 690 pixels, which
    // leaves up to 139 for the free size.
    m_table->horizontalHeader()->setSectionResizeMode(WipeDiskVolumeModel::FreeSize, QHeaderView::Stretch);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setStyleSheet(QStringLiteral(
        "QTableView { background: rgb(32,32,39); color: white; border: none; border-radius: 6px;"
        " alternate-background-color: rgb(38,38,46); selection-background-color: rgba(18,115,239,0.35); }"
        "QTableView::item { padding-left: 4px; border: none; }"
        "QHeaderView::section { background: rgb(50,50,61); color: rgba(255,255,255,0.6); border: none;"
        " padding-left: 6px; height: 28px; }"));
    m_table->setAlternatingRowColors(true);
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) { selectRow(index.row()); });

    m_loading = DialogKit::label(m_mainView, QStringLiteral("正在读取磁盘列表…"), Fonts::light(13),
                                 QRect(20, 170, 690, 24), 0.6);
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->hide();

    m_hardNode = explanation(
                     m_mainView, QStringLiteral("磁盘擦除"),
                     QStringLiteral(
                         "先重新格式化所选磁盘，删除上面的所有文件和文件夹，再按所选的擦除标准覆盖整个磁盘空间。"
                         "擦除后磁盘保留原来的名称和格式，但里面是空的，原有的数据无法再用任何工具恢复。"
                         "正在运行的系统所在的磁盘不能擦除。"))
                     ->parentWidget();
    m_freeNode = explanation(
                     m_mainView, QStringLiteral("剩余空间擦除"),
                     QStringLiteral(
                         "覆盖所选磁盘上未被使用的空间，使以前删除的文件无法再被恢复。磁盘上现有的文件不会被改动。"
                         "擦除期间会临时写满磁盘，完成后自动释放。"))
                     ->parentWidget();
    auto *more = DialogKit::linkButton(m_mainView, QStringLiteral("了解更多"), Fonts::light(12), QRect(20, 470, 80, 24),
                                       false);
    connect(more, &QPushButton::clicked, this, &WipeDiskViewController::getmoreButton);

    auto *level = DialogKit::linkButton(m_mainView, QStringLiteral("设置擦除次数"), Fonts::light(13),
                                        QRect(20, 521, 120, 26), false);
    connect(level, &QPushButton::clicked, this, &WipeDiskViewController::setButtonAction);
    m_wipeButton = DialogKit::primaryButton(m_mainView, QStringLiteral("立即擦除"), QRect(560, 516, 150, 36), 16);
    m_wipeButton->setObjectName(QStringLiteral("wipeButton"));
    m_wipeButton->setButtonEnabled(false);
    connect(m_wipeButton, &QAbstractButton::clicked, this, &WipeDiskViewController::wipeButtonAction);
}

// The page is built empty, hidden and off to the side at kWaitingX. prepareProgressPage fills it
// before a confirmation opens, and startRun slides it in once the workflow has accepted the run.
void WipeDiskViewController::buildProgressPage()
{
    m_progressPage = DialogKit::modulePage(this);
    m_progressPage->move(Slide::kWaitingX, 0);
    m_progressPage->hide();
    m_progressTitle = DialogKit::label(m_progressPage, QString(), Fonts::regular(20), QRect(48, 48, 634, 32));
    m_bar = new StripedProgressBar(m_progressPage);
    m_bar->setGeometry(48, 102, 634, 16);
    m_roundLabel = DialogKit::label(m_progressPage, QStringLiteral(" "), Fonts::light(13), QRect(48, 130, 634, 22),
                                    0.8);
    m_volumeNameLabel = DialogKit::captionedValue(m_progressPage, QStringLiteral("磁盘："), 176);
    m_standardLabel = DialogKit::captionedValue(m_progressPage, QStringLiteral("擦除标准："), 204);
    m_elapsedLabel = DialogKit::captionedValue(m_progressPage, QStringLiteral("已用时间："), 232);
    m_timeLeftLabel = DialogKit::captionedValue(m_progressPage, QStringLiteral("剩余时间："), 260);
    m_cancelNote = DialogKit::label(
        m_progressPage, QStringLiteral("正在取消，请稍候：正在写入的部分会先被清理。已被覆盖的空间不会恢复。"),
        Fonts::light(12), QRect(48, 298, 634, 40), 0.7, true);
    m_cancelNote->hide();
    m_step = new StepProgressViewVC(m_progressPage);
    m_step->move(0, 390);
    m_cancelButton = DialogKit::secondaryButton(m_progressPage, QStringLiteral("取消"), QRect(309, 500, 112, 36), 14);
    connect(m_cancelButton, &QAbstractButton::clicked, this, &WipeDiskViewController::cancelWipeButtonAction);
}

// Called once for each of the two pages. The back arrow and "好" lead to the same slot, so both
// ways of leaving a page clean up alike.
QWidget *WipeDiskViewController::buildEndPage(bool success)
{
    QWidget *page = DialogKit::modulePage(this);
    page->move(Slide::kWaitingX, 0);
    page->hide();
    auto *back = DialogKit::imageButton(page, QStringLiteral("btn_back"), QRect(20, 16, 28, 28));
    connect(back, &QAbstractButton::clicked, this,
            success ? &WipeDiskViewController::sussEndBackToMainView : &WipeDiskViewController::failEndBackToMainView);
    auto *icon = new QLabel(page);
    icon->setPixmap(Images::pixmap(success ? QStringLiteral("ic_success_big") : QStringLiteral("ic_fail_big"),
                                   QSize(96, 96), devicePixelRatioF()));
    icon->setGeometry(317, 100, 96, 96);
    auto *title = DialogKit::label(page, success ? QStringLiteral("擦除完成") : DiskWipeTexts::failedTitle(),
                                   Fonts::regular(20), QRect(0, 216, kAreaWidth, 32));
    title->setAlignment(Qt::AlignCenter);
    QLabel *message = DialogKit::label(page, QString(), Fonts::light(13), QRect(65, 256, 600, 44), 0.8, true);
    message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QLabel *unreached = DialogKit::label(page, QString(), Fonts::light(12), QRect(65, 304, 600, 40), 0.7, true);
    unreached->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    unreached->setStyleSheet(QStringLiteral("color: rgb(255,196,0);"));
    unreached->hide();
    // The success page keeps its title and icon, so just its two texts are stored. The other page
    // serves several outcomes, and showEndEraser also changes its title and icon.
    if (success) {
        m_successMessage = message;
        m_successUnreached = unreached;
    } else {
        m_failTitle = title;
        m_failMessage = message;
        m_failUnreached = unreached;
        m_failIcon = icon;
    }
    auto *ok = DialogKit::primaryButton(page, QStringLiteral("好"), QRect(305, 380, 120, 40), 16);
    connect(ok, &QAbstractButton::clicked, this,
            success ? &WipeDiskViewController::sussEndBackToMainView : &WipeDiskViewController::failEndBackToMainView);
    return page;
}

void WipeDiskViewController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::window());
}

// ---- navigation and volumes -------------------------------------------------

void WipeDiskViewController::changeFormatOrFreeSpaceView(int entry)
{
    if (m_isBegin)
        return; // the navigation is locked; a running wipe keeps its mode
    m_mode = entry == 1 ? WholeVolumeMode : FreeSpaceMode;
    m_hardNode->setVisible(m_mode == WholeVolumeMode);
    m_freeNode->setVisible(m_mode == FreeSpaceMode);
    // The main view may have been hidden or moved by an earlier run, so it is put back before the
    // pages above it slide away.
    m_mainView->show();
    m_mainView->move(0, 0);
    slideOutPanels();
}

void WipeDiskViewController::slideOutPanels()
{
    // The element type is spelled out because the list mixes QWidget and SlidePanel pointers, from
    // which no common type would be deduced. Pages that are already hidden are skipped, so they do
    // not slide across the screen.
    for (QWidget *page :
         std::initializer_list<QWidget *>{m_failPage, m_successPage, m_historyContainer, m_levelContainer}) {
        if (page->isVisible())
            Slide::slideOut(page);
    }
}

void WipeDiskViewController::moduleShown()
{
    getallVolumes();
}

void WipeDiskViewController::getallVolumes()
{
    // Set before applySelection runs below. With the model empty the chosen volume cannot be
    // found, and this flag is what makes applySelection keep m_selected instead of dropping it.
    // During a run the old rows stay until the new list arrives.
    m_scanning = true;
    if (!m_isBegin) {
        m_model->setVolumes({});
        m_loading->show();
        // The chosen volume is kept, but nothing can start until the new
        // list shows it again.
        applySelection();
    }
    m_scan->getallVolumes();
}

void WipeDiskViewController::scanFinished(const VolumeObjList &volumes)
{
    // Cleared before applySelection, because the new list is the one that decides: a chosen volume
    // that it does not contain is now really dropped.
    m_scanning = false;
    m_loading->hide();
    m_model->setVolumes(volumes);
    // The chosen volume survives a rescan wherever its row went; during a
    // wipe the running volume stays.
    if (!m_isBegin)
        applySelection();
    else if (m_selected)
        m_model->setSelectedPath(m_selected->deviceNode());
}

void WipeDiskViewController::selectRow(int row)
{
    if (m_isBegin || row < 0 || row >= m_model->rowCount())
        return;
    // A copy, not a pointer into the model, so the choice outlives the rows that getallVolumes
    // clears.
    m_selected = *m_model->volumes().at(row);
    applySelection();
}

// Brings the choice, the radio buttons, the highlighted row and the wipe button into line with the
// current rows. It looks for the same volume rather than the same row number: if the chosen volume
// was in row 2 and a new one is listed above it, it is found in row 3 and stays chosen.
void WipeDiskViewController::applySelection()
{
    const VolumeObjList &rows = m_model->volumes();
    int row = -1;
    for (int i = 0; m_selected && i < rows.size() && row < 0; ++i) {
        if (rows.at(i)->isSameVolume(*m_selected))
            row = i;
    }
    // Stays -1 while a rescan is under way, even though m_selected is kept. startRun relies on
    // this to refuse a run in that gap.
    m_selectIndex = row;
    if (row < 0) {
        // Gone (unplugged, reformatted elsewhere) or not listed yet: nothing
        // is chosen, so nothing can be wiped by mistake.
        if (!m_scanning)
            m_selected.reset();
        m_wipeButton->setButtonEnabled(false);
        m_model->setSelectedPath(QString());
        m_table->clearSelection();
        return;
    }
    // Sizes and mount point as now listed.
    m_selected = *rows.at(row);
    // The copy is refreshed first, because the device node may differ from the one stored before
    // the rescan and the radio button is matched by device node.
    m_model->setSelectedPath(m_selected->deviceNode());
    m_table->selectRow(row);
    m_wipeButton->setButtonEnabled(true);
}

// ---- starting ---------------------------------------------------------------

void WipeDiskViewController::wipeButtonAction()
{
    if (m_isBegin || !m_selected)
        return;
    // The dialogs below work on this copy. A mount or unmount while one is open can start a rescan
    // that replaces or clears m_selected.
    const VolumeObj volume = *m_selected;
    if (m_mode == WholeVolumeMode) {
        // Checked before anything is prepared, and just for the whole volume: free space on the
        // system volume may be wiped, and the confirmation then carries its own warning.
        if (m_deps.isSystemVolume(volume)) {
            DialogViewController::runModal(new SystemEraserViewController, this);
            return;
        }
        // Fills the progress page while it is still waiting off screen, so that it is complete
        // when startRun slides it in.
        prepareProgressPage(true);
        // Records which volume the dialog names. startRun compares it with the choice at the
        // moment of "继续", which may have changed while the dialog was open.
        m_confirming = volume;
        auto *dialog = new MakeSureWipeDiskViewController(true, volume);
        dialog->setDelegate(this);
        // The volume's whole device may have its own purge: offered beside
        // the overwrite, and the flash caveat points to it.
        const QString device = platform::wholeDeviceNode(volume.deviceNode());
        // An empty node means no whole device was found for this volume. No purge is offered then,
        // and the storage note is worded without it.
        if (!device.isEmpty()) {
            QPointer<WipeDiskViewController> self(this);
            dialog->offerPurge([self, device] {
                if (!self)
                    return;
                // The user took the purge instead, so the pending overwrite is withdrawn: with
                // m_confirming empty, startRun would refuse.
                self->m_confirming.reset();
                DialogViewController::runModal(new PurgeDeviceDialog(device), self);
                // The purge dialog works on the whole device, so the rows listed before it may no
                // longer match what is there.
                self->getallVolumes();
            });
        }
        showStorageWarnings(dialog, volume, !device.isEmpty());
        DialogViewController::runModal(dialog, this);
        return;
    }
    // NTFS is refused for free space alone. The whole-volume branch has returned by now, and the
    // notice points the user to that mode.
    if (volume.isNtfs()) {
        DialogViewController::runModal(new WipeFreeNtfsViewController, this);
        return;
    }
    prepareProgressPage(false);
    m_confirming = volume;
    auto *dialog = new MakeSureWipeDiskViewController(false, volume);
    dialog->setDelegate(this);
    showStorageWarnings(dialog, volume);
    DialogViewController::runModal(dialog, this);
}

void WipeDiskViewController::showStorageWarnings(MakeSureWipeDiskViewController *dialog, const VolumeObj &volume,
                                                 bool purgeOffered)
{
    // What the confirmation says is what the run's report lists; and what
    // the run will not reach is said before it starts: the medium's copies,
    // and the space the file system keeps for the superuser.
    const QByteArray mountPoint = QFile::encodeName(volume.volumeMountPoint);
    const QList<StorageWarning> warnings = diskwipe::WipeDiskWorkflow::storageWarnings(mountPoint);
    QStringList notes{StorageWarning::text(warnings, purgeOffered), diskwipe::reservedNotice(mountPoint)};
    // An empty part would leave a blank line in the joined text. If just the second notice has
    // text, the list shrinks to that one; if both are empty the result is empty, and the dialog
    // keeps its normal height.
    notes.removeAll(QString());
    dialog->setStorageWarning(notes.join(QLatin1Char('\n')));
    // The same list goes to the workflow, so the warnings are not worked out a second time with a
    // possibly different result.
    m_workflow->useStorageWarnings(warnings);
}

// Clears what an earlier run left on the page and fills in the new volume, standard and step
// names. It does not start anything: the user may still cancel the confirmation.
void WipeDiskViewController::prepareProgressPage(bool wholeVolume)
{
    if (wholeVolume)
        m_step->setLabelString(QStringLiteral("格式化"), QStringLiteral("擦除数据"), QStringLiteral("完成"));
    else
        m_step->setLabelString(QStringLiteral("获取剩余空间"), QStringLiteral("擦除剩余空间"), QStringLiteral("完成"));
    m_step->runProgressStep(1);
    m_progressTitle->setText(wholeVolume ? QStringLiteral("正在擦除整个磁盘") : QStringLiteral("正在擦除剩余空间"));
    // A whole-volume run begins with the reformat, which cannot be interrupted, so its button
    // starts disabled. showProgress enables it when the workflow reports a stage that can be
    // cancelled.
    m_cancelButton->setButtonEnabled(!wholeVolume);
    m_standardLabel->setText(m_workflow->standard().name);
    m_volumeNameLabel->setText(m_selected ? m_selected->volumeName : QString());
    m_roundLabel->setText(wholeVolume ? QStringLiteral("正在格式化磁盘，格式化期间不能取消…") : QStringLiteral(" "));
    m_bar->setValue(0);
    m_timeLeftLabel->setText(QStringLiteral("—"));
    m_cancelNote->hide();
    m_elapsedLabel->setText(ElapsedText::of(0));
    Slide::placeWaiting(m_progressPage);
    m_progressPage->show();
}

void WipeDiskViewController::makeSureToWipeSelectVolume()
{
    startRun(WipeMode::WholeVolume);
}

void WipeDiskViewController::makeSureToWipeFreeSpaceSelectVolume()
{
    startRun(WipeMode::FreeSpace);
}

void WipeDiskViewController::startRun(WipeMode mode)
{
    // The run acts on the volume the confirmation named, and only while the
    // list still shows that very volume chosen.
    const std::optional<VolumeObj> confirmed = std::exchange(m_confirming, std::nullopt);
    // Taking the value with exchange makes a confirmation good for one attempt. If the volume is
    // unplugged while the dialog is open, the rescan clears m_selected and the run is refused
    // here; if the rescan has not finished yet, m_selectIndex is -1 and refuses it as well.
    if (m_isBegin || !confirmed || !m_selected || !m_selected->isSameVolume(*confirmed) || m_selectIndex < 0) {
        Log::write(QStringLiteral("Wipe not started: the confirmed volume is no longer the one chosen"));
        return;
    }
    // Every field comes from the confirmed copy, not from m_selected. The mount point is turned
    // into the byte form that the file system uses for names.
    diskwipe::WipeVolume v;
    v.name = confirmed->volumeName;
    v.type = confirmed->fileSystem;
    v.device = confirmed->deviceNode();
    v.mountPoint = QFile::encodeName(confirmed->volumeMountPoint);
    v.uuid = confirmed->diskUUID();
    v.objectPath = confirmed->block.objectPath;
    // The picker of the dialog may have changed the standard.
    m_standardLabel->setText(m_workflow->standard().name);
    // Reset before the workflow starts; a flag left from a cancelled run would make showProgress
    // ignore the new run's figures.
    m_isCancel = false;
    m_eraserTimeR = 0;
    // The lower limit of 1 matters if the scaled interval comes out as 0, because a Qt timer with
    // interval 0 fires on every pass of the event loop.
    m_eraserTimer.start(qMax(1, Timing::ms(kClockMs)));
    tick();
    // When the start is refused, m_isBegin is still false and no page has moved, so stopping the
    // clock is enough to leave the main view usable.
    if (!m_workflow->start(mode, v)) {
        m_eraserTimer.stop();
        Log::write(QStringLiteral("Wipe of %1 could not be started").arg(v.name));
        return;
    }
    m_isBegin = true;
    if (m_canChangeType)
        m_canChangeType(false);
    Slide::placeWaiting(m_successPage);
    Slide::placeWaiting(m_failPage);
    QPointer<WipeDiskViewController> self(this);
    // The main view stays visible under the moving page and is hidden when the slide ends. The
    // check on m_isBegin keeps it visible if the run is already over by then.
    Slide::slideIn(m_progressPage, [self] {
        if (self && self->m_isBegin)
            self->m_mainView->hide();
    });
}

// Adds one for each call instead of reading a clock, so the interval set in startRun is what makes
// the number mean seconds.
void WipeDiskViewController::tick()
{
    ++m_eraserTimeR;
    m_elapsedLabel->setText(ElapsedText::of(m_eraserTimeR));
}

void WipeDiskViewController::showProgress(const diskwipe::WipeDiskProgress &p)
{
    // Drops a report that arrives outside a run, which would otherwise write over the texts
    // prepared for the next one.
    if (!m_isBegin)
        return;
    m_step->runProgressStep(p.step);
    // After a cancel the button must stay disabled, even if the clean-up still reports a stage
    // that could be cancelled.
    if (!m_isCancel)
        m_cancelButton->setButtonEnabled(p.cancellable);
    // The stages before the fill have no percentage, so each sets its text and returns. Just Fill
    // goes on to the bar and the remaining time.
    switch (p.stage) {
    case diskwipe::WipeStage::Reformat:
        m_roundLabel->setText(QStringLiteral("正在格式化磁盘，格式化期间不能取消…"));
        return;
    case diskwipe::WipeStage::FindVolume: m_roundLabel->setText(QStringLiteral("正在查找格式化后的磁盘…")); return;
    case diskwipe::WipeStage::ShredLeftovers:
        m_roundLabel->setText(QStringLiteral("正在擦除格式化后仍留在磁盘上的文件…"));
        return;
    case diskwipe::WipeStage::Fill: break;
    }
    // A run being cancelled stops where it was: what comes now is the
    // clean-up of the pass, not progress.
    if (p.fill.pass < 1 || m_isCancel)
        return;
    m_roundLabel->setText(RunProgressText::line(p.run));
    m_bar->setValue(p.run.fraction);
    m_timeLeftLabel->setText(RunProgressText::timeLeft(p.run.secondsLeft));
}

// Asks the workflow to stop and returns. The run ends when finished arrives, so m_isBegin stays
// set and the page stays up until then. The check on m_isCancel keeps a second click from
// cancelling twice.
void WipeDiskViewController::cancelWipeButtonAction()
{
    if (!m_isBegin || m_isCancel)
        return;
    m_isCancel = true;
    m_cancelNote->show();
    m_cancelButton->setButtonEnabled(false);
    m_workflow->cancel();
}

bool WipeDiskViewController::hasRunningTask() const
{
    // Stays true for the completion delay after the workflow has finished, until showEndEraser has
    // run.
    return m_isBegin;
}

// whenStopped runs at once if the workflow is idle; otherwise it waits for the finished signal.
// The test asks the workflow, not m_isBegin, so a caller during the completion delay is not queued
// for a signal that has already been sent. A call after a cancel still adds its callback.
void WipeDiskViewController::stopRunningTask(std::function<void()> whenStopped)
{
    if (!m_workflow->isRunning()) {
        if (whenStopped)
            whenStopped();
        return;
    }
    if (whenStopped)
        m_whenStopped.append(std::move(whenStopped));
    m_isCancel = true;
    m_cancelNote->show();
    m_cancelButton->setButtonEnabled(false);
    m_workflow->cancel();
}

void WipeDiskViewController::endAppRemoveFolder()
{
    // Never under a running wipe: its folder is removed by the wipe itself.
    if (!m_workflow->isRunning())
        diskwipe::LeftoverFillFolders::endAppRemoveFolder();
}

// ---- ending -----------------------------------------------------------------

void WipeDiskViewController::showEndEraser(const WipeDiskReport &report)
{
    // The clock runs through the completion delay and stops here, when the result is shown.
    m_eraserTimer.stop();
    // Cleared before the navigation is unlocked, because changeFormatOrFreeSpaceView returns
    // without effect while it is set.
    m_isBegin = false;
    if (m_canChangeType)
        m_canChangeType(true);
    const diskwipe::EndPage end = diskwipe::endPageOf(report);
    // Just Done leads to the success page. A run that ended with a warning goes to the other page,
    // and its step indicator is not moved to the last step.
    const bool success = end.state == diskwipe::EndState::Done;
    if (success) {
        m_step->runProgressStep(3);
        m_successMessage->setText(end.message);
    } else {
        // A caveat, a cancel and a failure share one page, each with its own
        // mark and colour: amber, grey and red.
        m_failTitle->setText(end.title);
        m_failMessage->setText(end.message);
    }
    m_failMark = end.state == diskwipe::EndState::Warning     ? QStringLiteral("ic_warning_big")
                 : end.state == diskwipe::EndState::Cancelled ? QStringLiteral("ic_cancel_big")
                                                              : QStringLiteral("ic_fail_big");
    m_failIcon->setPixmap(Images::pixmap(m_failMark, QSize(96, 96), devicePixelRatioF()));
    QString note = end.note;
    // A missing history record is added to whatever the end page already notes. With an empty note
    // the sentence stands alone; with a note it follows on a new line, so there is no leading
    // blank line.
    if (!report.recorded())
        note += (note.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("本次擦除未能记入擦除历史。");
    QLabel *unreached = success ? m_successUnreached : m_failUnreached;
    unreached->setText(note);
    unreached->setVisible(!note.isEmpty());
    if (m_runEnded) {
        const QString what = report.mode == WipeMode::FreeSpace ? QStringLiteral("剩余空间擦除")
                                                                : QStringLiteral("磁盘擦除");
        // The success message is passed on by itself. For the other outcomes the title comes
        // first, because the message alone may not say whether the run failed or was cancelled.
        m_runEnded(what, success ? end.message : end.title + QStringLiteral("：") + end.message);
    }
    QWidget *page = success ? m_successPage : m_failPage;
    page->show();
    page->raise();
    QPointer<WipeDiskViewController> self(this);
    // The progress page is hidden after the end page has covered it. If another run has begun by
    // the time the slide ends, the page is in use again and must stay.
    Slide::slideIn(page, [self] {
        if (self && !self->m_isBegin)
            self->m_progressPage->hide();
    });
    // The run may have added a history record, which changes the icon to its unseen form.
    refreshHistoryButton();
    m_bar->setValue(0);
    m_roundLabel->setText(QStringLiteral(" "));
    m_timeLeftLabel->setText(QStringLiteral("—"));
}

void WipeDiskViewController::failEndBackToMainView()
{
    backToMainView(m_failPage);
}

void WipeDiskViewController::sussEndBackToMainView()
{
    backToMainView(m_successPage);
}

// The choice is dropped before the rescan; otherwise applySelection would find the volume again
// and have the wipe button ready for the one just processed.
void WipeDiskViewController::backToMainView(QWidget *endPage)
{
    m_model->setVolumes({});
    m_selected.reset();
    m_mainView->move(0, 0);
    m_mainView->show();
    m_progressPage->hide();
    // When the slide ends, the page is parked hidden at kWaitingX, the state in which buildEndPage
    // left it. slideOutPanels then skips it, and the next run can slide it in again.
    Slide::slideTo(endPage, Slide::kWaitingX - 1, [endPage] {
        endPage->move(Slide::kWaitingX, 0);
        endPage->hide();
    });
    getallVolumes();
}

// ---- panels and links ---------------------------------------------------------

void WipeDiskViewController::refreshHistoryButton()
{
    m_historyImage = diskwipe::WipeDiskWorkflow::hasUnseenHistory() ? QStringLiteral("ic_history")
                                                                    : QStringLiteral("ic_history_none");
    // The same picture is given for all four button states, so the icon tells whether there is
    // unseen history and does not change under the mouse.
    m_historyButton->setImageFromFileNormalName(m_historyImage, m_historyImage, m_historyImage, m_historyImage);
}

void WipeDiskViewController::historyButtonAction()
{
    // Marked as seen before the refresh, since the icon is chosen from that mark; in the other
    // order it would still announce unseen history.
    diskwipe::WipeDiskWorkflow::markHistorySeen();
    refreshHistoryButton();
    // A new view is made each time the panel opens. It is placed in the panel first and loads its
    // records last; its request to close comes back through the delegate to closeHistoryView.
    m_historyView = new HistoryViewController(m_historyContainer);
    m_historyView->setDelegate(this);
    m_historyContainer->present(m_historyView);
    m_historyView->getEraserHistory();
}

void WipeDiskViewController::closeHistoryView()
{
    m_historyContainer->dismiss();
}

void WipeDiskViewController::setButtonAction()
{
    // This panel also works through the delegate: it asks to be closed, and
    // closeSetEraserLevelView dismisses the container. The progress page does not read the
    // standard from here but from the workflow, in prepareProgressPage and again in startRun.
    m_levelPanel = new SetEraserLevelVC(m_levelContainer);
    m_levelPanel->setDelegate(this);
    m_levelContainer->present(m_levelPanel);
}

void WipeDiskViewController::closeSetEraserLevelView()
{
    m_levelContainer->dismiss();
}

void WipeDiskViewController::getmoreButton()
{
    LinkOpener::open(this, PublicUtilities::makerPage(QStringLiteral("/articles/wipe-free-space.html")));
}

void WipeDiskViewController::aboutButtonAction()
{
    LinkOpener::openNamed(this, QStringLiteral("SupportTeam"));
}
