/*
 * Runs the file eraser's screen: entries are dropped or picked into m_list, shown in a table,
 * confirmed in a dialog, erased by the workflow and reported on an end page. Pages slide in over
 * each other, wait at Slide::kWaitingX when not in use, and apart from the start page are built on
 * first need. Control passes from eraserNowButtonAction through makeSureToEraserSelectFiles,
 * beginRemove and runFinished to showEndView. m_running spans that path from the confirmation to
 * the end page; m_isCancel and the retry members steer it.
 */
#include "ui/fileeraser/FileEraserViewController.h"

#include "core/dispatch/Dispatch.h"
#include "core/dispatch/Timing.h"
#include "core/erasure/EraseTexts.h"
#include "core/erasure/SelectionSizeJob.h"
#include "core/jobs/ElapsedText.h"
#include "core/jobs/FunctionJob.h"
#include "core/jobs/RunProgress.h"
#include "core/log/Log.h"
#include "core/settings/SettingsFile.h"
#include "ui/fileeraser/FileEraserOpenPanel.h"
#include "ui/fileeraser/FileEraserTableModel.h"
#include "ui/modules/ModuleHost.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/LinkOpener.h"
#include "ui/widgets/NTFSViewController.h"
#include "ui/widgets/PopoverWindow.h"
#include "ui/widgets/QuestionDialog.h"
#include "ui/widgets/Slide.h"
#include "ui/widgets/SlidePanel.h"
#include "ui/widgets/TCImageButton.h"
#include "ui/widgets/TextImageButton.h"

#include <QCursor>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QTableView>

#include <algorithm>
#include <unistd.h>
#include <utility>

namespace {

// The end page's title; a desktop notification says the same.
QString endTitle(bool allErased)
{
    return allErased ? QStringLiteral("擦除完成") : QStringLiteral("擦除未全部完成");
}

constexpr int kAreaWidth = 730;
constexpr int kAreaHeight = 580;
constexpr int kBeginDelayMs = 500;
constexpr int kEndDelayMs = 1000;
constexpr int kClockMs = 1000;
constexpr int kBigFileNoteMs = 10000;

// The sort button's "%@、%@", named as the sort menu names its key.
QString sortTitle(int key, int ad)
{
    return QStringLiteral("%1、%2").arg(key == 1   ? QStringLiteral("大小")
                                        : key == 2 ? QStringLiteral("占用空间")
                                                   : QStringLiteral("名称"),
                                        ad == FileEraserSortVC::kDescending ? QStringLiteral("降序")
                                                                            : QStringLiteral("升序"));
}

} // namespace

FileEraserViewController::FileEraserViewController(ModuleHost *host, QWidget *parent)
    : FileEraserViewController(host, platform::systemServices(), parent)
{
}

// The workflow is a child of this widget and reports back through its progress and finished
// signals. The model is made before any page because buildListPage hands it to the table, and it
// reads m_list directly, so m_list has to outlive its use.
FileEraserViewController::FileEraserViewController(ModuleHost *host, const platform::Services &services,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_superDelegate(host)
    , m_services(services)
{
    FileEraserWorkflow::Dependencies deps;
    deps.platform = services;
    m_workflow = new FileEraserWorkflow(deps, this);
    connect(m_workflow, &FileEraserWorkflow::progress, this, &FileEraserViewController::showProgress);
    connect(m_workflow, &FileEraserWorkflow::finished, this, &FileEraserViewController::runFinished);
    resize(kAreaWidth, kAreaHeight);
    setMinimumSize(kAreaWidth, kAreaHeight);
    m_model = new FileEraserTableModel(&m_list, this);

    // The window opens on the start page; the other pages are made when
    // they are first needed (ensureListPage, ensureRunPages).
    buildStartPage();

    m_levelContainer = new SlidePanel(this);
    m_historyContainer = new SlidePanel(this);

    m_eraserTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_eraserTimer, &QTimer::timeout, this, &FileEraserViewController::tickEraserTimer);
    connect(&m_eraserBigTimer, &QTimer::timeout, this, &FileEraserViewController::showBigFileNote);

    // Escape closes the panel on top, as it closes a dialog.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The result of closeTopPanel tells whether a panel was closed; the shortcut has no use for
    // it.
    connect(escape, &QShortcut::activated, this, &FileEraserViewController::closeTopPanel);

    // With only the start page built, this sets that page's history icon, and the next call
    // returns at once because there is no list page yet.
    refreshHistoryButton();
    changeSelectAllButtonState();
}

bool FileEraserViewController::closeTopPanel()
{
    // Whichever slid in last lies on top.
    SlidePanel *top = nullptr;
    for (SlidePanel *panel : {m_levelContainer, m_historyContainer}) {
        // Qt keeps sibling widgets in stacking order in children(), with a raised widget moved to
        // the end, so the higher index is the panel on top.
        if (panel->isShown() && (!top || children().indexOf(panel) > children().indexOf(top)))
            top = panel;
    }
    if (top == m_historyContainer && m_historyView) {
        // The panel's own close action is used instead of dismissing the container, so that Escape
        // takes the same path as the panel's button.
        m_historyView->closeButtonAction();
        return true;
    }
    if (top == m_levelContainer && m_levelPanel) {
        m_levelPanel->cancelButtonAction();
        return true;
    }
    return false;
}

// The workflow goes with its parent: a running erase stops within one chunk
// and its worker is waited for. The measuring and sorting jobs go first,
// while the screen their handlers reach is whole.
FileEraserViewController::~FileEraserViewController()
{
    stopMeasuring();
    delete m_sortJob;
}

void FileEraserViewController::buildStartPage()
{
    // The whole page is a drop area, and this object is its delegate: a drop arrives in
    // viewDragAction just as on the list page.
    m_startPage = new DragView(this);
    m_startPage->setGeometry(0, 0, kAreaWidth, kAreaHeight);
    m_startPage->setDelegate(this);

    auto *history = DialogKit::imageButton(m_startPage, QStringLiteral("ic_history_none"), QRect(682, 18, 24, 24));
    history->setToolTip(QStringLiteral("擦除历史"));
    connect(history, &QAbstractButton::clicked, this, &FileEraserViewController::historyButtonAction);
    // refreshHistoryButton goes through this list, so the history buttons of the start page and
    // the list page change their icon together.
    m_historyButtons.append(history);

    auto *art = new QLabel(m_startPage);
    art->setPixmap(Images::pixmap(QStringLiteral("drop_area"), QSize(160, 130), devicePixelRatioF()));
    art->setGeometry(285, 118, 160, 130);
    auto *title = DialogKit::label(m_startPage, QStringLiteral("拖放文件或文件夹到这里"), Fonts::regular(18),
                                   QRect(0, 268, kAreaWidth, 30));
    title->setAlignment(Qt::AlignCenter);
    // The page the window opens on draws with the regular face only: each
    // further face would be loaded before the first frame.
    auto *sub = DialogKit::label(m_startPage, QStringLiteral("擦除时文件会被多次覆盖后删除，无法再恢复"),
                                 Fonts::regular(13), QRect(0, 302, kAreaWidth, 22), 0.6);
    sub->setAlignment(Qt::AlignCenter);
    auto *add = DialogKit::primaryButton(m_startPage, QStringLiteral("添加"), QRect(295, 352, 140, 40), 16);
    connect(add, &QAbstractButton::clicked, this, &FileEraserViewController::selectFileButtonAction);
    auto *level = DialogKit::linkButton(m_startPage, QStringLiteral("设置擦除次数"), Fonts::regular(13),
                                        QRect(295, 404, 140, 26), false);
    connect(level, &QPushButton::clicked, this, &FileEraserViewController::setButtonAction);
}

void FileEraserViewController::ensureListPage()
{
    if (m_listPage)
        return;
    buildListPage();
    // The page's history button is created with the "none" icon and its count label empty, so both
    // are brought up to date here. Later calls find the page built and leave it alone.
    refreshHistoryButton();
    changeSelectAllButtonState();
}

void FileEraserViewController::ensureRunPages()
{
    // The three run pages are made together, so the progress page alone stands for them in this
    // test. Code that touches the end pages may rely on this call having been made.
    if (m_progressPage)
        return;
    buildProgressPage();
    m_successPage = buildEndPage(true);
    m_failPage = buildEndPage(false);
}

void FileEraserViewController::buildListPage()
{
    m_listPage = DialogKit::modulePage(this);
    // Parked at the waiting position and hidden, the page costs the start page nothing and is
    // ready for Slide::slideIn.
    m_listPage->move(Slide::kWaitingX, 0);
    m_listPage->hide();

    auto *back = DialogKit::imageButton(m_listPage, QStringLiteral("btn_back"), QRect(20, 16, 28, 28));
    back->setToolTip(QStringLiteral("返回"));
    connect(back, &QAbstractButton::clicked, this, &FileEraserViewController::clearListAction);

    m_countLabel = new QLabel(m_listPage);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_countLabel->setTextFormat(Qt::RichText);
    m_countLabel->setFont(Fonts::light(14));
    m_countLabel->setStyleSheet(QStringLiteral("color: white;"));
    m_countLabel->setGeometry(60, 16, 300, 28);

    // The title comes from the current sort members, not from a fixed text, because a sort may
    // have been chosen before this page existed.
    m_sortButton = new QPushButton(sortTitle(m_sortKey, m_sortAD), m_listPage);
    m_sortButton->setObjectName(QStringLiteral("sortButton"));
    m_sortButton->setFont(Fonts::light(12));
    m_sortButton->setCursor(Qt::PointingHandCursor);
    m_sortButton->setGeometry(392, 16, 110, 28);
    m_sortButton->setStyleSheet(QStringLiteral("QPushButton { color: rgba(255,255,255,0.8); background: rgb(32,32,39); "
                                               "border: 1px solid rgba(255,255,255,0.12);"
                                               " border-radius: 4px; text-align: left; padding-left: 10px; }"
                                               "QPushButton:hover { border-color: rgb(18,115,239); }")
                                + DialogKit::focusRingStyle());
    m_sortButton->setFocusPolicy(Qt::TabFocus);
    DialogKit::addDropDownArrow(m_sortButton);
    connect(m_sortButton, &QPushButton::clicked, this, &FileEraserViewController::sortButtonAction);

    m_selectAllButton = DialogKit::secondaryButton(m_listPage, QStringLiteral("全选"), QRect(512, 16, 88, 28), 12);
    connect(m_selectAllButton, &QAbstractButton::clicked, this, &FileEraserViewController::setAllSelectOrNoSelect);

    auto *history = DialogKit::imageButton(m_listPage, QStringLiteral("ic_history_none"), QRect(618, 18, 24, 24));
    history->setToolTip(QStringLiteral("擦除历史"));
    connect(history, &QAbstractButton::clicked, this, &FileEraserViewController::historyButtonAction);
    m_historyButtons.append(history);

    auto *about = DialogKit::imageButton(m_listPage, QStringLiteral("btn_about"), QRect(654, 18, 24, 24));
    about->setToolTip(QStringLiteral("技术支持"));
    connect(about, &QAbstractButton::clicked, this, &FileEraserViewController::aboutButtonAction);

    // The drop area is 690 by 444 and the table inside it 682 by 436, which leaves a rim of 4 on
    // each side. DragView paints its dashed hover frame beneath its children, so that rim is where
    // the frame shows.
    m_listDrop = new DragView(m_listPage);
    m_listDrop->setGeometry(20, 56, 690, 444);
    m_listDrop->setDelegate(this);

    m_table = new QTableView(m_listDrop);
    m_table->setObjectName(QStringLiteral("fileTable"));
    m_table->setGeometry(4, 4, 682, 436);
    m_table->setModel(m_model);
    // With drops off on the table and its viewport, Qt offers a drag over the rows to the DragView
    // around them, which is the one that knows how to take it.
    m_table->setAcceptDrops(false);
    m_table->viewport()->setAcceptDrops(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    // Reached by Tab; Space ticks or unticks the current row.
    m_table->setFocusPolicy(Qt::TabFocus);
    // Without this, Tab would step from cell to cell and the keyboard could hardly get out of a
    // long table.
    m_table->setTabKeyNavigation(false);
    // Qt::WidgetShortcut limits Space to the moments when the table itself has the focus, so a
    // focused button still gets its own Space.
    auto *tick = new QShortcut(QKeySequence(Qt::Key_Space), m_table, nullptr, nullptr, Qt::WidgetShortcut);
    connect(tick, &QShortcut::activated, this, [this] {
        if (m_table->currentIndex().isValid())
            toggleSelect(m_table->currentIndex().row());
    });
    m_table->setMouseTracking(true);
    m_table->setIconSize(QSize(18, 18));
    m_table->setFont(Fonts::light(12));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(36);
    m_table->horizontalHeader()->setFont(Fonts::light(12));
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->setColumnWidth(FileEraserTableModel::CheckBox, 36);
    m_table->setColumnWidth(FileEraserTableModel::Search, 32);
    m_table->setColumnWidth(FileEraserTableModel::Name, 170);
    m_table->setColumnWidth(FileEraserTableModel::Size, 90);
    // What a file is ("Word 2007 文档", "Tar 归档文件（gzip 压缩）") takes room.
    m_table->setColumnWidth(FileEraserTableModel::Type, 120);
    // The other columns take 36 + 32 + 170 + 90 + 120 = 448 of the table's 682, and the path gets
    // what is left, about 234. As it stretches to fit, the horizontal scroll bar can be off.
    m_table->horizontalHeader()->setSectionResizeMode(FileEraserTableModel::Path, QHeaderView::Stretch);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setStyleSheet(QStringLiteral(
        "QTableView { background: rgb(32,32,39); color: white; border: none; border-radius: 6px;"
        " alternate-background-color: rgb(38,38,46); selection-background-color: rgba(18,115,239,0.45); }"
        "QTableView:focus { border: 2px solid rgb(18,115,239); }"
        "QTableView::item { padding-left: 4px; border: none; }"
        "QHeaderView::section { background: rgb(50,50,61); color: rgba(255,255,255,0.6); border: none;"
        " padding-left: 6px; height: 28px; }"));
    m_table->setAlternatingRowColors(true);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QTableView::customContextMenuRequested, this, &FileEraserViewController::showContextMenu);
    // The check box and the magnifier are only icons the model draws; this handler turns a click
    // on those two columns into an action. A click elsewhere just selects the row.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() == FileEraserTableModel::CheckBox)
            toggleSelect(index.row());
        else if (index.column() == FileEraserTableModel::Search)
            revealEntry(index.row());
    });

    auto *addMore = DialogKit::secondaryButton(m_listPage, QStringLiteral("添加更多"), QRect(20, 516, 110, 36));
    connect(addMore, &QAbstractButton::clicked, this, &FileEraserViewController::selectFileButtonAction);
    auto *clear = DialogKit::secondaryButton(m_listPage, QStringLiteral("清空列表"), QRect(140, 516, 110, 36));
    connect(clear, &QAbstractButton::clicked, this, &FileEraserViewController::clearListAction);
    auto *level = DialogKit::linkButton(m_listPage, QStringLiteral("设置擦除次数"), Fonts::light(13),
                                        QRect(262, 521, 120, 26), false);
    connect(level, &QPushButton::clicked, this, &FileEraserViewController::setButtonAction);
    m_eraseButton = DialogKit::primaryButton(m_listPage, QStringLiteral("立即擦除"), QRect(560, 516, 150, 36), 16);
    m_eraseButton->setObjectName(QStringLiteral("eraseButton"));
    connect(m_eraseButton, &QAbstractButton::clicked, this, &FileEraserViewController::eraserNowButtonAction);
}

void FileEraserViewController::buildProgressPage()
{
    m_progressPage = DialogKit::modulePage(this);
    m_progressPage->move(Slide::kWaitingX, 0);
    m_progressPage->hide();

    DialogKit::label(m_progressPage, QStringLiteral("正在擦除"), Fonts::regular(20), QRect(48, 70, 634, 32));
    m_eraserRoundLabel = DialogKit::label(m_progressPage, QString(), Fonts::light(13), QRect(48, 118, 634, 22), 0.8);
    m_eraserPathLabel = DialogKit::label(m_progressPage, QString(), Fonts::light(12), QRect(48, 144, 634, 22), 0.6);

    m_progressBar = new QProgressBar(m_progressPage);
    m_progressBar->setGeometry(48, 192, 634, 12);
    // The bar counts in thousandths; showProgress scales the run's fraction to this range.
    m_progressBar->setRange(0, 1000);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setStyleSheet(
        QStringLiteral("QProgressBar { background: rgb(32,32,39); border: none; border-radius: 6px; }"
                       "QProgressBar::chunk { background: rgb(18,115,239); border-radius: 6px; }"));

    // The pass in hand and the bytes done of all the run writes and reads back.
    m_progressLine = DialogKit::label(m_progressPage, QString(), Fonts::light(13), QRect(48, 212, 634, 22), 0.8);
    m_progressLine->setObjectName(QStringLiteral("progressLine"));

    m_eraserTypeLabel = DialogKit::captionedValue(m_progressPage, QStringLiteral("擦除标准："), 252);
    m_usedTimeLabel = DialogKit::captionedValue(m_progressPage, QStringLiteral("已用时间："), 280);
    m_timeLeftLabel = DialogKit::captionedValue(m_progressPage, QStringLiteral("剩余时间："), 308);

    m_longRunNote = DialogKit::label(
        m_progressPage, QStringLiteral("文件较大或覆盖次数较多时擦除需要较长时间，请耐心等待，不要关闭程序。"),
        Fonts::light(12), QRect(48, 350, 634, 40), 0.6, true);
    m_longRunNote->hide();
    // cancelShred replaces the note's text, so the original is kept here for
    // makeSureToEraserSelectFiles to put back before the next run.
    m_longRunText = m_longRunNote->text();

    m_cancelButton = DialogKit::secondaryButton(m_progressPage, QStringLiteral("取消"), QRect(309, 470, 112, 36));
    connect(m_cancelButton, &QAbstractButton::clicked, this, &FileEraserViewController::cancelShred);
}

// Makes either end page from one layout. The success page is final as built, apart from its
// history note, while the failure page's icon, title, detail, note and buttons are stored in
// members because showEndView rewrites them for each outcome: cancelled, failed verification,
// unknown writer or another problem.
QWidget *FileEraserViewController::buildEndPage(bool success)
{
    QWidget *page = DialogKit::modulePage(this);
    page->move(Slide::kWaitingX, 0);
    page->hide();
    auto *back = DialogKit::imageButton(page, QStringLiteral("btn_back"), QRect(20, 16, 28, 28));
    connect(back, &QAbstractButton::clicked, this, &FileEraserViewController::backToStartAction);
    auto *icon = new QLabel(page);
    icon->setPixmap(Images::pixmap(success ? QStringLiteral("ic_success_big") : QStringLiteral("ic_fail_big"),
                                   QSize(96, 96), devicePixelRatioF()));
    icon->setGeometry(317, 110, 96, 96);
    auto *title = DialogKit::label(page, endTitle(success), Fonts::regular(20), QRect(0, 226, kAreaWidth, 32));
    title->setAlignment(Qt::AlignCenter);
    if (!success) {
        m_failIcon = icon;
        m_failIconName = QStringLiteral("ic_fail_big");
        m_failTitle = title;
    }
    auto *text = DialogKit::label(page,
                                  success ? QStringLiteral("所选的文件和文件夹已被彻底擦除，无法再恢复。")
                                          : EraseTexts::notAllErasedDetail(),
                                  Fonts::light(13), QRect(24, 264, kAreaWidth - 48, 22), 0.6);
    text->setAlignment(Qt::AlignCenter);
    if (!success)
        m_failDetail = text;
    QLabel *note = DialogKit::label(page, QString(), Fonts::light(13), QRect(0, 318, kAreaWidth, 22), 0.8);
    note->setAlignment(Qt::AlignCenter);
    note->hide();
    (success ? m_successHistoryNote : m_failHistoryNote) = note;
    // The two pages use the same strip differently: the failure page has a note that stays hidden
    // until showEndView has a text for it, the success page a fixed line.
    if (!success) {
        m_endNote = DialogKit::label(page, QString(), Fonts::light(13), QRect(0, 292, kAreaWidth, 22), 0.8);
        m_endNote->setAlignment(Qt::AlignCenter);
        m_endNote->hide();
    } else {
        // Every entry was overwritten to its end: what kind of sanitization that is.
        auto *level = DialogKit::label(page, EraseTexts::clearLevelNote(), Fonts::light(12),
                                       QRect(24, 290, kAreaWidth - 48, 22), 0.6);
        level->setObjectName(QStringLiteral("clearLevel"));
        level->setAlignment(Qt::AlignCenter);
    }
    auto *ok = DialogKit::primaryButton(page, QStringLiteral("好"), QRect(305, 350, 120, 40), 16);
    connect(ok, &QAbstractButton::clicked, this, &FileEraserViewController::backToStartAction);
    if (!success) {
        m_failOkButton = ok;
        // It sits at the left of where the "好" button goes when both are shown, and is hidden
        // until a run leaves entries that may be retried.
        m_eraseAnywayButton = DialogKit::secondaryButton(page, QStringLiteral("仍然擦除"), QRect(240, 350, 120, 40),
                                                         16);
        m_eraseAnywayButton->hide();
        connect(m_eraseAnywayButton, &QAbstractButton::clicked, this, &FileEraserViewController::eraseAnywayAction);
    }
    return page;
}

// ---- adding -------------------------------------------------------------

void FileEraserViewController::viewDragAction(const QList<QByteArray> &paths)
{
    // Other paths of the same drop may have been added even when some were refused, so listChanged
    // runs in either case.
    const FileList::AddResult result = m_list.addRawPaths(paths, FileList::Source::Drop);
    if (result.ntfsRefused) {
        // Not inside the drop itself: the source's drag must finish first.
        QPointer<FileEraserViewController> self(this);
        dispatch::onMain([self] {
            if (self)
                NTFSViewController::showModal(self);
        });
    }
    listChanged();
}

void FileEraserViewController::addFromOpenPanel(const QStringList &paths, const QList<QByteArray> &undecodable)
{
    // The panel speaks text; the names on disk are bytes. A choice that does
    // not lead back to exactly one entry is left out rather than guessed.
    QList<QByteArray> raw;
    for (const QString &p : paths) {
        QByteArray bytes;
        // A path that fails here is logged and skipped, and the rest of the selection still goes
        // in. The undecodable names already are bytes and need no such lookup.
        if (FileList::rawPathForChosen(p, &bytes))
            raw.append(bytes);
        else
            Log::write(QStringLiteral("open panel choice not found as one entry"));
    }
    raw += undecodable;
    const FileList::AddResult result = m_list.addRawPaths(raw, FileList::Source::OpenPanel);
    // The message can open right here, unlike after a drop, because the file panel has already
    // finished.
    if (result.ntfsRefused)
        NTFSViewController::showModal(this);
    listChanged();
}

void FileEraserViewController::listChanged()
{
    // An empty list means nothing was taken, or the file panel was cancelled on the start page:
    // the user stays where they are.
    if (m_list.isEmpty())
        return;
    ensureListPage();
    // measureFolders skips folders that are already known or being measured, so calling it after
    // each addition costs no second walk.
    measureFolders();
    reloadTable();
    refreshHistoryButton();
    Slide::slideIn(m_listPage);
    changeSelectAllButtonState();
}

// Opens the file panel without blocking; the outcome comes through its finished signal.
// panelDirectoryEntered may close the panel and call this again with m_redirectPath set, which
// then takes the place of the desktop folder as the starting point.
void FileEraserViewController::selectFileButtonAction()
{
    auto *panel = new FileEraserOpenPanel(window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (m_redirectPath.size() > 1)
        start = m_redirectPath;
    panel->setDirectory(start);
    if (m_panelFrame.isNull()) {
        const QRect main = window()->frameGeometry();
        // The first panel is placed relative to the main window: for a window of 800 by 600 at
        // (100, 100) it opens at (150, 150) with 700 by 550. The qMax floors keep it usable over a
        // small window. Later panels reuse the frame the last one had.
        panel->setGeometry(main.x() + 50, main.y() + 50, qMax(400, main.width() - 100), qMax(300, main.height() - 50));
    } else {
        panel->setGeometry(m_panelFrame);
    }
    connect(panel, &QFileDialog::directoryEntered, this, &FileEraserViewController::panelDirectoryEntered);
    // The panel deletes itself on close, so the handler holds it through a guarded pointer and
    // checks that before reading the choice.
    QPointer<FileEraserOpenPanel> guard(panel);
    connect(panel, &QDialog::finished, this, [this, guard](int code) {
        if (!guard)
            return;
        m_panelFrame = guard->geometry();
        if (code == QDialog::Accepted)
            addFromOpenPanel(guard->chosenPaths(), guard->chosenUndecodable());
        else
            listChanged();
    });
    panel->open();
}

// Sends a panel that runs with root's rights from root's folders to those of the user being
// served. It works by closing the panel and opening a new one: m_redirectPath carries the new
// start folder over, and m_redirectPending keeps the new panel's own directory signals from
// starting another round.
void FileEraserViewController::panelDirectoryEntered(const QString &dir)
{
    // Started with root rights, the panel would show root's own folders; the
    // person at the desk means theirs.
    if (!m_services.paths->runsAsAdministrator() || m_redirectPending)
        return;
    const QString userName = SettingsFile::redirectUserName();
    Log::write(QStringLiteral("userName====:%1").arg(userName));
    Log::write(QStringLiteral("diyici  ====:%1").arg(dir));
    const QString rootHome = QStringLiteral("/root");
    if (!dir.startsWith(rootHome) || userName.isEmpty())
        return;
    Log::write(QStringLiteral("userSelectSavePath====:%1").arg(dir));
    // For "/root/Desktop/work" the rest is "/Desktop/work"; if the user's home is "/home/user",
    // m_redirectPath becomes "/home/user/Desktop/work". When no home is found, m_redirectPath
    // keeps its earlier value.
    const QString rest = dir.mid(rootHome.size());
    Log::write(QStringLiteral("newSavePath====:%1").arg(rest));
    for (const char *folder : {"/Desktop", "/Downloads", "/Documents"}) {
        if (rest.startsWith(QLatin1String(folder))) {
            const QString home = m_services.paths->homeOfUser(userName);
            if (!home.isEmpty())
                m_redirectPath = home + rest;
            break;
        }
    }
    Log::write(QStringLiteral("lastSavePath====:%1").arg(m_redirectPath));
    m_redirectPending = true;
    if (auto *panel = qobject_cast<QFileDialog *>(sender())) {
        // Disconnecting first keeps reject() from running the finished handler, which would treat
        // this as the user's cancel and call listChanged. That handler also stores the frame, so
        // it has to be stored by hand here.
        disconnect(panel, nullptr, this, nullptr);
        m_panelFrame = panel->geometry();
        panel->reject();
    }
    QPointer<FileEraserViewController> self(this);
    dispatch::after(300, [self] {
        if (self)
            self->selectFileButtonAction();
    });
    // Both delays count from now, so the flag outlasts the reopening at 300 ms by 1200 ms and
    // covers the signals the new panel sends while it opens.
    dispatch::after(1500, [self] {
        if (self)
            self->m_redirectPending = false;
    });
}

// ---- list page ------------------------------------------------------------

void FileEraserViewController::reloadTable()
{
    m_model->reloadData();
}

void FileEraserViewController::clearListAction()
{
    // The walks are stopped before the list is emptied, since their results would concern entries
    // that are no longer there.
    stopMeasuring();
    m_list.clear();
    reloadTable();
    m_startPage->show();
    if (m_listPage)
        Slide::slideOut(m_listPage);
    changeSelectAllButtonState();
}

// Brings what depends on the selection into line with m_list: the count, the erase button, the
// select-all caption and the check boxes. Code that changes the selection or the number of entries
// calls it afterwards; nothing here happens by itself.
void FileEraserViewController::changeSelectAllButtonState()
{
    if (!m_listPage)
        return;
    const FileList::SelectState state = m_list.returnSelectAllState();
    const int selected = m_list.selectedCount();
    if (selected > 0) {
        const QFont bold = Fonts::bold(14);
        // The label shows rich text, so the font family is escaped before it goes into the style
        // attribute. With 3 of 10 entries ticked the line reads "已选择：3/10 项", the 3 in bold.
        const QString number = QStringLiteral(
                                   "<span style=\"font-family:'%1'; font-size:14px; font-weight:bold;\">%2</span>")
                                   .arg(bold.family().toHtmlEscaped())
                                   .arg(selected);
        m_countLabel->setText(QStringLiteral("已选择：%1/%2 项").arg(number).arg(m_list.count()));
    } else {
        m_countLabel->setText(m_list.selectionText());
    }
    // No selection disables the button; eraserNowButtonAction checks the same condition again for
    // itself.
    m_eraseButton->setButtonEnabled(state != FileList::SelectState::None);
    m_selectAllButton->setTextWithName(
        state == FileList::SelectState::All ? QStringLiteral("取消全选") : QStringLiteral("全选"), 12);
    // The check box icons are drawn from each entry's isSelect, so the visible rows must be told
    // to repaint. An empty table has no last row to build an index from, hence the test.
    if (m_model->rowCount() > 0)
        Q_EMIT m_model->dataChanged(m_model->index(0, 0),
                                    m_model->index(m_model->rowCount() - 1, FileEraserTableModel::ColumnCount - 1));
}

void FileEraserViewController::setAllSelectOrNoSelect()
{
    if (m_list.isEmpty())
        return;
    m_list.setAllSelectOrNoSelect();
    changeSelectAllButtonState();
}

void FileEraserViewController::toggleSelect(int row)
{
    m_list.toggleSelected(row);
    changeSelectAllButtonState();
}

void FileEraserViewController::sortButtonAction()
{
    ensureListPage();
    // While the menu is open a further click does nothing. A popover that is no longer flagged
    // open but still exists is closed before a new one replaces it.
    if (m_sortPopover && m_sortPopover->isOpenFlagSet())
        return;
    if (m_sortPopover)
        m_sortPopover->closeNow();
    auto *menu = new FileEraserSortVC(m_sortKey, m_sortAD);
    menu->setDelegate(this);
    m_sortPopover = new PopoverWindow(menu, window());
    // The menu's window took the pointer: the button never heard it leave and
    // would keep its hover border once the menu is gone.
    connect(m_sortPopover, &PopoverWindow::closed, this, [this] {
        if (!m_sortButton->rect().contains(m_sortButton->mapFromGlobal(QCursor::pos()))) {
            m_sortButton->setAttribute(Qt::WA_UnderMouse, false);
            m_sortButton->update();
        }
    });
    // The menu is anchored at the middle of the button's lower edge, (55, 28) in a button of 110
    // by 28, translated to window coordinates.
    m_sortPopover->popUp(m_sortButton->mapTo(window(), QPoint(m_sortButton->width() / 2, m_sortButton->height())));
}

// Receives the choice from the sort menu. The key and direction are stored first, so that both the
// button's title and a menu opened later show them; the sorting itself is done by a job and the
// table follows when that ends.
void FileEraserViewController::selectSortbyType(int key, int ad)
{
    if (m_sortPopover)
        m_sortPopover->closeNow();
    m_sortKey = key;
    m_sortAD = ad;
    ensureListPage();
    m_sortButton->setText(sortTitle(key, ad));
    // A sort still running is given up: whichever ended last must not undo
    // the order the user chose last.
    delete m_sortJob;
    const bool descending = ad == FileEraserSortVC::kDescending;
    m_sortJob = new FunctionJob<FileObjList>(
        [copy = m_list.entries(), key, descending](const CancelToken &) {
            return FileList::sorted(copy, key, descending);
        },
        this);
    m_sortJob->onFinished([this](const FileObjList &sorted, JobOutcome outcome) {
        if (outcome == JobOutcome::Cancelled)
            return;
        // The list may have changed while the copy was sorted.
        m_list.adoptOrder(sorted);
        reloadTable();
    });
    connect(m_sortJob, &Job::finished, m_sortJob, &QObject::deleteLater);
    m_sortJob->start();
}

// Starts one job for the folders whose size is still unknown. m_measuring holds the paths already
// in some job: if B is dropped while A is being walked, this call finds both unmeasured but starts
// a job for B alone. Several jobs can therefore run side by side, each listed in m_sizeJobs.
void FileEraserViewController::measureFolders()
{
    FileObjList folders;
    for (const FileObj &o : m_list.unmeasuredFolders()) {
        if (!m_measuring.contains(o.path))
            folders.append(o);
    }
    if (folders.isEmpty())
        return;
    for (const FileObj &o : std::as_const(folders))
        m_measuring.insert(o.path);
    auto *job = new SelectionSizeJob(folders, this);
    job->onProgress([this](const JobEvents<EntrySize> &measured) {
        for (const EntrySize &e : measured.events) {
            // The path leaves the set as soon as its size is in. The row is looked up now, not
            // remembered from the start, because sorting or adding may have moved it in the
            // meantime.
            m_measuring.remove(e.path);
            if (m_list.setContentsMeasured(e.path, e.size.bytes, e.size.allocated, e.size.incomplete))
                m_model->rowChanged(m_list.rowOf(e.path));
        }
    });
    connect(job, &Job::finished, this, [this, job] {
        // Entries the job ended without measuring are released as well, otherwise they would count
        // as in progress and no later call would take them up.
        for (const FileObj &o : job->entries())
            m_measuring.remove(o.path);
        m_sizeJobs.removeOne(job);
        job->deleteLater();
    });
    m_sizeJobs.append(job);
    job->start();
}

void FileEraserViewController::stopMeasuring()
{
    // Deleting a job cancels its walk and waits for it to stop.
    qDeleteAll(std::exchange(m_sizeJobs, {}));
    m_measuring.clear();
}

void FileEraserViewController::aboutButtonAction()
{
    LinkOpener::openNamed(this, QStringLiteral("SupportTeam"));
}

// Gives the path for opening or revealing an entry, or an empty string when there is nothing to
// do. A row outside the list is passed over silently; an entry without a path is reported to the
// user first. Callers just test for empty.
QString FileEraserViewController::entryPathForAction(int row)
{
    if (row < 0 || row >= m_list.count())
        return QString();
    const QString path = m_list.at(row).shownPath;
    if (path.isEmpty())
        QMessageBox::critical(window(), QString(), QStringLiteral("文件夹不能打开"));
    return path;
}

void FileEraserViewController::revealEntry(int row)
{
    const QString path = entryPathForAction(row);
    if (!path.isEmpty())
        m_services.workspace->revealInFileManager(path);
}

void FileEraserViewController::openEntry(int row)
{
    const QString path = entryPathForAction(row);
    if (!path.isEmpty())
        m_services.workspace->openPath(path);
}

void FileEraserViewController::showContextMenu(const QPoint &pos)
{
    const QModelIndex index = m_table->indexAt(pos);
    if (m_list.isEmpty() || !index.isValid() || m_list.at(index.row()).shownPath.isEmpty())
        return;
    // The row is captured by number and the menu runs its own event loop, so the list could change
    // before an entry is picked. entryPathForAction checks the range again for that reason.
    const int row = index.row();
    QMenu menu(m_table);
    DialogKit::styleMenu(&menu);
    menu.addAction(QStringLiteral("打开"), this, [this, row] { openEntry(row); });
    menu.addAction(QStringLiteral("在文件夹中查看"), this, [this, row] { revealEntry(row); });
    menu.exec(m_table->viewport()->mapToGlobal(pos));
}

void FileEraserViewController::refreshHistoryButton()
{
    m_historyImage = FileEraserWorkflow::hasUnseenHistory() ? QStringLiteral("ic_history")
                                                            : QStringLiteral("ic_history_none");
    for (TCImageButton *b : std::as_const(m_historyButtons))
        b->setImageFromFileNormalName(m_historyImage, m_historyImage, m_historyImage, m_historyImage);
}

// ---- panels -----------------------------------------------------------------

void FileEraserViewController::setButtonAction()
{
    // A new panel is made for each opening and given to the container. It reports back through the
    // delegate, and closeSetEraserLevelView then slides the container away.
    m_levelPanel = new SetEraserLevelVC(m_levelContainer);
    m_levelPanel->setDelegate(this);
    m_levelContainer->present(m_levelPanel);
}

void FileEraserViewController::closeSetEraserLevelView()
{
    m_levelContainer->dismiss();
}

void FileEraserViewController::historyButtonAction()
{
    // Marked as seen before the refresh: in the other order the buttons would go on showing the
    // unseen icon while the history is open.
    FileEraserWorkflow::markHistorySeen();
    refreshHistoryButton();
    m_historyView = new HistoryViewController(m_historyContainer);
    m_historyView->setDelegate(this);
    m_historyContainer->present(m_historyView);
    m_historyView->getEraserHistory();
}

void FileEraserViewController::closeHistoryView()
{
    m_historyContainer->dismiss();
}

// ---- the run ----------------------------------------------------------------

void FileEraserViewController::eraserNowButtonAction()
{
    // The run pages are prepared while the dialog is up, so that the slide after the confirmation
    // need not wait for them to be built. Nothing is erased here; that begins when the dialog
    // calls makeSureToEraserSelectFiles.
    if (m_running || m_list.selectedCount() == 0)
        return;
    ensureRunPages();
    Slide::placeWaiting(m_progressPage);
    auto *dialog = new ConfirmEraseViewController;
    dialog->setDelegate(this);
    const FileObjList chosen = m_list.selectedEntries();
    // What the confirmation says is what the run's report lists.
    const QList<StorageWarning> warnings = FileEraserWorkflow::storageWarnings(chosen);
    dialog->setStorageWarning(StorageWarning::text(warnings));
    m_workflow->useStorageWarnings(warnings);
    // A large folder takes a while to count: the dialog opens at once and
    // says the total when the walk has it. The walks go with the dialog.
    m_confirm = dialog;
    // The choice of an earlier run must not carry over. The new one is read from the dialog
    // through m_confirm once the user confirms.
    m_chosenTrash.clear();
    // The dialog is the parent of both jobs, so neither can outlive it and their handlers may use
    // the plain pointer.
    auto *measure = new SelectionSizeJob(chosen, dialog);
    measure->onFinished([dialog](const SelectionSize &size, JobOutcome outcome) {
        if (outcome == JobOutcome::Cancelled)
            return;
        dialog->setSelectionText(
            EraseTexts::selectionText(size.items, size.folders, size.filesInside, size.bytes, size.incomplete));
        dialog->setKeptContentNote(EraseTexts::keptContentText(size.keptFiles, size.keptBytes));
    });
    measure->start();
    // The trash's older copies are other files: listed for the user to keep
    // or take, never taken unseen.
    auto *copies = new FunctionJob<QList<traces::TrashCopy>>(
        [chosen](const CancelToken &) { return FileEraserWorkflow::trashCopiesOf(chosen); }, dialog);
    copies->onFinished([dialog](const QList<traces::TrashCopy> &found, JobOutcome outcome) {
        if (outcome != JobOutcome::Cancelled)
            dialog->setTrashCopies(found);
    });
    copies->start();
    DialogViewController::runModal(dialog, this);
}

void FileEraserViewController::makeSureToEraserSelectFiles()
{
    // The run walks the folders itself; counting them too would only slow it.
    stopMeasuring();
    // A retry and a first run both come through here. The list page is needed even if nobody has
    // opened it, because the slide's callback uses it without a test.
    ensureListPage();
    ensureRunPages();
    // The confirmation dialog is still open at this point when it made the call, so its check box
    // can be read; without a dialog there are no trash copies to take.
    m_chosenTrash = m_confirm ? m_confirm->chosenTrashCopies() : QList<traces::TrashCopy>();
    m_longRunNote->hide();
    m_longRunNote->setText(m_longRunText);
    m_cancelButton->setButtonEnabled(true);
    // Set now, not when the workflow starts, so that a second click or a request to stop during
    // the opening delay already finds a run under way.
    m_running = true;
    // A retry starts on the fail page, which stays until the progress page
    // has slid in over it.
    const bool fromFailPage = m_failPage->isVisible() && m_failPage->x() < Slide::kWaitingX;
    Slide::placeWaiting(m_successPage);
    if (!fromFailPage)
        Slide::placeWaiting(m_failPage);
    m_progressBar->setValue(0);
    m_eraserRoundLabel->clear();
    m_eraserPathLabel->clear();
    m_usedTimeLabel->clear();
    m_progressLine->clear();
    m_timeLeftLabel->setText(RunProgressText::timeLeft(-1));
    m_eraserTypeLabel->setText(m_workflow->standard().name);
    QPointer<FileEraserViewController> self(this);
    Slide::slideIn(m_progressPage, [self, fromFailPage] {
        if (!self)
            return;
        // The list page is put away only once the progress page covers it; hiding it at once would
        // bare the background during the slide.
        self->m_listPage->hide();
        self->m_listPage->move(Slide::kWaitingX, 0);
        if (fromFailPage)
            Slide::placeWaiting(self->m_failPage);
        self->m_eraserTypeLabel->setText(self->m_workflow->standard().name);
    });

    // These are leftovers of the previous run. Clearing m_unconfirmedWriters does not hurt a
    // retry, since eraseAnywayAction has already copied it to m_retryEntries.
    m_isCancel = false;
    m_isFailedEraser = false;
    m_deleteErrorArr.clear();
    m_unconfirmedWriters.clear();
    // The delay lets the page slide in before the work begins. Cancel already works meanwhile:
    // cancelShred sets m_isCancel, and beginRemove then does not start the workflow.
    dispatch::after(kBeginDelayMs, [self] {
        if (self)
            self->beginRemove();
    });
}

void FileEraserViewController::beginRemove()
{
    // The host is told to hold its module switch for the length of the run; showEndView gives the
    // counterpart with true.
    if (m_superDelegate)
        m_superDelegate->canChangeType(false);
    m_eraserTimeR = 0;
    // At least 1 ms, because a QTimer with interval 0 fires on each pass of the event loop. The
    // direct call after it fills the label at once and counts as the first tick, so the counter
    // stands at 1 from the start and at 4 after three timeouts.
    m_eraserTimer.start(qMax(1, Timing::ms(kClockMs)));
    tickEraserTimer();
    const FileObjList entries = m_retryEntries.isEmpty() ? m_list.selectedEntries() : m_retryEntries;
    // A retry of the entries refused for an unknown writer takes no trash copies again.
    if (m_isCancel
        || !m_workflow->start(entries, m_retryEntries.isEmpty() ? m_chosenTrash : QList<traces::TrashCopy>())) {
        // Nothing selected any more, or cancelled before the start: the run
        // ends at once with nothing erased.
        FileEraserReport none;
        none.entries = entries;
        for (FileObj &o : none.entries)
            o.failStr = EraseTexts::failedText();
        none.outcome = m_isCancel ? FileEraseRunOutcome::Cancelled : FileEraseRunOutcome::AllErased;
        runFinished(none);
    }
}

void FileEraserViewController::tickEraserTimer()
{
    ++m_eraserTimeR;
    m_usedTimeLabel->setText(ElapsedText::of(m_eraserTimeR));
}

void FileEraserViewController::showProgress(const FileEraserProgress &progress)
{
    // A report that arrives after the end page has taken over would otherwise write to a finished
    // page and restart the note's timer.
    if (!m_running)
        return;
    m_eraserRoundLabel->setText(EraseTexts::countText(progress.itemCount, progress.itemsDone));
    // The share of the bytes to write and read back, measured before the
    // first write: no floor to sit on and no leap when the walk finds the
    // next file.
    m_progressBar->setValue(int(std::lround(std::clamp(progress.job.fraction, 0.0, 1.0) * 1000)));
    // Without a pass count there is no line to compose yet. After a cancel the pass and the
    // remaining time stay as they were, since they describe work that will not be done.
    if (progress.run.passes > 0 && !m_isCancel) {
        m_progressLine->setText(RunProgressText::line(progress.run));
        m_timeLeftLabel->setText(RunProgressText::timeLeft(progress.run.secondsLeft));
    }
    // The tooltip holds the last full path, so comparing with it avoids measuring and cutting the
    // same text again at each report.
    if (m_eraserPathLabel->toolTip() != progress.currentPath) {
        // A long path is cut in its middle, where it says least; the tooltip has it whole.
        m_eraserPathLabel->setText(DialogKit::elided(m_eraserPathLabel->font(), progress.currentPath, Qt::ElideMiddle,
                                                     m_eraserPathLabel->width()));
        m_eraserPathLabel->setToolTip(progress.currentPath);
    }
    // cancelShred has stopped this timer and put its own text in the note; a report still on its
    // way must not start the timer again.
    if (m_isCancel)
        return;
    // An idle timer marks the first report of a run: the note is shown then, and the timer shows
    // it again at intervals.
    if (!m_eraserBigTimer.isActive()) {
        m_eraserBigTimer.start(qMax(1, Timing::ms(kBigFileNoteMs)));
        showBigFileNote();
    }
}

void FileEraserViewController::showBigFileNote()
{
    m_longRunNote->show();
}

QList<Module::Entry> FileEraserViewController::navigationEntries() const
{
    return {{QStringLiteral("文件擦除"), QStringLiteral("ic_file")}};
}

// Only asks for the stop. The run is over when runFinished arrives, and until then m_running stays
// true. The test of m_isCancel makes repeated calls harmless, which stopRunningTask relies on when
// several callers ask in turn.
void FileEraserViewController::cancelShred()
{
    if (!m_running || m_isCancel)
        return;
    m_isCancel = true;
    // Said at once: the file in progress stops within one chunk, but the
    // user should not wonder whether the click was taken.
    m_eraserBigTimer.stop();
    m_longRunNote->setText(EraseTexts::cancelNote());
    m_longRunNote->show();
    m_cancelButton->setButtonEnabled(false);
    m_workflow->cancel();
}

// Calls whenStopped once no erasure is running: immediately if there is none, otherwise after the
// run has been cancelled and has ended. An empty function is allowed and just requests the stop.
void FileEraserViewController::stopRunningTask(std::function<void()> whenStopped)
{
    if (!m_running) {
        if (whenStopped)
            whenStopped();
        return;
    }
    // Queued before the cancel, so that the callback is in place however soon the end is reported.
    if (whenStopped)
        m_whenStopped.append(std::move(whenStopped));
    cancelShred();
}

void FileEraserViewController::runFinished(const FileEraserReport &report)
{
    // "仍然擦除" allows an unconfirmed writer for its own run only.
    m_workflow->allowUnconfirmedWriters(false);
    m_retryEntries.clear();
    // The run has ended and is recorded: whoever waits to quit may go on.
    const QList<std::function<void()>> waiting = std::exchange(m_whenStopped, {});
    QPointer<FileEraserViewController> self(this);
    // m_running stays true during this delay. A caller that asks for a stop in that time is
    // queued, and showEndView serves it when it drains m_whenStopped again.
    dispatch::after(kEndDelayMs, [self, report] {
        if (self)
            self->showEndView(report);
    });
    // The end view is scheduled first and the loop uses only the local list, because a callback
    // may begin to shut the program down.
    for (const auto &fn : waiting)
        fn();
}

// Turns the report into the final page. It releases what beginRemove took, updates the list,
// chooses the success or failure page, fills the one note that matters most, tells the host, and
// at last clears m_running so that a new run can start.
void FileEraserViewController::showEndView(const FileEraserReport &report)
{
    m_eraserBigTimer.stop();
    m_longRunNote->hide();
    m_eraserTimer.stop();
    if (m_superDelegate)
        m_superDelegate->canChangeType(true);

    m_isFailedEraser = report.permissionDenied;
    m_deleteErrorArr = report.entries;
    // A retry took its entries from the earlier report, not from the list's selection, so there is
    // nothing to remove for it. After a normal run the selected rows go, whatever their outcome;
    // the report keeps them.
    if (!m_retried)
        m_list.removeSelected();
    m_retried = false;
    // After a cancel no retry is offered, even if some entries had been refused for an unknown
    // writer by then.
    m_unconfirmedWriters = m_isCancel ? FileObjList() : FileEraserWorkflow::refusedForUnknownWriter(report);
    m_eraseAnywayButton->setVisible(!m_unconfirmedWriters.isEmpty());
    // The safe answer stays the primary button on the right.
    m_failOkButton->move(m_unconfirmedWriters.isEmpty() ? 305 : 370, m_failOkButton->y());
    QWidget *endPage = m_successPage;
    // A cancel that came after the last entry was erased stopped nothing:
    // the run is what the engine did.
    const bool cancelled = report.outcome == FileEraseRunOutcome::Cancelled;
    if (report.outcome != FileEraseRunOutcome::AllErased) {
        m_endNote->hide();
        // A folder is one result with its files' troubles in problems, so a failed verification is
        // searched for at both levels.
        const bool mismatch = std::any_of(
            report.results.cbegin(), report.results.cend(), [](const erasure::EntryResult &r) {
                return r.outcome == erasure::EntryOutcome::VerifyFailed
                       || std::any_of(r.problems.cbegin(), r.problems.cend(), [](const erasure::EraseProblem &p) {
                              return p.outcome == erasure::EntryOutcome::VerifyFailed;
                          });
            });
        // A cancel can stop in the middle of a file: that one is neither
        // erased nor intact, and the page must not say it is still in place.
        QStringList damaged;
        for (const erasure::EntryResult &r : report.results) {
            if (r.filesDamaged > 0)
                damaged << EraseTexts::displayPath(r.path);
        }
        const QString detail = cancelled ? EraseTexts::cancelledDetail(damaged) : EraseTexts::notAllErasedDetail();
        m_failDetail->setText(DialogKit::elided(m_failDetail->font(), detail, Qt::ElideMiddle, m_failDetail->width()));
        m_failDetail->setToolTip(detail);
        // A cancel is the user's choice, not a failure: grey, "已取消".
        m_failIconName = cancelled ? QStringLiteral("ic_cancel_big") : QStringLiteral("ic_fail_big");
        m_failIcon->setPixmap(Images::pixmap(m_failIconName, QSize(96, 96), devicePixelRatioF()));
        m_failTitle->setText(cancelled ? EraseTexts::cancelledTitle() : endTitle(false));
        // There is room for one note, so the order is a ranking: the user's cancel, then data that
        // did not read back as written, then entries that may be retried, then whatever endNote
        // finds to say.
        if (cancelled) {
            m_endNote->setText(EraseTexts::cancelNote());
            m_endNote->show();
        } else if (mismatch) {
            m_endNote->setText(EraseTexts::verifyFailedNote());
            m_endNote->show();
        } else if (!m_unconfirmedWriters.isEmpty()) {
            m_endNote->setText(EraseTexts::writerUnknownNote(int(m_unconfirmedWriters.size())));
            m_endNote->show();
        } else if (const QString note = EraseTexts::endNote(report.results); !note.isEmpty()) {
            // A path can be long: cut in its middle, whole in the tooltip.
            m_endNote->setText(DialogKit::elided(m_endNote->font(), note, Qt::ElideMiddle, m_endNote->width() - 48));
            m_endNote->setToolTip(note);
            m_endNote->show();
        }
        endPage = m_failPage;
    }
    // A run that had no entries is not announced, as nothing took place that the user would want
    // to hear of.
    if (m_superDelegate && !report.entries.isEmpty()) {
        const QString outcome = cancelled ? EraseTexts::cancelNote() : endTitle(endPage == m_successPage);
        m_superDelegate->runEnded(QStringLiteral("文件擦除"), outcome);
    }
    QLabel *note = endPage == m_successPage ? m_successHistoryNote : m_failHistoryNote;
    // The note appears only when a run with entries could not be written to the history; it then
    // names the database status as the reason.
    if (report.recorded() || report.entries.isEmpty()) {
        note->hide();
    } else {
        note->setText(EraseTexts::notRecordedNote(DoDataBase::statusText(report.history.status)));
        note->show();
    }
    QPointer<FileEraserViewController> self(this);
    Slide::slideIn(endPage, [self] {
        if (!self)
            return;
        // As with the list page before, the old page leaves only after the new one has covered it.
        self->m_progressPage->hide();
        self->m_progressPage->move(Slide::kWaitingX, 0);
    });

    refreshHistoryButton();
    reloadTable();
    m_running = false;

    // The run is recorded: whoever waited for its end (a quit) may go on.
    const QList<std::function<void()>> waiting = std::exchange(m_whenStopped, {});
    for (const std::function<void()> &f : waiting)
        f();
}

void FileEraserViewController::eraseAnywayAction()
{
    if (m_running || m_unconfirmedWriters.isEmpty())
        return;
    if (!QuestionDialog::ask(this, EraseTexts::eraseAnywayQuestion(), EraseTexts::eraseAnywayDetail(),
                             QStringLiteral("取消"), QStringLiteral("仍然擦除")))
        return;
    // The order matters: beginRemove picks m_retryEntries over the list's selection, and the
    // permission has to be set before it starts the workflow. runFinished withdraws both, so the
    // next ordinary run is unaffected; m_retried lasts until showEndView has read it.
    m_retryEntries = m_unconfirmedWriters;
    m_retried = true;
    m_workflow->allowUnconfirmedWriters(true);
    makeSureToEraserSelectFiles();
}

void FileEraserViewController::backToStartAction()
{
    stopMeasuring();
    m_list.clear();
    reloadTable();
    m_startPage->show();
    // The end pages may not have been built, and at most one of them is on screen; the position
    // test keeps a waiting page from being slid out.
    for (QWidget *page : {m_successPage, m_failPage}) {
        if (page && page->isVisible() && page->x() < Slide::kWaitingX)
            Slide::slideOut(page);
    }
    // The list page is not the one on screen here, so it is put back to its waiting place without
    // a slide.
    if (m_listPage) {
        m_listPage->hide();
        m_listPage->move(Slide::kWaitingX, 0);
    }
    changeSelectAllButtonState();
}

void FileEraserViewController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::window());
}
