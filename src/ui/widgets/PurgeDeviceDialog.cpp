/*
 * Drives a one-way sequence of screens for clearing a whole device, with the workflow's signals
 * moving it forward. The constructor builds every widget once and asks the workflow for the
 * device's facts; showFacts turns them into text, radio buttons and a warning, and leaves the
 * target, the mounted volumes and the blocked flag for continueButtonAction to use. That method
 * unmounts, freezes the controls and starts the workflow, after which showProgress and showEnd
 * only display what it reports. Positions are computed by hand from top to bottom, so each screen
 * finishes by calling layOut to place the buttons and set the height.
 */
#include "ui/widgets/PurgeDeviceDialog.h"

#include "core/log/Log.h"
#include "core/purge/PurgeSafety.h"
#include "core/purge/PurgeTexts.h"
#include "platform/Disks.h"
#include "platform/MountTable.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/TextImageButton.h"

#include <QButtonGroup>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>

using namespace purge;

namespace {

// The width is two margins around the 500-pixel column that the texts use: 30 + 500 + 30 = 560.
constexpr int kWidth = 560;
constexpr int kMargin = 30;

const char kRadioStyle[] = "QRadioButton { color: white; spacing: 10px; background: transparent; }"
                           "QRadioButton::indicator { width: 18px; height: 18px; }"
                           "QRadioButton::indicator:unchecked { image: url(:/images/radio_off.svg); }"
                           "QRadioButton::indicator:checked { image: url(:/images/radio_on.svg); }";

// The facts label is rich text, so a label or value containing "<" or "&" must be escaped or it
// would be read as markup and break the table.
QString escaped(const QString &s)
{
    return s.toHtmlEscaped();
}

} // namespace

PurgeDeviceDialog::PurgeDeviceDialog(const QString &node, PurgeWorkflow *workflow, QWidget *parent)
    : DialogViewController(parent)
    , m_node(node)
    , m_workflow(workflow)
{
    // A workflow made here is a child of the dialog and is deleted with it; one passed in keeps
    // the parent it had.
    if (!m_workflow)
        m_workflow = new PurgeWorkflow(this);
    resize(kWidth, 260);
    DialogKit::label(this, QStringLiteral("用设备自带的功能清除整个设备"), Fonts::bold(16),
                     QRect(kMargin, 24, 500, 26));
    m_status = DialogKit::label(this, QStringLiteral("正在读取设备支持的功能（需要管理员授权）…"), Fonts::light(13),
                                QRect(kMargin, 58, 500, 40), 0.8, true);
    m_facts = DialogKit::label(this, QString(), Fonts::light(12), QRect(kMargin, 100, 500, 10), 0.7, true);
    m_facts->setTextFormat(Qt::RichText);
    m_warning = DialogKit::label(this, QString(), Fonts::light(13), QRect(kMargin, 100, 500, 10), 0.9, true);
    m_warning->setObjectName(QStringLiteral("purgeWarning"));
    m_clearPurge = DialogKit::label(
        this,
        QStringLiteral("覆盖写入属于 Clear（NIST SP 800-88）；只有设备自带的清除经读回校验通过后，才记为 Purge。"),
        Fonts::light(12), QRect(kMargin, 100, 500, 36), 0.6, true);
    m_bar = new QProgressBar(this);
    // Progress is shown in thousandths, so showProgress multiplies its fraction by 1000.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: rgb(32,32,39); border: none; border-radius: 4px; }"
                                        "QProgressBar::chunk { background: rgb(18,115,239); border-radius: 4px; }"));
    m_bar->hide();
    m_group = new QButtonGroup(this);
    m_cancel = DialogKit::secondaryButton(this, QStringLiteral("取消"), QRect(290, 200, 112, 34));
    connect(m_cancel, &QAbstractButton::clicked, this, &PurgeDeviceDialog::cancelButtonAction);
    m_continue = DialogKit::destructiveButton(this, QStringLiteral("清除整个设备"), QRect(418, 200, 112, 34));
    // Disabled until a radio button is toggled, so nothing can be started before a method has been
    // picked.
    m_continue->setButtonEnabled(false);
    connect(m_continue, &QAbstractButton::clicked, this, &PurgeDeviceDialog::continueButtonAction);
    // It has the same frame as the continue button and stays hidden until showEnd swaps the two.
    m_ok = DialogKit::primaryButton(this, QStringLiteral("好"), QRect(418, 200, 112, 34));
    connect(m_ok, &QAbstractButton::clicked, this, &DialogViewController::closeWindow);
    m_ok->hide();
    m_warning->hide();
    m_clearPurge->hide();
    layOut(110);

    connect(m_workflow, &PurgeWorkflow::factsRead, this, &PurgeDeviceDialog::showFacts);
    connect(m_workflow, &PurgeWorkflow::progress, this, &PurgeDeviceDialog::showProgress);
    connect(m_workflow, &PurgeWorkflow::finished, this, &PurgeDeviceDialog::showEnd);
    // The signals are connected before this call, so an answer given during it would still arrive.
    // With an empty node nothing is read, and the facts have to come through a direct call to
    // showFacts.
    if (!node.isEmpty())
        m_workflow->readFacts(node);
}

// Takes the y where the content ends, puts the buttons 20 pixels below it and leaves 26 pixels
// under them. The constructor's layOut(110) gives buttons at 130 and a height of 130 + 34 + 26 =
// 190.
void PurgeDeviceDialog::layOut(int bottom)
{
    const int buttonsTop = bottom + 20;
    m_cancel->move(m_cancel->x(), buttonsTop);
    m_continue->move(m_continue->x(), buttonsTop);
    m_ok->move(m_ok->x(), buttonsTop);
    resize(kWidth, buttonsTop + 34 + 26);
}

QString PurgeDeviceDialog::warningText(const PurgeTarget &t, PurgeMethod method)
{
    // An empty model falls back to the node and an empty serial to a dash. The four values go in
    // through one arg call, so a "%2" inside a model name stays literal text and is not replaced
    // by the serial.
    const QString who = QStringLiteral("“%1”（序列号 %2，%3，%4）")
                            .arg(t.model.isEmpty() ? t.node : t.model,
                                 t.serial.isEmpty() ? QStringLiteral("—") : t.serial, PurgeTexts::sizeText(t.size),
                                 t.node);
    if (method == PurgeMethod::CryptoErase)
        return QStringLiteral("将销毁加密容器%1的全部密钥，容器中的数据从此无法解密。\n确定要继续吗？").arg(who);
    return QStringLiteral("将清除整个设备%1上的全部数据，包括其中所有的卷，任何数据都无法再恢复。"
                          "清除一旦开始就不能取消。\n确定要继续吗？")
        .arg(who);
}

void PurgeDeviceDialog::showFacts(const QJsonObject &facts, const QString &refusal)
{
    m_factsJson = facts;
    m_target = PurgeTarget::fromFacts(facts);
    // Facts may arrive more than once, so the previous choices are removed first. Deleting a radio
    // button also takes it out of the button group.
    qDeleteAll(m_methods);
    m_methods.clear();
    qDeleteAll(m_methodNotes);
    m_methodNotes.clear();
    if (facts.isEmpty() || !facts.value(QLatin1String("exists")).toBool()) {
        m_status->setText(refusal.isEmpty() ? QStringLiteral("找不到该设备。") : refusal);
        m_continue->setButtonEnabled(false);
        return;
    }
    QString rows;
    for (const auto &[label, value] : PurgeTexts::factLines(facts))
        rows += QStringLiteral("<tr><td style='padding-right:12px'>%1</td><td>%2</td></tr>")
                    .arg(escaped(label), escaped(value));
    m_facts->setText(QStringLiteral("<table>%1</table>").arg(rows));
    // The label's height depends on the number of rows, and everything below is placed from it, so
    // it is measured only after the text is set.
    m_facts->setGeometry(kMargin, 58, 500, m_facts->heightForWidth(500));

    // What stops a purge now, said before any choice.
    const SafetyCheck safety = m_safety ? m_safety(m_target.node)
                                        : checkDeviceNow(platform::readPublicFacts(m_target.node),
                                                         QString::fromLocal8Bit(qgetenv("HOME")));
    // Mounted volumes are the one refusal that does not block: they are remembered here, named in
    // the warning and unmounted after the confirmation. With any other refusal no method is
    // offered.
    m_mounted = safety.refusal == Refusal::Mounted ? safety.what : QStringList();
    m_blocked = !safety.allowed() && safety.refusal != Refusal::Mounted;
    const bool privileged = facts.value(QLatin1String("privileged")).toBool();
    if (m_blocked)
        m_status->setText(refusalText(safety));
    else if (!privileged)
        m_status->setText(refusal.isEmpty() ? QStringLiteral("未能询问设备本身，无法知道它支持哪些清除功能。")
                                            : refusal);
    else if (m_target.methods.isEmpty())
        m_status->setText(QStringLiteral("该设备没有报告任何自带的清除功能；只能用覆盖写入擦除它（Clear）。"));
    else
        m_status->setText(QStringLiteral("该设备报告支持以下清除功能，请选择一种："));
    // The facts first, then what can be done with them.
    m_status->setGeometry(kMargin, m_facts->y() + m_facts->height() + 14, 500, m_status->heightForWidth(500));
    int y = m_status->y() + m_status->height() + 10;

    if (!m_blocked) {
        for (const QString &key : m_target.methods) {
            // A reported key that methodFromKey does not know is skipped and takes up no space.
            const std::optional<PurgeMethod> m = methodFromKey(key);
            if (!m)
                continue;
            auto *b = new QRadioButton(methodTitle(*m), this);
            b->setProperty("method", key);
            b->setFont(Fonts::regular(14));
            b->setStyleSheet(QString::fromLatin1(kRadioStyle));
            b->setGeometry(kMargin, y, 500, 26);
            b->show();
            auto *why = DialogKit::label(this, PurgeTexts::methodExplanation(*m), Fonts::light(12),
                                         QRect(kMargin + 28, y + 26, 472, 20), 0.6, true);
            why->show();
            m_methodNotes << why;
            // The bool can be ignored: the group is exclusive, so a toggle in either direction
            // means that some method is now chosen.
            connect(b, &QRadioButton::toggled, b, [this](bool) { m_continue->setButtonEnabled(true); });
            m_group->addButton(b);
            m_methods << b;
            // One row is a 26-pixel button, a 20-pixel note and a 6-pixel gap: with y at 200, the
            // first two buttons stand at 200 and 252.
            y += 52;
        }
    }
    if (!m_methods.isEmpty()) {
        m_warning->setText(
            warningText(m_target, methodFromKey(m_target.methods.first()).value())
            + (m_mounted.isEmpty()
                   ? QString()
                   : QStringLiteral("\n开始前将卸载该设备上的卷：%1。").arg(m_mounted.join(QStringLiteral("、")))));
        m_warning->setGeometry(kMargin, y + 4, 500, 10);
        m_warning->setFixedHeight(m_warning->heightForWidth(500));
        m_warning->show();
        y += 8 + m_warning->height();
    }
    m_clearPurge->setGeometry(kMargin, y + 4, 500, 36);
    m_clearPurge->show();
    // room for the run's progress bar between the words and the buttons
    layOut(y + 62);
}

void PurgeDeviceDialog::continueButtonAction()
{
    // The conditions are checked again here because this method is public and can be called
    // without a click on an enabled button.
    QAbstractButton *chosen = m_group->checkedButton();
    if (!chosen || m_blocked || m_workflow->isRunning())
        return;
    const std::optional<PurgeMethod> method = methodFromKey(chosen->property("method").toString());
    if (!method)
        return;
    // The user confirmed the whole device: its volumes go first, through
    // the disk service, and a volume that stays mounted stops the run.
    const QList<platform::MountEntry> table = platform::mountTable();
    const std::optional<platform::DiskSnapshot> snapshot = platform::disks().snapshot();
    // Mounts are looked up afresh at this moment, so a volume that has been unmounted since the
    // facts were shown matches no entry and is passed over.
    for (const QString &mp : std::as_const(m_mounted)) {
        for (const platform::MountEntry &e : table) {
            if (e.mountPoint != mp)
                continue;
            const platform::BlockDevice *block = snapshot ? snapshot->byDevice(e.source) : nullptr;
            // The reason starts out as a failure and is cleared only by a successful unmount, so a
            // missing snapshot or an unknown device also ends the attempt before the workflow
            // starts.
            QString why = QStringLiteral("UDisks2 does not know the device");
            if (block && platform::disks().unmount(*block, &why))
                why.clear();
            if (!why.isEmpty()) {
                m_status->setText(QStringLiteral("无法卸载 %1：%2。设备未被改动。").arg(mp, why));
                return;
            }
        }
    }
    // The choice and both buttons are locked before the start, so the method on screen remains the
    // one that is running.
    for (QRadioButton *b : std::as_const(m_methods))
        b->setEnabled(false);
    m_continue->setButtonEnabled(false);
    m_cancel->setButtonEnabled(false);
    m_status->setText(QStringLiteral("正在准备…"));
    // The note was placed at y + 4 in showFacts, so the bar covers y + 50 to y + 60, just inside
    // the y + 62 passed to layOut; the dialog need not grow when the run starts.
    m_bar->setGeometry(kMargin, m_clearPurge->y() + 46, 500, 10);
    m_bar->show();
    m_workflow->start(m_target, *method, false, m_target.sanitizeState == QLatin1String("in-progress"));
}

void PurgeDeviceDialog::cancelButtonAction()
{
    if (m_workflow->isRunning())
        return; // a device's own erase cannot be taken back once it runs
    closeWindow();
}

void PurgeDeviceDialog::showProgress(const PurgeProgress &p)
{
    // Indexed by the numeric value of the stage, so the texts must keep the order of that enum,
    // and a new stage needs its own entry.
    static const char *const stages[] = {"正在检查设备…", "正在读取清除前的样本…", "设备正在清除自己，请不要断开它…",
                                         "正在读回样本，校验清除结果…"};
    m_status->setText(QString::fromUtf8(stages[int(p.stage)]));
    // A negative fraction means the progress is unknown: a range of 0 to 0 makes QProgressBar show
    // a busy indicator. A fraction of 0.425 sets the value to 425.
    m_bar->setRange(0, p.fraction < 0 ? 0 : 1000);
    if (p.fraction >= 0)
        m_bar->setValue(int(p.fraction * 1000));
}

void PurgeDeviceDialog::showEnd(const PurgeReport &report)
{
    // The last progress may have left the bar in its busy state, so the range is restored before
    // the value is set.
    m_bar->setRange(0, 1000);
    m_bar->setValue(report.succeeded() ? 1000 : 0);
    QString text = PurgeTexts::outcomeTitle(report.result.outcome) + QStringLiteral("：")
                   + PurgeTexts::outcomeText(report.result, report.method);
    // A failure to record the run adds a line but leaves the reported outcome as it is.
    if (!report.history.ok())
        text += QStringLiteral("\n本次清除未能记入擦除历史。");
    // The end replaces the choice: what happened, then the bar and the level.
    for (QWidget *w : m_methods)
        w->hide();
    for (QWidget *w : m_methodNotes)
        w->hide();
    m_warning->hide();
    m_status->setText(text);
    // The outcome text can be taller or shorter than the earlier status, so the bar, the note and
    // the buttons are all placed again below it.
    m_status->setGeometry(kMargin, m_facts->y() + m_facts->height() + 14, 500, m_status->heightForWidth(500));
    m_bar->setGeometry(kMargin, m_status->y() + m_status->height() + 12, 500, 10);
    m_clearPurge->move(kMargin, m_bar->y() + 22);
    layOut(m_clearPurge->y() + m_clearPurge->height());
    m_cancel->hide();
    m_continue->hide();
    m_ok->show();
}
