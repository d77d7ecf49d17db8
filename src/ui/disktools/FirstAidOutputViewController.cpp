/*
 * Builds the window that follows a running first aid and turns the checker's text and percentages
 * into list rows, a bar and a closing verdict. The constructor lays everything out with the finish
 * button disabled. While the check runs, the caller feeds changeShowOutPut() and
 * setProgressValue() in whatever order news arrives, and finish() then ends the run and unlocks
 * the button. The widgets themselves hold the state, so the readers at the end report what is on
 * screen.
 */
#include "ui/disktools/FirstAidOutputViewController.h"

#include "core/disktools/DiskToolsRules.h"
#include "ui/disktools/DiskToolsLook.h"
#include "ui/disktools/FirstAidProgressBar.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/TextImageButton.h"

#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>

namespace {
// The program's own font: the system font's fallback for Chinese picks any
// installed weight of a CJK family, so lines came out bold and regular mixed.
QFont rowFont()
{
    // Shared by the list and by the height measurement in changeShowOutPut(); if the two used
    // different fonts, wrapped rows would be cut off or leave gaps.
    return DiskToolsLook::regular(12);
}
} // namespace

FirstAidOutputViewController::FirstAidOutputViewController(const QString &volumeName, bool repair, QWidget *parent)
    : DialogViewController(parent)
{
    resize(520, 400);
    // Kept because finish() words the title anew from the same name and mode.
    m_volumeName = volumeName;
    m_repair = repair;
    m_title = DialogKit::label(
        this, (repair ? QStringLiteral("正在修复“%1”…") : QStringLiteral("正在验证“%1”…")).arg(volumeName),
        DiskToolsLook::bold(16), QRect(30, 20, 460, 26));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("output"));
    m_list->setGeometry(30, 56, 460, 232);
    m_list->setFont(rowFont());
    m_list->setWordWrap(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral(
        "QListWidget { background: rgb(32,32,39); color: rgba(255,255,255,0.85); border: none; border-radius: 4px;"
        " padding: 4px; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 2px; min-height: 20px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    m_bar = new FirstAidProgressBar(this);
    m_bar->setGeometry(30, 300, 460, 7);
    m_bar->changeProgressValue(disktools::kFirstAidStart);
    m_verdict = DialogKit::label(this, repair ? QStringLiteral("正在修复…") : QStringLiteral("正在验证…"),
                                 DiskToolsLook::light(13), QRect(30, 316, 460, 22), 0.7);
    m_verdict->setObjectName(QStringLiteral("verdict"));
    m_done = DialogKit::primaryButton(this, QStringLiteral("完成"), QRect(378, 348, 112, 34), 14);
    m_done->setObjectName(QStringLiteral("done"));
    m_done->setButtonEnabled(false);
    // The handler tests buttonEnabled() itself, so a click that arrives before finish() neither
    // closes the window nor emits the signal.
    connect(m_done, &QAbstractButton::clicked, this, [this] {
        if (!m_done->buttonEnabled())
            return;
        closeWindow();
        Q_EMIT closeShowAidWindow();
    });
}

void FirstAidOutputViewController::changeShowOutPut(const QString &chunk)
{
    const QString text = disktools::firstAidRow(chunk);
    // Passing the list to the constructor appends the item and gives the list ownership of it.
    auto *item = new QListWidgetItem(text, m_list);
    // The width is fixed and the height of 100000 is just room to spare, so the text wraps by
    // words and the rectangle returned has the height it really needs.
    const QRect bound = QFontMetrics(rowFont()).boundingRect(QRect(0, 0, disktools::kFirstAidRowTextWidth, 100000),
                                                             Qt::TextWordWrap, text);
    item->setSizeHint(QSize(disktools::kFirstAidRowTextWidth, disktools::firstAidRowHeight(bound.height())));
    m_list->scrollToBottom();
}

void FirstAidOutputViewController::setProgressValue(int percent)
{
    // Capped so that only finish() can fill the bar: 42 stays 42, while 100 becomes 99 until the
    // checker has ended.
    m_bar->changeProgressValue(qMin(percent, 99));
}

void FirstAidOutputViewController::finish(const QString &verdict, bool succeeded)
{
    m_bar->changeProgressValue(disktools::kFirstAidDone);
    // The title must not go on saying "正在…" once the check has ended.
    m_title->setText(
        (m_repair ? QStringLiteral("“%1”的修复已结束") : QStringLiteral("“%1”的验证已结束")).arg(m_volumeName));
    m_verdict->setText(verdict);
    // The label has a fixed size of 460 by 22, so the tooltip keeps a longer verdict readable in
    // full.
    m_verdict->setToolTip(verdict);
    m_verdict->setStyleSheet(succeeded ? QStringLiteral("color: rgba(255,255,255,0.8); background: transparent;")
                                       : QStringLiteral("color: rgb(255,120,100); background: transparent;"));
    m_done->setButtonEnabled(true);
}

QStringList FirstAidOutputViewController::rows() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out << m_list->item(i)->text();
    return out;
}

int FirstAidOutputViewController::rowHeight(int row) const
{
    // item() returns null for a row outside the list, which gives 0 here.
    return m_list->item(row) ? m_list->item(row)->sizeHint().height() : 0;
}

double FirstAidOutputViewController::progress() const
{
    return m_bar->value();
}

QString FirstAidOutputViewController::verdict() const
{
    return m_verdict->text();
}

QString FirstAidOutputViewController::title() const
{
    return m_title->text();
}
