/*
 * Asks for a new name and file-system type, then swaps the question for a spinner and hands both
 * values to its owner in one signal. Two overlaid child views of the same size hold the two
 * states; nothing here leads back from the busy one, so the owner must close the dialog. Call
 * setName before showing it and setWhere after that; the type comes from setName until
 * selectFileSystem replaces it.
 */
#include "ui/disktools/MakeSureFormatViewController.h"

#include "core/disktools/DiskToolsRules.h"
#include "ui/disktools/BusySpinner.h"
#include "ui/disktools/DiskToolsLook.h"
#include "ui/disktools/FormatTypeViewController.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/PopoverWindow.h"
#include "ui/widgets/TextImageButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

MakeSureFormatViewController::MakeSureFormatViewController(QWidget *parent) : DialogViewController(parent)
{
    resize(460, 260);
    m_makeSureView = new QWidget(this);
    m_makeSureView->setObjectName(QStringLiteral("makeSureView"));
    m_makeSureView->setGeometry(rect());
    m_title = DialogKit::label(m_makeSureView, QString(), DiskToolsLook::bold(16), QRect(30, 22, 400, 26));
    m_note = DialogKit::label(m_makeSureView, QString(), DiskToolsLook::light(13), QRect(30, 50, 400, 52), 0.7, true);

    DialogKit::label(m_makeSureView, QStringLiteral("名称："), DiskToolsLook::light(13), QRect(30, 106, 60, 30), 0.6);
    m_nameField = new QLineEdit(m_makeSureView);
    m_nameField->setObjectName(QStringLiteral("nameTextFiled"));
    m_nameField->setGeometry(96, 106, 334, 30);
    m_nameField->setFont(DiskToolsLook::regular(13));
    m_nameField->setStyleSheet(
        QStringLiteral("QLineEdit { color: white; background: rgb(32,32,39);"
                       " border: 1px solid rgba(255,255,255,0.15); border-radius: 4px; padding: 0 8px; }"));

    DialogKit::label(m_makeSureView, QStringLiteral("格式："), DiskToolsLook::light(13), QRect(30, 148, 60, 30), 0.6);
    m_typeButton = new QPushButton(m_makeSureView);
    m_typeButton->setObjectName(QStringLiteral("typeButton"));
    m_typeButton->setGeometry(96, 148, 334, 30);
    m_typeButton->setCursor(Qt::PointingHandCursor);
    m_typeButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(32,32,39); border: 1px solid rgba(255,255,255,0.15); border-radius: 4px; }"
        "QPushButton:hover:enabled { border-color: rgb(18,115,239); }"));
    DialogKit::addDropDownArrow(m_typeButton);
    m_typeLabel = new QLabel(m_typeButton);
    m_typeLabel->setObjectName(QStringLiteral("typeLabel"));
    m_typeLabel->setFont(DiskToolsLook::regular(13));
    m_typeLabel->setGeometry(10, 0, 280, 30);
    m_typeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_typeButton, &QPushButton::clicked, this, &MakeSureFormatViewController::openMenuAction);

    auto *cancel = DialogKit::secondaryButton(m_makeSureView, QStringLiteral("取消"), QRect(190, 204, 112, 34), 12);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QAbstractButton::clicked, this, &DialogViewController::closeWindow);
    auto *ok = DialogKit::destructiveButton(m_makeSureView, QStringLiteral("继续"), QRect(318, 204, 112, 34), 12);
    ok->setObjectName(QStringLiteral("ok"));
    connect(ok, &QAbstractButton::clicked, this, &MakeSureFormatViewController::okButtonAction);

    m_formatView = new QWidget(this);
    m_formatView->setObjectName(QStringLiteral("formatView"));
    m_formatView->setGeometry(rect());
    m_spinner = new BusySpinner(m_formatView);
    m_spinner->move((width() - m_spinner->width()) / 2, 90);
    auto *busy = DialogKit::label(m_formatView, QStringLiteral("正在格式化，请稍候…"), DiskToolsLook::light(14),
                                  QRect(30, 134, 400, 26), 0.8);
    busy->setAlignment(Qt::AlignCenter);
    m_formatView->hide();
}

void MakeSureFormatViewController::setName(const QString &name, const QString &type)
{
    m_title->setText(QStringLiteral("格式化“%1”？").arg(name));
    m_note->setText(QStringLiteral("“%1”上的所有数据在格式化后都将被删除，是否格式化？").arg(name));
    m_nameField->setText(name);
    // The type is kept as given for the signal and only its label is displayed, so a type that is
    // not in the picker's list is still passed on as it came.
    m_type = type;
    m_typeLabel->setText(disktools::formatLabel(type));
    m_changeable = disktools::canChangeType(type);
    m_typeLabel->setStyleSheet(m_changeable ? QStringLiteral("color: white; background: transparent;")
                                            : QStringLiteral("color: rgba(255,255,255,0.5); background: transparent;"));
    // A fixed type shows no drop-down arrow: every child widget of the button but the label
    // follows m_changeable. The cast skips children that are not widgets.
    for (QObject *child : m_typeButton->children()) {
        if (auto *w = qobject_cast<QWidget *>(child); w && w != m_typeLabel)
            w->setVisible(m_changeable);
    }
    m_typeButton->setEnabled(m_changeable);
}

// Appends to the note that setName wrote, so a call before setName is overwritten and a second
// call adds a second line.
void MakeSureFormatViewController::setWhere(const QString &where)
{
    // Which of two volumes with one name: its device, drive and mount point.
    m_note->setText(m_note->text() + QStringLiteral("\n") + where);
    m_note->setToolTip(where);
}

void MakeSureFormatViewController::openMenuAction()
{
    // A fixed type opens nothing, and an open picker is not stacked with a second one.
    if (!m_changeable || isPickerOpen())
        return;
    auto *picker = new FormatTypeViewController;
    connect(picker, &FormatTypeViewController::typeChosen, this, &MakeSureFormatViewController::selectFileSystem);
    connect(picker, &FormatTypeViewController::pointerLeft, this, &MakeSureFormatViewController::mouseEixtView);
    m_popover = new PopoverWindow(picker, this);
    // The anchor is 90 pixels left of the button's right edge, at its bottom: the button is 334 by
    // 30 at (96, 148), so the point is (340, 178) in the dialog.
    m_popover->popUp(m_typeButton->mapTo(this, QPoint(m_typeButton->width() - 90, m_typeButton->height())));
}

void MakeSureFormatViewController::selectFileSystem(int row)
{
    // The list is read again here; the row number fits it because the picker was built from the
    // same call. A row outside it leaves the type unchanged and still closes the popover.
    const QList<platform::FormatChoice> types = disktools::formatChoices();
    if (row >= 0 && row < types.size()) {
        m_type = types[row].type;
        m_typeLabel->setText(types[row].label);
    }
    if (m_popover)
        m_popover->closeNow();
}

void MakeSureFormatViewController::mouseEixtView(bool left)
{
    // The picker reports true when the pointer leaves and false when it enters. m_popover is a
    // QPointer, so a popover already deleted reads as null.
    if (m_popover)
        m_popover->pointerExited(left);
}

void MakeSureFormatViewController::okButtonAction()
{
    if (m_popover)
        m_popover->closeNow();
    // The views are swapped before the signal, because a directly connected slot runs inside the
    // emit and may already close the dialog when the format cannot start.
    m_makeSureView->hide();
    m_formatView->show();
    m_spinner->start();
    Q_EMIT makeSureToFormatSelectVolume(m_nameField->text(), m_type);
}

QString MakeSureFormatViewController::nameText() const
{
    return m_nameField->text();
}

QString MakeSureFormatViewController::typeText() const
{
    return m_type;
}

bool MakeSureFormatViewController::typeChangeable() const
{
    return m_changeable;
}

bool MakeSureFormatViewController::isBusyViewShown() const
{
    // isVisible is also false while the dialog itself is not on screen, so the busy view counts as
    // shown only in a visible window.
    return m_formatView->isVisible() && !m_makeSureView->isVisible();
}

bool MakeSureFormatViewController::isPickerOpen() const
{
    return m_popover && m_popover->isVisible();
}

FormatTypeViewController *MakeSureFormatViewController::picker() const
{
    return m_popover ? qobject_cast<FormatTypeViewController *>(m_popover->content()) : nullptr;
}

TextImageButton *MakeSureFormatViewController::button(const QString &identifier) const
{
    return findChild<TextImageButton *>(identifier);
}
