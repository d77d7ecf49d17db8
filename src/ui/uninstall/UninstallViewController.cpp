#include "ui/uninstall/UninstallViewController.h"

#include "core/dispatch/Dispatch.h"
#include "core/uninstall/UninstallTexts.h"
#include "ui/modules/ModuleHost.h"
#include "ui/uninstall/MakeSureUninstallViewController.h"
#include "ui/uninstall/UninstallProgressViewController.h"
#include "ui/uninstall/UninstallSearchField.h"
#include "ui/uninstall/UninstallTableModel.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/PopoverWindow.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/TextImageButton.h"

#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QTableView>

namespace {

// Milliseconds between accepting the confirmation window and calling doRemove; the screen may be
// destroyed in that time, so the delayed call has to check for it.
constexpr int kConfirmDelayMs = 500;

TextImageButton *smallButton(QWidget *parent, const QString &text, const QRect &frame)
{
    auto *b = new TextImageButton(parent);
    b->setImageFromFileNormalName(QStringLiteral("btn_s_normal"), QStringLiteral("btn_s_hover"),
                                  QStringLiteral("btn_s_hover"), QStringLiteral("btn_s_disable"));
    b->setGeometry(frame);
    b->setTextWithName(text, 12);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The count label shows rich text, so plain text has to pass through here before it is joined with
// markup; otherwise a "<" or "&" in it would be read as HTML.
QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

// Auto-exclusive works among checkable buttons with the same parent, so the three tabs behave as a
// radio group without a QButtonGroup: checking one unchecks the others.
UninstallTabButton::UninstallTabButton(const QString &image, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , m_image(image)
{
    setText(title);
    setCheckable(true);
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setFont(Fonts::regular(13));
}

void UninstallTabButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(rect(), Images::pixmap(imageName(), size(), devicePixelRatioF()));
    p.setFont(font());
    // The checked state is tested first, so the chosen tab keeps full white even while a scan has
    // disabled the tabs; the others drop from 0.7 to 0.35 opacity.
    p.setPen(getColor(255, 255, 255, isChecked() ? 1.0 : (isEnabled() ? 0.7 : 0.35)));
    // The title starts 38 pixels in and stops 8 short of the right edge: on a 110-pixel tab that
    // leaves 64 pixels for the text.
    p.drawText(rect().adjusted(38, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

UninstallViewController::UninstallViewController(QWidget *parent)
    : UninstallViewController(UninstallWorkflow::Dependencies{}, parent)
{
}

// The order matters: connectWorkflow needs m_workflow, and the two refresh calls at the end read
// the model, the label and the buttons that build makes. No scan starts here; that waits for
// moduleShown.
UninstallViewController::UninstallViewController(UninstallWorkflow::Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
{
    m_workflow = new UninstallWorkflow(std::move(dependencies), this);
    resize(730, 580);
    build();
    connectWorkflow();
    updateHeader();
    changeSelectAllButtonState();
}

UninstallViewController::~UninstallViewController()
{
    // The popover was given the top-level window as its parent, not this screen, so it has to be
    // closed explicitly here.
    if (m_sortPopover)
        m_sortPopover->closeNow();
    // Both windows go while this object's members still exist, since their signals are connected
    // to lambdas that use them. The QPointers are null if a window is already gone, and deleting
    // null does nothing.
    delete m_makeSureWindow.data();
    delete m_progressWindow.data();
}

// The title is the same string that the removalFinished handler passes to the host's runEnded;
// change both together.
QList<Module::Entry> UninstallViewController::entries()
{
    return {{QStringLiteral("软件卸载"), QStringLiteral("ic_uninstall")}};
}

void UninstallViewController::moduleShown(int, bool)
{
    // Reading the machine's application folders costs a moment: it is paid
    // when the user first opens the uninstaller, not at every start.
    begimScanFile();
}

// Only a removal counts as a running task. A scan or a gathering of related files does not, and
// stopRunningTask just cancels it.
bool UninstallViewController::hasRunningTask() const
{
    return m_workflow->isRemoving();
}

// With no removal under way, other work is cancelled and the callback runs at once. During a
// removal the callback is kept, and the removalFinished handler calls it when the run has really
// ended.
void UninstallViewController::stopRunningTask(std::function<void()> whenStopped)
{
    if (!m_workflow->isRemoving()) {
        m_workflow->cancel();
        whenStopped();
        return;
    }
    // Queued before cancel(), so that the callback is already in the list should the cancelled run
    // end during that call.
    m_whenStopped.append(std::move(whenStopped));
    m_workflow->cancel();
}

void UninstallViewController::build()
{
    const QStringList images = {QStringLiteral("tab_app"), QStringLiteral("tab_wid"), QStringLiteral("tab_plugin")};
    const QStringList titles = {QStringLiteral("应用程序"), QStringLiteral("小部件"), QStringLiteral("插件")};
    for (int i = 0; i < 3; ++i) {
        m_tabs[i] = new UninstallTabButton(images[i], titles[i], this);
        m_tabs[i]->setObjectName(QStringLiteral("tab%1").arg(i));
        m_tabs[i]->setGeometry(20 + i * 114, 20, 110, 32);
        // The index is captured by value, since the loop variable is gone by the time a tab is
        // clicked.
        connect(m_tabs[i], &QAbstractButton::clicked, this, [this, i] { segmentSelectWithIndex(i); });
    }
    // setChecked does not emit clicked, so segmentSelectWithIndex is not entered here, where the
    // model and table do not exist yet.
    m_tabs[0]->setChecked(true);

    m_search = new UninstallSearchField(this);
    m_search->setGeometry(392, 22, 180, 28);
    connect(m_search, &UninstallSearchField::textChanged, this, &UninstallViewController::searchTextChanged);
    connect(m_search, &UninstallSearchField::cleared, this, &UninstallViewController::closeSearchButton);

    m_sortButton = new TextImageButton(this);
    m_sortButton->setObjectName(QStringLiteral("sortButton"));
    m_sortButton->setImageFromFileNormalName(QStringLiteral("sortby"), QStringLiteral("sortby_press"),
                                             QStringLiteral("sortby_hover"), QStringLiteral("sortby"));
    m_sortButton->setGeometry(582, 22, 128, 28);
    m_sortButton->setTextWithName(UninstallTexts::sortTitle(false, false), 12);
    m_sortButton->setCursor(Qt::PointingHandCursor);
    DialogKit::addDropDownArrow(m_sortButton);
    connect(m_sortButton, &TextImageButton::pressCompleted, this, &UninstallViewController::sortButtonAction);

    m_model = new UninstallTableModel(this);
    // The model marks only its own copy of the item as asked for. The copy in m_all is marked too,
    // or the next showList from m_all would bring back an unmarked row and have the same size
    // measured again.
    m_model->sizeNeeded = [this](const AMAppItem &item) {
        for (AMAppItem &own : m_all[int(item.kind)])
            if (own.path == item.path)
                own.bIsGetSize = true;
        m_workflow->measure(item);
    };
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("appTable"));
    m_table->setGeometry(20, 66, 690, 432);
    // The model has to be set before the column widths, the stretch mode and the selection
    // connection below: the header has no sections without it, and setModel installs a new
    // selection model.
    m_table->setModel(m_model);
    m_table->setItemDelegateForColumn(UninstallTableModel::AppName, new AppNameDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setMouseTracking(true);
    m_table->setIconSize(QSize(16, 16));
    m_table->setFont(Fonts::light(13));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(52);
    QHeaderView *header = m_table->horizontalHeader();
    header->setFont(Fonts::light(12));
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    m_table->setColumnWidth(UninstallTableModel::CheckBox, 40);
    m_table->setColumnWidth(UninstallTableModel::Version, 120);
    m_table->setColumnWidth(UninstallTableModel::Size, 120);
    m_table->setColumnWidth(UninstallTableModel::Uninstall, 48);
    // The name column takes what the fixed widths leave: 690 - (40 + 120 + 120 + 48) = 362 pixels,
    // less the vertical scroll bar when there is one.
    header->setSectionResizeMode(UninstallTableModel::AppName, QHeaderView::Stretch);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setStyleSheet(QStringLiteral(
        "QTableView { background: rgb(32,32,39); color: white; border: none; border-radius: 6px;"
        " alternate-background-color: rgb(38,38,46); selection-background-color: rgba(18,115,239,0.45); }"
        "QTableView::item { padding-left: 4px; border: none; }"
        "QHeaderView::section { background: rgb(50,50,61); color: rgba(255,255,255,0.6); border: none;"
        " padding-left: 6px; height: 28px; }"));
    m_table->setAlternatingRowColors(true);
    connect(header, &QHeaderView::sectionClicked, this, &UninstallViewController::headerClicked);
    // WidgetShortcut limits the key to the table's own focus, so a space typed in the search field
    // stays a character there. It toggles the tick of the current row.
    auto *tick = new QShortcut(QKeySequence(Qt::Key_Space), m_table, nullptr, nullptr, Qt::WidgetShortcut);
    connect(tick, &QShortcut::activated, this, [this] {
        if (m_table->currentIndex().isValid())
            clickButtonAction(m_table->currentIndex().row());
    });
    // Clicks in the name, version and size columns only move the selection; the tick and the
    // uninstall action each answer to their own column.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() == UninstallTableModel::CheckBox)
            clickButtonAction(index.row());
        else if (index.column() == UninstallTableModel::Uninstall)
            oneAppRemove(index.row());
    });
    // Keeps m_selectRow and the model's highlighted row in step with the selection, with -1 for
    // none. The slot reads the whole selection again instead of using the signal's arguments,
    // which hold only the difference.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        m_selectRow = rows.isEmpty() ? -1 : rows.first().row();
        m_model->setHoverRow(m_selectRow);
    });

    m_selectAllButton = smallButton(this, QStringLiteral("全选"), QRect(20, 522, 80, 28));
    m_selectAllButton->setObjectName(QStringLiteral("selectAllButton"));
    connect(m_selectAllButton, &TextImageButton::pressCompleted, this, &UninstallViewController::selectAllButtonAction);
    m_refreshButton = smallButton(this, QStringLiteral("刷新"), QRect(110, 522, 80, 28));
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    connect(m_refreshButton, &TextImageButton::pressCompleted, this, &UninstallViewController::refButtonAction);

    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_countLabel->setGeometry(206, 522, 300, 28);
    m_countLabel->setFont(Fonts::light(13));
    m_countLabel->setTextFormat(Qt::RichText);
    m_countLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette pal = m_countLabel->palette();
    pal.setColor(QPalette::WindowText, getColor(255, 255, 255, 0.8));
    m_countLabel->setPalette(pal);

    m_uninstallButton = new TextImageButton(this);
    m_uninstallButton->setObjectName(QStringLiteral("uninstallButton"));
    m_uninstallButton->setImageFromFileNormalName(QStringLiteral("btn_main_normal"), QStringLiteral("btn_main_press"),
                                                  QStringLiteral("btn_main_hover"), QStringLiteral("btn_main_disable"));
    m_uninstallButton->setGeometry(570, 514, 140, 42);
    m_uninstallButton->setTextWithName(QStringLiteral("卸载"), 16);
    m_uninstallButton->setCursor(Qt::PointingHandCursor);
    // Nothing is ticked at the start; from here on changeSelectAllButtonState decides whether this
    // button is enabled.
    m_uninstallButton->setButtonEnabled(false);
    connect(m_uninstallButton, &TextImageButton::pressCompleted, this,
            &UninstallViewController::uninstallAppButtonAction);
}

void UninstallViewController::connectWorkflow()
{
    connect(m_workflow, &UninstallWorkflow::itemFound, this, &UninstallViewController::itemFound);
    connect(m_workflow, &UninstallWorkflow::scanFinished, this,
            [this](AppKind kind, const QList<AMAppItem> &, bool) { scanFinished(kind); });
    // A size can arrive after the user has changed tabs, so it is stored by path in m_all and
    // m_ticks of the item's own kind, and in the model only if that kind is shown. The handler
    // does not call showList, so a list ordered by size is sorted anew only at the next showList.
    connect(m_workflow, &UninstallWorkflow::sizeMeasured, this,
            [this](AppKind kind, const QByteArray &path, quint64 bytes) {
                for (AMAppItem &own : m_all[int(kind)])
                    if (own.path == path)
                        own.sizeBytes = bytes;
                for (AMAppItem &own : m_ticks[int(kind)])
                    if (own.path == path)
                        own.sizeBytes = bytes;
                if (kind == m_kind)
                    m_model->setSize(path, bytes);
            });
    // Ends what gatheringStarted began, also after a cancel: the cursor goes back and the
    // uninstall button is worked out again. A cancelled or empty result opens no confirmation.
    connect(m_workflow, &UninstallWorkflow::relatedFilesFound, this,
            [this](const QList<QList<AMAppItem>> &groups, bool cancelled) {
                unsetCursor();
                changeSelectAllButtonState();
                if (!cancelled && !groups.isEmpty())
                    openConfirmation(groups);
            });
    // Progress may be reported while no progress view exists; the QPointer is then null and the
    // report is dropped.
    connect(m_workflow, &UninstallWorkflow::removalProgress, this,
            [this](const RemovalProgress &progress, const ItemRemoval &) {
                if (m_progress)
                    m_progress->changeProgressValue(progress);
            });
    connect(m_workflow, &UninstallWorkflow::removalFinished, this, [this](const RemovalSummary &summary) {
        if (m_host)
            m_host->runEnded(QStringLiteral("软件卸载"), UninstallTexts::finalMessage(summary));
        // With a progress view open, the result is shown there and the lists are updated when its
        // window finishes. Without one, nothing else would bring them up to date, so it is done at
        // once.
        if (m_progress)
            m_progress->showEnd(summary);
        else
            completeCleanRelatedFiles(summary);
        // The list is emptied before the callbacks run, so each is called once, and one that calls
        // stopRunningTask again does not alter the list being walked.
        const auto waiting = std::exchange(m_whenStopped, {});
        for (const auto &fn : waiting)
            fn();
    });
}

// Row numbers from the table refer to this list, in its sorted and filtered order, not to m_all.
const QList<AMAppItem> &UninstallViewController::shownItems() const
{
    return m_model->items();
}

// Runs once: m_scanStarted is set on the first call and later calls return, so moduleShown can
// call it at every showing. Scanning a kind again is the job of refButtonAction.
void UninstallViewController::begimScanFile()
{
    if (m_scanStarted)
        return;
    m_scanStarted = true;
    for (int k = 0; k < 3; ++k) {
        m_all[k].clear();
        m_ticks[k].clear();
    }
    showList({});
    m_isScan = true;
    // Set before startScan, so that a kind finishing early is counted correctly. If the scan does
    // not start, no finish will come, and the counter and controls are put back below.
    m_pendingKinds = 3;
    setControlsForScan(true);
    if (!m_workflow->startScan({AppKind::Applications, AppKind::Widgets, AppKind::Plugins})) {
        m_isScan = false;
        m_pendingKinds = 0;
        setControlsForScan(false);
    }
}

// The item is kept in m_all whatever its kind, and added to the table only if its tab is shown and
// it matches the search, tested here as a list of one. showList then puts it in its sorted place.
void UninstallViewController::itemFound(const AMAppItem &item)
{
    m_all[int(item.kind)].append(item);
    if (item.kind != m_kind)
        return;
    // The list fills as items come; a search typed meanwhile already applies.
    if (!AppCatalogue::search({item}, m_search->text()).isEmpty()) {
        QList<AMAppItem> shown = m_model->items();
        shown.append(item);
        showList(shown);
    }
}

void UninstallViewController::scanFinished(AppKind)
{
    // With three kinds pending, the first two finishes bring the counter to 2 and 1 and return;
    // the third brings it to 0 and goes on. The first test keeps a counter that is already 0 from
    // going negative.
    if (m_pendingKinds > 0 && --m_pendingKinds > 0)
        return;
    m_isScan = false;
    setControlsForScan(false);
    updateHeader();
    changeSelectAllButtonState();
}

void UninstallViewController::setControlsForScan(bool scanning)
{
    for (UninstallTabButton *tab : m_tabs)
        tab->setEnabled(!scanning);
    m_refreshButton->setButtonEnabled(!scanning);
}

// The tab index, the AppKind value and the index into m_all and m_ticks are used as one and the
// same number, 0 to 2, so their order must stay aligned.
void UninstallViewController::segmentSelectWithIndex(int index)
{
    if (index < 0 || index > 2)
        return;
    if (m_workflow->isScanning()) {
        // A click has already checked the new tab by now, so the check goes back to the kind still
        // shown. This emits no clicked signal and so does not come back here.
        m_tabs[int(m_kind)]->setChecked(true);
        return;
    }
    m_kind = AppKind(index);
    m_tabs[index]->setChecked(true);
    showList(m_all[index]);
}

// Scans the shown kind alone, so one finish is awaited, and the other kinds keep their items and
// ticks. It is refused while the workflow is busy.
void UninstallViewController::refButtonAction()
{
    if (m_workflow->isScanning() || m_workflow->isBusy())
        return;
    const int k = int(m_kind);
    showList({});
    m_ticks[k].clear();
    m_all[k].clear();
    m_pendingKinds = 1;
    setControlsForScan(true);
    if (!m_workflow->startScan({m_kind})) {
        m_pendingKinds = 0;
        setControlsForScan(false);
    }
    // showList above ran while the old ticks were still there, so the count and the buttons are
    // worked out again now that they are cleared.
    changeSelectAllButtonState();
}

void UninstallViewController::searchTextChanged(const QString &text)
{
    // Searches the full list of the kind, not the shown rows, so that shortening the text brings
    // rows back.
    showList(AppCatalogue::search(m_all[int(m_kind)], text));
}

void UninstallViewController::closeSearchButton()
{
    if (!m_search->text().isEmpty())
        m_search->clear(); // comes back here through cleared()
    showList(m_all[int(m_kind)]);
}

void UninstallViewController::sortButtonAction()
{
    if (m_sortPopover && m_sortPopover->isOpenFlagSet())
        return;
    // A popover whose open flag is down may still exist; it is closed at once so that two never
    // stand side by side.
    if (m_sortPopover)
        m_sortPopover->closeNow();
    auto *menu = new FileEraserSortVC(m_sortKey, m_sortAD);
    menu->setDelegate(this);
    m_sortPopover = new PopoverWindow(menu, window());
    // The anchor is the middle of the button's lower edge, (64, 28) for a button of 128 by 28,
    // turned into coordinates of the window that is the popover's parent.
    m_sortPopover->popUp(m_sortButton->mapTo(window(), QPoint(m_sortButton->width() / 2, m_sortButton->height())));
}

// Keys 1 and 2 sort by size, any other key by name. The raw key and direction are kept as well, to
// preset the menu the next time it opens. Sorting the model's own rows leaves an active search in
// force.
void UninstallViewController::selectSortbyType(int key, int ad)
{
    if (m_sortPopover)
        m_sortPopover->closeNow();
    m_sortKey = key;
    m_sortAD = ad;
    const bool bySize = key == 1 || key == 2;
    const bool descending = ad == FileEraserSortVC::kDescending;
    m_sortButton->setTextWithName(UninstallTexts::sortTitle(bySize, descending), 12);
    m_orderKey = bySize ? AppCatalogue::SortKey::Size : AppCatalogue::SortKey::Name;
    m_orderDescending = descending;
    showList(m_model->items());
}

void UninstallViewController::headerClicked(int section)
{
    if (section != UninstallTableModel::AppName && section != UninstallTableModel::Size)
        return;
    if (m_isScan)
        return;
    const AppCatalogue::SortKey key = section == UninstallTableModel::Size ? AppCatalogue::SortKey::Size
                                                                           : AppCatalogue::SortKey::Name;
    const QList<AMAppItem> sorted = m_headerSort.click(m_model->items(), key, m_isScan);
    // The new order has to be stored before showList, which sorts again by m_orderKey and
    // m_orderDescending and would otherwise put the rows back in the old order. The direction is
    // read after click(), which settles it.
    m_orderKey = key;
    m_orderDescending = !m_headerSort.lastClickAscending();
    showList(sorted);
    QHeaderView *header = m_table->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(section, m_headerSort.lastClickAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_headerColumn = section;
}

// Ticks are kept as whole items, because a removal needs them, while the model is told only their
// paths.
QList<QByteArray> UninstallViewController::tickedPaths() const
{
    QList<QByteArray> paths;
    for (const AMAppItem &item : m_ticks[int(m_kind)])
        paths.append(item.path);
    return paths;
}

// Ticks are matched by path and not by row, so they survive sorting, searching and new rows. Calls
// during the first scan or with a row outside the list are ignored.
void UninstallViewController::clickButtonAction(int row)
{
    if (m_isScan || row < 0 || row >= m_model->items().size())
        return;
    const AMAppItem &item = m_model->items().at(row);
    QList<AMAppItem> &ticks = m_ticks[int(m_kind)];
    const auto found = std::find_if(ticks.begin(), ticks.end(),
                                    [&](const AMAppItem &t) { return t.path == item.path; });
    if (found != ticks.end())
        ticks.erase(found);
    else
        ticks.append(item);
    m_model->setTicked(tickedPaths());
    changeSelectAllButtonState();
}

// Works as a toggle: with 10 rows shown and 4 ticked, the first press ticks all 10 and the next
// clears them.
void UninstallViewController::selectAllButtonAction()
{
    QList<AMAppItem> &ticks = m_ticks[int(m_kind)];
    if (ticks.size() == m_model->items().size())
        ticks.clear();
    else
        ticks = m_model->items();
    m_model->setTicked(tickedPaths());
    changeSelectAllButtonState();
}

// Works out the label and both buttons afresh from the ticks, the shown rows and the workflow's
// state, so it has to be called after any of these changes.
void UninstallViewController::changeSelectAllButtonState()
{
    const int ticked = m_ticks[int(m_kind)].size();
    const int shown = m_model->items().size();
    QString bold;
    const QString text = UninstallTexts::countLabel(ticked, shown, &bold);
    // Finds where the emphasised number sits in the text. With nothing to emphasise, or no match,
    // the whole text is shown plain.
    const int at = bold.isEmpty() ? -1 : text.indexOf(bold);
    if (at < 0) {
        m_countLabel->setText(htmlEscaped(text));
    } else {
        const QFont boldFont = Fonts::bold(14);
        // The text is cut into three, each part escaped by itself. For "ab12cd" with "12" in bold,
        // at is 2: left(2) gives "ab" and mid(4) gives "cd". The two-argument arg() fills both
        // places in one pass, so a percent sign in the inserted text is not taken for a
        // placeholder.
        m_countLabel->setText(htmlEscaped(text.left(at))
                              + QStringLiteral("<span style=\"font-family:'%1'; font-weight:bold; font-size:14px;"
                                               " color:#FFFFFF\">%2</span>")
                                    .arg(boldFont.family(), htmlEscaped(bold))
                              + htmlEscaped(text.mid(at + bold.size())));
    }
    // The label's own text may now hold markup, so the unformatted text and number are kept as
    // properties for whoever needs to read them.
    m_countLabel->setProperty("plainCount", text);
    m_countLabel->setProperty("boldNumber", bold);
    m_selectAllButton->setTextWithName(UninstallTexts::selectAllTitle(ticked, shown), 12);
    m_uninstallButton->setButtonEnabled(ticked > 0 && !m_workflow->isGatheringRelatedFiles()
                                        && !m_workflow->isRemoving());
}

void UninstallViewController::updateHeader()
{
    m_model->setNameHeader(UninstallTexts::headerTitle(m_kind, m_model->items().size()));
}

// Takes the rows in any order and sorts them by the current order. Rows may have moved, so the
// remembered row is dropped, while ticks are found again by path. The header and the count depend
// on the model's new size and therefore come last.
void UninstallViewController::showList(const QList<AMAppItem> &items)
{
    m_model->setItems(AppCatalogue::sorted(items, m_orderKey, m_orderDescending));
    m_model->setTicked(tickedPaths());
    m_selectRow = -1;
    updateHeader();
    changeSelectAllButtonState();
}

// Takes all ticks of the shown kind, including those on rows a search now hides, since searching
// does not touch m_ticks.
void UninstallViewController::uninstallAppButtonAction()
{
    if (m_isScan || m_workflow->isBusy() || m_ticks[int(m_kind)].isEmpty())
        return;
    m_isUninstallOne = false;
    if (m_workflow->startRelatedFiles(m_ticks[int(m_kind)]))
        gatheringStarted();
}

// Uninstalls the item of this row alone; ticks are neither used nor changed.
void UninstallViewController::oneAppRemove(int row)
{
    if (m_isScan || m_workflow->isBusy() || row < 0 || row >= m_model->items().size())
        return;
    m_isUninstallOne = true;
    m_table->selectRow(row);
    // Set by hand as well, because selecting a row that is already selected emits no
    // selectionChanged.
    m_selectRow = row;
    m_model->setHoverRow(row);
    if (m_workflow->startRelatedFiles({m_model->items().at(row)}))
        gatheringStarted();
}

// Called only when the workflow has accepted the request; the relatedFilesFound handler restores
// the cursor.
void UninstallViewController::gatheringStarted()
{
    // Measuring large caches takes a moment before the confirmation opens.
    setCursor(Qt::BusyCursor);
    changeSelectAllButtonState();
}

void UninstallViewController::openConfirmation(const QList<QList<AMAppItem>> &groups)
{
    delete m_makeSureWindow.data();
    m_makeSure = new MakeSureUninstallViewController;
    m_makeSure->setRemovalGroups(groups);
    m_makeSureWindow = new PopupWindow(m_makeSure, this);
    m_makeSureWindow->setObjectName(QStringLiteral("makeSureUninstallWindow"));
    m_makeSureWindow->setModal(true);
    // Cancelling just closes the window: no plan is passed on, and the ticks stay as they are.
    connect(m_makeSure, &MakeSureUninstallViewController::cancelled, m_makeSureWindow, &QDialog::reject);
    connect(m_makeSure, &MakeSureUninstallViewController::confirmed, this, [this](const RemovalPlan &plan) {
        m_makeSureWindow->accept();
        // The delayed call can fire after the screen is gone, so it holds a QPointer and not a
        // bare this. The plan is captured by value because the signal's reference does not last
        // that long.
        QPointer<UninstallViewController> self(this);
        dispatch::after(kConfirmDelayMs, [self, plan] {
            if (self)
                self->doRemove(plan);
        });
    });
    m_makeSureWindow->centerOnScreen();
    m_makeSureWindow->show();
}

void UninstallViewController::doRemove(const RemovalPlan &plan)
{
    // If the removal does not start, the host is not told of a run and no progress window opens,
    // so runStarted has no run without an end to its name.
    if (!m_workflow->startRemoval(plan))
        return;
    if (m_host)
        m_host->runStarted();
    delete m_progressWindow.data();
    m_progress = new UninstallProgressViewController;
    m_progressWindow = new PopupWindow(m_progress, this);
    m_progressWindow->setObjectName(QStringLiteral("uninstallProgressWindow"));
    m_progressWindow->setModal(true);
    // Closing the window (Escape) is "好" too once the run has ended; before
    // that the run goes on and its window stays, or its end would never be
    // shown nor the list brought up to date.
    connect(m_progress, &UninstallProgressViewController::okPressed, this, [this] {
        if (!m_workflow->isRemoving())
            m_progressWindow->accept();
    });
    // finished comes after OK and after Escape alike, so the lists are updated in this one place.
    connect(m_progressWindow, &QDialog::finished, this, [this] {
        if (m_workflow->isRemoving()) {
            m_progressWindow->show();
            return;
        }
        const RemovalSummary summary = m_workflow->lastSummary();
        // deleteLater and not delete, because this slot runs inside a signal of that very window.
        m_progressWindow->deleteLater();
        completeCleanRelatedFiles(summary);
    });
    m_progressWindow->centerOnScreen();
    m_progressWindow->show();
    // The removal is running now, so this disables the uninstall button.
    changeSelectAllButtonState();
}

void UninstallViewController::completeCleanRelatedFiles(const RemovalSummary &summary)
{
    // Only what is really gone leaves the catalogue and the ticks; an item
    // that could not be removed stays, ticked as it was.
    for (int k = 0; k < 3; ++k) {
        m_all[k] = summary.withoutRemoved(m_all[k]);
        m_ticks[k] = summary.withoutRemoved(m_ticks[k]);
    }
    m_isUninstallOne = false;
    // The list shows the whole tab again, so the old search text would only
    // stand over it as if it applied.
    if (!m_search->text().isEmpty())
        m_search->clear();
    showList(m_all[int(m_kind)]);
    Q_EMIT uninstallEnded(summary);
}

void UninstallViewController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::window());
}
