/*
 * Asks for a yes before an erasure starts and keeps its layout right as facts arrive late. The
 * constructor places the fixed part and creates the optional sections hidden; setStorageWarning,
 * setKeptContentNote and setTrashCopies each fill one of them and then call relayout, which stacks
 * what is present and resizes the dialog. Continuing reports to the delegate, which can then ask
 * chosenTrashCopies what else to erase; cancelling just closes.
 */
#include "ui/fileeraser/ConfirmEraseViewController.h"

#include "core/erasure/EraseTexts.h"
#include "core/traces/TraceTexts.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/StorageWarningNote.h"
#include "ui/widgets/TextImageButton.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {
// The picker field is 32 high and ends at 136 + 32 = 168; a gap of 14 leads to kNoteTop at 182.
// These positions belong to the dialog without optional sections. Its height of 264, set in the
// constructor, is 204 + 34 for the buttons + 26 of margin, the same sum relayout uses.
constexpr int kStandardTop = 136;
constexpr int kNoteTop = 182;
constexpr int kButtonsTop = 204;
constexpr int kTrashLinesShown = 3;
constexpr int kLineHeight = 20;
} // namespace

ConfirmEraseViewController::ConfirmEraseViewController(QWidget *parent) : DialogViewController(parent)
{
    resize(460, 264);

    DialogKit::label(this, QStringLiteral("确认擦除"), Fonts::bold(16), QRect(30, 24, 400, 26));
    DialogKit::label(this, QStringLiteral("所选的文件和文件夹将被彻底擦除，擦除后无法恢复。\n确定要继续吗？"),
                     Fonts::light(13), QRect(30, 60, 400, 44), 0.8, true);
    // What the run destroys, counted before the user says yes.
    m_selection = DialogKit::label(this, QStringLiteral("正在计算所选内容的大小…"), Fonts::regular(13),
                                   QRect(30, 104, 400, 22));
    DialogKit::label(this, QStringLiteral("擦除标准："), Fonts::light(13), QRect(30, kStandardTop, 80, 32), 0.6);

    m_standard = std::make_unique<StandardPickerField>(this, QRect(106, kStandardTop, 324, 32));

    m_cancel = DialogKit::secondaryButton(this, QStringLiteral("取消"), QRect(190, kButtonsTop, 112, 34));
    connect(m_cancel, &QAbstractButton::clicked, this, &ConfirmEraseViewController::cancelButtonAction);

    m_continue = DialogKit::destructiveButton(this, QStringLiteral("继续"), QRect(318, kButtonsTop, 112, 34));
    connect(m_continue, &QAbstractButton::clicked, this, &ConfirmEraseViewController::continueButtonAction);

    m_storageNote = std::make_unique<StorageWarningNote>(this, 30, kNoteTop, 372);

    m_trashBox = new QCheckBox(this);
    m_trashBox->setFont(Fonts::regular(13));
    m_trashBox->setStyleSheet(DialogKit::checkBoxStyle());
    m_trashBox->setCursor(Qt::PointingHandCursor);
    m_trashBox->setChecked(true);
    m_trashBox->hide();
    m_keptNote = DialogKit::label(this, QString(), Fonts::light(12), QRect(30, 0, 400, 0), 0.8, true);
    m_keptNote->setTextFormat(Qt::PlainText);
    m_keptNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_keptNote->hide();
    m_trashList = DialogKit::label(this, QString(), Fonts::light(12), QRect(58, 0, 372, 0), 0.6, true);
    // Plain text keeps angle brackets in a listed copy's text from being taken for markup, which
    // QLabel would otherwise guess at.
    m_trashList->setTextFormat(Qt::PlainText);
    m_trashList->hide();
}

void ConfirmEraseViewController::setStorageWarning(const QString &text)
{
    m_noteHeight = m_storageNote->setWarning(text);
    relayout();
}

void ConfirmEraseViewController::setTrashCopies(const QList<traces::TrashCopy> &copies)
{
    // The full list is kept, not just the lines shown, because chosenTrashCopies returns it and
    // relayout counts it. Five copies give three lines and then "还有 2 个…", while the tooltip lists
    // the five with their trash folders.
    m_trashCopies = copies;
    const bool any = !copies.isEmpty();
    m_trashBox->setVisible(any);
    m_trashList->setVisible(any);
    if (any) {
        m_trashBox->setText(
            QStringLiteral("同时擦除%1（%2 个）").arg(TraceTexts::trashCopiesTitle()).arg(copies.size()));
        QStringList lines;
        for (qsizetype i = 0; i < copies.size() && i < kTrashLinesShown; ++i)
            lines << DialogKit::elided(m_trashList->font(), TraceTexts::trashCopyLine(copies.at(i)), Qt::ElideMiddle,
                                       m_trashList->width());
        if (copies.size() > kTrashLinesShown)
            lines << QStringLiteral("还有 %1 个…").arg(copies.size() - kTrashLinesShown);
        m_trashList->setText(lines.join(QLatin1Char('\n')));
        QStringList all;
        for (const traces::TrashCopy &c : copies)
            all << TraceTexts::trashCopyLine(c) + QStringLiteral(" — ") + EraseTexts::displayPath(c.trashFolder);
        m_trashList->setToolTip(all.join(QLatin1Char('\n')));
    }
    relayout();
}

QList<traces::TrashCopy> ConfirmEraseViewController::chosenTrashCopies() const
{
    // Until setTrashCopies has been called the list is empty, so a confirmation given ahead of the
    // search takes no copies even though the box starts ticked.
    return m_trashBox->isChecked() ? m_trashCopies : QList<traces::TrashCopy>();
}

void ConfirmEraseViewController::relayout()
{
    // The standard stays where it is; the note, the trash copies and the
    // buttons stack below it, and the dialog grows to hold them.
    int y = kNoteTop;
    // The sections are judged by stored data, not by isVisible(), which is false for children of a
    // dialog that is not on screen yet.
    if (m_noteHeight > 0)
        y += m_noteHeight + 14;
    if (!m_keptNote->text().isEmpty()) {
        const int height = m_keptNote->heightForWidth(m_keptNote->width());
        m_keptNote->setGeometry(m_keptNote->x(), y, m_keptNote->width(), height);
        y += height + 14;
    }
    if (!m_trashCopies.isEmpty()) {
        m_trashBox->setGeometry(30, y, 400, 24);
        y += 26;
        const int lines = int(std::min<qsizetype>(m_trashCopies.size(), kTrashLinesShown))
                          + (m_trashCopies.size() > kTrashLinesShown ? 1 : 0);
        m_trashList->setGeometry(58, y, 372, lines * kLineHeight);
        y += lines * kLineHeight + 14;
    }
    // An unmoved y means no section took room. With five trash copies alone, y goes from 182 by 26
    // for the box and 4 * 20 + 14 for the lines to 302, so the buttons move to 310 and the dialog
    // becomes 310 + 34 + 26 = 370 high.
    const int buttonsTop = y == kNoteTop ? kButtonsTop : y + 8;
    m_cancel->move(m_cancel->x(), buttonsTop);
    m_continue->move(m_continue->x(), buttonsTop);
    // What arrives after the dialog is up (the trash copies, the note on
    // kept content) grows it; its window follows.
    resize(width(), buttonsTop + 34 + 26);
}

void ConfirmEraseViewController::setSelectionText(const QString &text)
{
    m_selection->setText(text);
}

void ConfirmEraseViewController::setKeptContentNote(const QString &text)
{
    m_keptNote->setText(text);
    m_keptNote->setVisible(!text.isEmpty());
    relayout();
}

QLabel *ConfirmEraseViewController::storageWarningLabel() const
{
    return m_storageNote->label();
}

void ConfirmEraseViewController::continueButtonAction()
{
    // The delegate is called before the window closes because it reads the ticked trash copies
    // from this dialog.
    m_standard->close();
    if (m_delegate)
        m_delegate->makeSureToEraserSelectFiles();
    closeWindow();
}

void ConfirmEraseViewController::cancelButtonAction()
{
    m_standard->close();
    closeWindow();
}
