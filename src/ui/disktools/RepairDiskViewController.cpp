/*
 * Shows the volumes as cards and carries each button press to the workflow and its outcome back to
 * the screen. A rescan's result arrives in showVolumes, which finds the chosen volume again and
 * has redraw build new cards; m_selectIndex indexes both m_volumes and m_cards, so the two lists
 * are replaced in one pass. A card's button comes in through cardButton and acts on what
 * selectVolume returns. Format and first aid instead keep a copy of their volume from when the
 * dialog opens, because a rescan may reorder the list meanwhile. Every outcome ends in
 * operationFinished.
 */
#include "ui/disktools/RepairDiskViewController.h"

#include "core/disktools/DiskToolsRules.h"
#include "core/dispatch/Dispatch.h"
#include "core/volumes/VolumeNotifier.h"
#include "core/volumes/WatchMountUnmount.h"
#include "platform/Drives.h"
#include "ui/disktools/BusySpinner.h"
#include "ui/disktools/DiskToolsLook.h"
#include "ui/disktools/FirstAidOutputViewController.h"
#include "ui/disktools/FirstAidViewController.h"
#include "ui/disktools/FormatEndViewController.h"
#include "ui/disktools/MakeSureFormatViewController.h"
#include "ui/disktools/VolumeCardView.h"
#include "ui/widgets/PopupWindow.h"
#include "ui/widgets/PurgeDeviceDialog.h"
#include "ui/widgets/QuestionDialog.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Keeps Escape from closing a window while its predicate holds: the first
// aid's output until "完成", the format dialog while the format runs.
class EscapeGuard : public QObject
{
public:
    // The guard is a child of the window it filters, so it is destroyed with it and callers need
    // not keep the pointer.
    EscapeGuard(QWidget *window, std::function<bool()> blocked) : QObject(window), m_blocked(std::move(blocked))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Returning true swallows the key press. The predicate is asked anew at each Escape, so a
        // window can begin to refuse the key while it is open, as the format dialog does once it
        // is busy.
        return event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
               && m_blocked();
    }

private:
    std::function<bool()> m_blocked;
};

} // namespace

RepairDiskViewController::RepairDiskViewController(QWidget *parent)
    : RepairDiskViewController(DiskToolsWorkflow::Dependencies{}, parent)
{
}

RepairDiskViewController::RepairDiskViewController(DiskToolsWorkflow::Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_workflow(new DiskToolsWorkflow(std::move(dependencies), this))
{
    // The widgets must exist before the connections and the first rescan below, since both reach
    // m_spinner and the handlers reach m_empty.
    build();
    connect(m_workflow, &DiskToolsWorkflow::scanStarted, this, [this] {
        m_spinner->start();
        m_empty->hide();
    });
    connect(m_workflow, &DiskToolsWorkflow::volumesScanned, this, &RepairDiskViewController::showVolumes);
    connect(m_workflow, &DiskToolsWorkflow::operationFinished, this, &RepairDiskViewController::operationFinished);
    connect(m_workflow, &DiskToolsWorkflow::firstAidOutput, this, [this](const QString &chunk, int progress) {
        // Output can still arrive after the window has gone; the QPointer is null then and the
        // chunk is dropped.
        if (m_aidOutput) {
            m_aidOutput->changeShowOutPut(chunk);
            m_aidOutput->setProgressValue(progress);
        }
    });
    m_watcher = new WatchMountUnmount(this);
    connect(VolumeNotifier::instance(), &VolumeNotifier::MCVolumeMount, this,
            &RepairDiskViewController::rescanAfterChange);
    connect(VolumeNotifier::instance(), &VolumeNotifier::MCVolumeUnmount, this,
            &RepairDiskViewController::rescanAfterChange);
    m_open = [](const QString &mountPoint) { QDesktopServices::openUrl(QUrl::fromLocalFile(mountPoint)); };
    getallVolumes();
}

RepairDiskViewController::~RepairDiskViewController() = default;

void RepairDiskViewController::build()
{
    setObjectName(QStringLiteral("RepairDiskViewController"));
    resize(730, 580);
    auto *title = new QLabel(QStringLiteral("磁盘工具"), this);
    title->setFont(DiskToolsLook::bold(18));
    title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    title->setGeometry(20, 18, 300, 28);
    auto *hint = new QLabel(QStringLiteral("选择一个卷，装载、卸载、弹出、重命名、格式化、验证或修复它。"), this);
    hint->setFont(DiskToolsLook::light(12));
    hint->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.6); background: transparent;"));
    hint->setGeometry(20, 48, 600, 20);

    m_spinner = new BusySpinner(this);
    m_spinner->setObjectName(QStringLiteral("busy"));
    m_spinner->move(730 - 20 - m_spinner->width(), 24);

    m_scroll = new QScrollArea(this);
    m_scroll->setGeometry(0, 80, 730, 500);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_listView = new QWidget;
    m_listView->setStyleSheet(QStringLiteral("background: transparent;"));
    m_listLayout = new QVBoxLayout(m_listView);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(4);
    // The stretch stays the last item and pushes the cards to the top; redraw inserts each card at
    // its row number, which is in front of it.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(m_listView);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);

    m_empty = new QLabel(QStringLiteral("没有找到可以管理的卷"), this);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_empty->setFont(DiskToolsLook::light(14));
    m_empty->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.6); background: transparent;"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setGeometry(0, 260, 730, 30);
    m_empty->hide();
}

bool RepairDiskViewController::hasRunningTask() const
{
    // The output window counts by itself, so this is true also in the delay before a first aid
    // starts and after it has ended, until the window is gone. stopRunningTask looks only at the
    // workflow.
    return m_workflow->isOperationRunning() || m_aidOutput;
}

void RepairDiskViewController::stopRunningTask(std::function<void()> whenStopped)
{
    if (!m_workflow->isOperationRunning()) {
        if (whenStopped)
            whenStopped();
        return;
    }
    // Several callers may wait at once; operationFinished runs them in the order they were added
    // and skips empty functions there.
    m_whenStopped << std::move(whenStopped);
}

void RepairDiskViewController::moduleShown()
{
    getallVolumes();
}

bool RepairDiskViewController::isScanning() const
{
    return m_workflow->isScanning();
}

void RepairDiskViewController::getallVolumes()
{
    // A refused rescan is simply dropped here, whereas rescanAfterChange tries again later.
    startRescan();
}

bool RepairDiskViewController::startRescan()
{
    if (!m_workflow->rescan())
        return false;
    // The cards stay as they are until the new list is read (another
    // program's mount must not pull the card away from under the pointer);
    // their buttons act on nothing meanwhile.
    m_spinner->start();
    return true;
}

void RepairDiskViewController::rescanAfterChange()
{
    if (startRescan())
        return;
    // A rescan that is running or started just before the change may have
    // read the old state: read once more when the throttle lets us. Changes
    // that arrive meanwhile share that one rescan.
    if (m_rescanPending)
        return;
    m_rescanPending = true;
    QPointer<RepairDiskViewController> self(this);
    // The extra 100 ms put the retry past the end of the throttle instead of right on its edge. If
    // three changes come while rescans are refused, the first sets this timer, the other two
    // return at the flag, and one retry serves them all.
    dispatch::after(disktools::kRescanThrottleMs + 100, [self] {
        if (!self)
            return;
        // Cleared before the call: if the rescan is refused again, the flag would otherwise stop
        // the next timer from being set and the change would never be read.
        self->m_rescanPending = false;
        self->rescanAfterChange();
    });
}

void RepairDiskViewController::showVolumes(const QList<VolumeObj> &volumes, bool)
{
    m_spinner->stop();
    // The chosen volume stays chosen wherever it is now listed, with rename
    // mode and what was typed; when it is gone the first volume is chosen
    // and rename mode ends.
    const std::optional<VolumeObj> chosen = m_selectIndex >= 0 && m_selectIndex < m_volumes.size()
                                                ? std::optional(m_volumes[m_selectIndex])
                                                : std::nullopt;
    // Top of the chosen card within the viewport. It stays -1 when there is no card, and a card
    // whose top is scrolled out above gives a negative value as well; in both cases the scroll
    // position is left alone.
    int keptY = -1;
    if (VolumeCardView *c = card(m_selectIndex))
        keptY = c->mapTo(m_scroll->viewport(), QPoint(0, 0)).y();
    int row = -1;
    for (int i = 0; chosen && i < volumes.size() && row < 0; ++i) {
        if (volumes[i].isSameVolume(*chosen))
            row = i;
    }
    m_volumes = volumes;
    if (row < 0) {
        // Row 0 is set even when the new list is empty; selectVolume and card check the range, so
        // the index may point past the end.
        m_selectIndex = 0;
        m_renameMode = false;
        m_editStr.reset();
    } else {
        m_selectIndex = row;
    }
    redraw();
    // The chosen card (and the buttons on it) stays where the pointer left it.
    if (VolumeCardView *c = card(m_selectIndex); c && keptY >= 0) {
        // The new cards have no positions until the layout runs, so nowY would be meaningless
        // without this.
        m_listLayout->activate();
        const int nowY = c->mapTo(m_scroll->viewport(), QPoint(0, 0)).y();
        QScrollBar *bar = m_scroll->verticalScrollBar();
        // If the card was at 120 and now lies at 200, the bar moves 80 further and the card
        // returns to 120. The bar limits the value to its range, so near either end of the list
        // the card can still shift.
        bar->setValue(bar->value() + nowY - keptY);
    }
    Q_EMIT volumesShown();
}

void RepairDiskViewController::redraw()
{
    // A card can be the sender of what led here (a button whose action
    // rescans at once): it goes once its signal has returned.
    for (VolumeCardView *c : std::as_const(m_cards)) {
        c->hide();
        // The old cards leave the layout at once although they are deleted later; otherwise they
        // would still hold the row positions the new ones are inserted at.
        m_listLayout->removeWidget(c);
        c->deleteLater();
    }
    m_cards.clear();
    for (int i = 0; i < m_volumes.size(); ++i) {
        auto *c = new VolumeCardView(m_volumes[i], m_listView);
        // The text goes in before setSelected, because that call refreshes the card and fills its
        // field.
        if (i == m_selectIndex && m_renameMode && m_editStr)
            c->setEditText(*m_editStr);
        c->setSelected(i == m_selectIndex, m_renameMode);
        connect(c, &VolumeCardView::renameCancelled, this, [this, i] {
            // Only the chosen card in rename mode may end it; a signal from another row must not
            // discard what was typed.
            if (i != m_selectIndex || !m_renameMode)
                return;
            m_renameMode = false;
            m_editStr.reset();
            if (VolumeCardView *own = card(i))
                own->setSelected(true, false);
        });
        connect(c, &VolumeCardView::clicked, this, [this, i] { selectRow(i); });
        // A button acts on its own card's volume, also when a rescan moved
        // the selection since the card was drawn.
        connect(c, &VolumeCardView::buttonPressed, this, [this, i](const QString &id) {
            // Calling selectRow for the row already chosen would end rename mode and drop
            // m_editStr, so a press on "save" would lose the name before saveButtonAction reads
            // it.
            if (i != m_selectIndex)
                selectRow(i);
            cardButton(id);
        });
        connect(c, &VolumeCardView::nameEdited, this, &RepairDiskViewController::controlTextDidChange);
        m_listLayout->insertWidget(i, c);
        c->show();
        m_cards << c;
    }
    // While a scan runs an empty list says nothing yet, so the label waits for the result.
    m_empty->setVisible(m_volumes.isEmpty() && !m_workflow->isScanning());
}

void RepairDiskViewController::selectRow(int row)
{
    if (row < 0 || row >= m_volumes.size())
        return;
    const bool changed = row != m_selectIndex;
    m_selectIndex = row;
    // A click on the chosen card still matters in rename mode: it leaves that mode and drops the
    // typed text. Outside it, such a click changes nothing.
    if (changed || m_renameMode) {
        m_renameMode = false;
        m_editStr.reset();
        for (int i = 0; i < m_cards.size(); ++i)
            m_cards[i]->setSelected(i == m_selectIndex, false);
        // The cards change height: lay them out now, not on a later pass,
        // so no card is ever drawn over its neighbour.
        m_listLayout->activate();
    }
}

std::optional<VolumeObj> RepairDiskViewController::selectVolume() const
{
    // The gate for the button actions: during a scan there is no selected volume, so a press
    // cannot act on a list about to be replaced. The range check also covers the empty list, where
    // the index is 0.
    if (m_workflow->isScanning() || m_selectIndex < 0 || m_selectIndex >= m_volumes.size())
        return std::nullopt;
    return m_volumes[m_selectIndex];
}

void RepairDiskViewController::cardButton(const QString &id)
{
    // The identifiers must match those VolumeCardView gives its buttons, including the spelling
    // "fristaid"; an unknown one is ignored.
    if (id == QLatin1String("open"))
        OpenButtonAction();
    else if (id == QLatin1String("mount"))
        mountButtonAction();
    else if (id == QLatin1String("fristaid"))
        aidtButAction();
    else if (id == QLatin1String("rename"))
        renameButtonAction();
    else if (id == QLatin1String("format"))
        formatButtonAction();
    else if (id == QLatin1String("eject"))
        ejectButtonAction();
    else if (id == QLatin1String("save"))
        saveButtonAction();
    else if (id == QLatin1String("device"))
        deviceButtonAction();
}

void RepairDiskViewController::deviceButtonAction()
{
    const std::optional<VolumeObj> v = selectVolume();
    if (!v || v->deviceNode().isEmpty())
        return;
    // A LUKS container is purged by itself, wherever it lies; anything else
    // only as the whole device it is on.
    const QString node = v->block.fsType == QLatin1String("crypto_LUKS") ? v->deviceNode()
                                                                         : platform::wholeDeviceNode(v->deviceNode());
    if (node.isEmpty())
        return;
    // A purge changes what the list shows: read it again once the dialog closes.
    QWidget *window = present(new PurgeDeviceDialog(node));
    // present makes the window delete itself on close, so its destruction marks the end of the
    // dialog however it was closed.
    connect(window, &QObject::destroyed, this, [this] { rescanAfterChange(); });
}

void RepairDiskViewController::setOpenHandler(std::function<void(const QString &)> handler)
{
    m_open = std::move(handler);
}

void RepairDiskViewController::OpenButtonAction()
{
    const std::optional<VolumeObj> v = selectVolume();
    if (v && !v->volumeMountPoint.isEmpty() && m_open)
        m_open(v->volumeMountPoint);
}

void RepairDiskViewController::mountButtonAction()
{
    const std::optional<VolumeObj> v = selectVolume();
    if (!v)
        return;
    const VolumeCardView *c = card(m_selectIndex);
    // The card's drawnMounted decides the direction, and the volume's own state is used only when
    // there is no card. The spinner starts only if the workflow accepts the job; operationFinished
    // stops it.
    const bool drawnMounted = c ? c->drawnMounted() : disktools::isVolumeMounted(*v);
    if (drawnMounted ? m_workflow->unmount(*v) : m_workflow->mount(*v))
        m_spinner->start();
}

void RepairDiskViewController::ejectButtonAction()
{
    const std::optional<VolumeObj> v = selectVolume();
    if (v && m_workflow->eject(*v))
        m_spinner->start();
}

void RepairDiskViewController::renameButtonAction()
{
    const std::optional<VolumeObj> v = selectVolume();
    if (!v)
        return;
    // The system's own volume may be named in the file-system table or a
    // boot entry by its label: renaming it can keep the machine from starting.
    if (v->isSystemVolume || v->isHomeVolume || v->otherMountPoints.contains(QStringLiteral("/"))) {
        const bool go = QuestionDialog::ask(
            this, QStringLiteral("要重命名系统磁盘“%1”吗？").arg(v->volumeName),
            QStringLiteral("系统或个人文件夹所在的磁盘可能在 /etc/fstab 或启动项中按名称（卷标）装载；"
                           "重命名后这些地方不会随之更改，系统可能无法正常启动。"),
            QStringLiteral("取消"), QStringLiteral("重命名"));
        // The selection may have moved while the question was open, or a scan may be running,
        // which makes selectVolume empty. Rename mode starts only if the volume asked about is
        // still the chosen one.
        if (!go || !selectVolume() || !selectVolume()->isSameVolume(*v))
            return;
    }
    // Without a value nothing has been typed yet; the empty edit text below makes the card offer
    // the volume's present name.
    m_editStr.reset();
    m_renameMode = true;
    if (VolumeCardView *c = card(m_selectIndex)) {
        c->setEditText(QString());
        c->setSelected(true, true);
    }
}

void RepairDiskViewController::controlTextDidChange(const QString &text)
{
    // Kept here and not only in the card, because a rescan replaces the cards and redraw has to
    // hand the text to the new one.
    m_editStr = text;
}

void RepairDiskViewController::saveButtonAction()
{
    const std::optional<VolumeObj> v = selectVolume();
    // Worked out before m_editStr is cleared below. It can hold a value only when v does, which is
    // why v is used further down without another check.
    const std::optional<QString> name = v ? disktools::renameTarget(m_editStr, v->fileSystem) : std::nullopt;
    m_editStr.reset();
    m_renameMode = false;
    if (VolumeCardView *c = card(m_selectIndex))
        c->setSelected(true, false);
    // Saving "USB" for a volume already called "USB" starts nothing, though rename mode has ended
    // all the same.
    if (name && *name != v->volumeName && m_workflow->rename(*v, *name))
        m_spinner->start();
}

void RepairDiskViewController::formatButtonAction()
{
    const std::optional<VolumeObj> v = selectVolume();
    if (!v || m_formatDialog)
        return;
    auto *dialog = new MakeSureFormatViewController;
    dialog->setName(v->volumeName, v->fileSystem);
    dialog->setWhere(v->whereText());
    // The dialog names one volume; a rescan while it is open (a stick plugged
    // in elsewhere) must not turn "继续" onto whatever is at the top now.
    m_formatTarget = *v;
    connect(dialog, &MakeSureFormatViewController::makeSureToFormatSelectVolume, this,
            &RepairDiskViewController::makeSureToFormatSelectVolume);
    m_formatDialog = dialog;
    // Escape closes the dialog while it still asks and is held back as soon as the busy view is
    // shown.
    new EscapeGuard(present(dialog), [dialog] { return dialog->isBusyViewShown(); });
}

void RepairDiskViewController::makeSureToFormatSelectVolume(const QString &typedName, const QString &type)
{
    // Taking the target out lets one dialog start at most one format: a second signal finds no
    // volume and ends in the notice.
    const std::optional<VolumeObj> v = std::exchange(m_formatTarget, std::nullopt);
    bool started = false;
    if (v) {
        const QString name = disktools::formatName(typedName, type);
        started = !name.isEmpty() && m_workflow->format(*v, name, type);
    }
    // Covers a missing target, a name that formatName leaves empty and a refusal by the workflow.
    // After a successful start the dialog stays open, and operationFinished closes it.
    if (!started) {
        if (m_formatDialog)
            m_formatDialog->closeWindow();
        showNotice(QStringLiteral("无法格式化"), QStringLiteral("没有可以格式化的卷，或另一项操作正在进行。"));
    }
}

void RepairDiskViewController::aidtButAction()
{
    const std::optional<VolumeObj> v = selectVolume();
    if (!v || m_aidQuestion || m_aidOutput)
        return;
    auto *dialog = new FirstAidViewController;
    dialog->changeAidDiskName(v->volumeName);
    // Cancelling leaves this value in place; the next question overwrites it.
    m_firstAidTarget = *v;
    connect(dialog, &FirstAidViewController::repairDiskAction, this, &RepairDiskViewController::repairDiskAction);
    connect(dialog, &FirstAidViewController::checkDiskAction, this, &RepairDiskViewController::checkDiskAction);
    m_aidQuestion = dialog;
    present(dialog);
}

void RepairDiskViewController::repairDiskAction()
{
    startFirstAid(true);
}

void RepairDiskViewController::checkDiskAction()
{
    startFirstAid(false);
}

void RepairDiskViewController::startFirstAid(bool repair)
{
    // The volume the question named, whatever a rescan has done since.
    const std::optional<VolumeObj> v = std::exchange(m_firstAidTarget, std::nullopt);
    if (!v || m_aidOutput)
        return;
    auto *window = new FirstAidOutputViewController(v->volumeName, repair);
    connect(window, &FirstAidOutputViewController::closeShowAidWindow, this,
            &RepairDiskViewController::closeShowAidWindow);
    m_aidOutput = window;
    new EscapeGuard(present(window), [] { return true; });
    const VolumeObj volume = *v;
    QPointer<RepairDiskViewController> self(this);
    // The volume is captured by value, since the function has returned by the time this runs. If
    // the view or the output window has gone in the meantime, the first aid is not started.
    dispatch::after(disktools::kFirstAidStartDelayMs, [self, volume, repair] {
        if (!self || !self->m_aidOutput)
            return;
        // Another operation may have begun during the delay. No operationFinished would follow a
        // refusal, so the window has to be finished here or it would wait for good.
        if (!self->m_workflow->firstAid(volume, repair))
            self->m_aidOutput->finish(repair ? QStringLiteral("修复没有运行：另一项操作正在进行，或卷没有设备。")
                                             : QStringLiteral("验证没有运行：另一项操作正在进行，或卷没有设备。"),
                                      false);
    });
}

void RepairDiskViewController::closeShowAidWindow()
{
    // The rescan after a first aid belongs here, as operationFinished only completes the output
    // window for Verify and Repair.
    getallVolumes();
}

QWidget *RepairDiskViewController::present(DialogViewController *dialog)
{
    auto *w = new PopupWindow(dialog, this);
    dialog->setSuperDelegate(w);
    // Closing destroys the window, which deviceButtonAction relies on for its rescan. The window
    // is modal but show returns at once, so callers can go on to attach guards and connections to
    // the result.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowModality(Qt::ApplicationModal);
    w->centerOnScreen();
    w->show();
    return w;
}

void RepairDiskViewController::showNotice(const QString &title, const QString &message)
{
    // At most one notice is up: the earlier one is closed before m_notice moves to the new one.
    if (m_notice)
        m_notice->closeWindow();
    auto *dialog = new FormatEndViewController(title, message);
    m_notice = dialog;
    present(dialog);
}

void RepairDiskViewController::operationFinished(const DiskToolReport &r)
{
    m_spinner->stop();
    const QString text = DiskToolsWorkflow::reportText(r);
    switch (r.operation) {
    case DiskOperation::Format: {
        if (m_formatDialog)
            m_formatDialog->closeWindow();
        QPointer<RepairDiskViewController> self(this);
        // The report and its text are copied into the timer because r is only a reference to the
        // caller's object.
        dispatch::after(disktools::kFormatEndDelayMs, [self, r, text] {
            if (!self)
                return;
            // The order of the tests matters: a report with succeeded false and erased true must
            // say that the volume was formatted but not mounted, not that the format failed.
            self->showNotice(r.succeeded ? QStringLiteral("格式化完成")
                             : r.erased  ? QStringLiteral("已格式化，未能装载")
                                         : QStringLiteral("格式化失败"),
                             text);
            // showNotice has just set m_notice to this dialog. After a format the list is read
            // again only when the notice is dismissed.
            connect(self->m_notice, &FormatEndViewController::dismissed, self, [self] {
                if (self)
                    self->rescanAfterChange();
            });
        });
        break;
    }
    case DiskOperation::Verify:
    case DiskOperation::Repair:
        if (m_aidOutput)
            m_aidOutput->finish(text.section(QLatin1Char('\n'), 0, 0), r.succeeded);
        break;
    default:
        // Success needs no message here, because the rescan shows the new state; a failure gets
        // both the notice and the rescan.
        if (!r.succeeded)
            showNotice(QStringLiteral("操作失败"), text);
        rescanAfterChange();
        break;
    }
    Q_EMIT operationEnded(r);
    // The list is emptied before anything runs, so a callback that calls stopRunningTask again
    // adds to a fresh list and cannot disturb this loop or be run twice.
    const QList<std::function<void()>> waiting = std::exchange(m_whenStopped, {});
    for (const auto &fn : waiting) {
        if (fn)
            fn();
    }
}
