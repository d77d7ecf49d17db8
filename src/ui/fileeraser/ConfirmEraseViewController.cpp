#include "ui/fileeraser/ConfirmEraseViewController.h"

#include "core/erasure/EraserStandards.h"
#include "core/settings/UserDefaults.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/StorageWarningNote.h"
#include "ui/widgets/TextImageButton.h"

#include <QLabel>
#include <QPushButton>

ConfirmEraseViewController::ConfirmEraseViewController(QWidget *parent)
    : DialogViewController(parent)
{
    resize(460, 250);

    DialogKit::label(this, QStringLiteral("确认擦除"), Fonts::bold(16), QRect(30, 24, 400, 26));
    DialogKit::label(this, QStringLiteral("所选的文件和文件夹将被彻底擦除，擦除后无法恢复。确定要继续吗？"),
                     Fonts::light(13), QRect(30, 60, 400, 44), 0.8, true);
    DialogKit::label(this, QStringLiteral("擦除标准:"), Fonts::light(13), QRect(30, 122, 80, 32), 0.6);

    m_standardControl = new QPushButton(this);
    m_standardControl->setObjectName(QStringLiteral("standardControl"));
    m_standardControl->setGeometry(106, 122, 324, 32);
    m_standardControl->setCursor(Qt::PointingHandCursor);
    m_standardControl->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(32,32,39); border: 1px solid rgba(255,255,255,0.15); border-radius: 4px;"
        " }"
        "QPushButton:hover { border-color: rgb(18,115,239); }") + DialogKit::focusRingStyle());
    m_standardControl->setFocusPolicy(Qt::TabFocus);
    DialogKit::addDropDownArrow(m_standardControl);
    m_levelLabel = new QLabel(m_standardControl);
    m_levelLabel->setFont(Fonts::regular(13));
    m_levelLabel->setStyleSheet(QStringLiteral("color: white; background: transparent; border: none;"));
    m_levelLabel->setGeometry(12, 0, 280, 32);
    m_levelLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_standardControl, &QPushButton::clicked, this, &ConfirmEraseViewController::openMenuAction);

    m_cancel = DialogKit::secondaryButton(this, QStringLiteral("取消"), QRect(190, 190, 112, 34));
    connect(m_cancel, &QAbstractButton::clicked, this, &ConfirmEraseViewController::cancelButtonAction);

    m_continue = DialogKit::primaryButton(this, QStringLiteral("继续"), QRect(318, 190, 112, 34));
    connect(m_continue, &QAbstractButton::clicked, this, &ConfirmEraseViewController::continueButtonAction);

    m_storageNote = std::make_unique<StorageWarningNote>(this, 30, 168, 372);

    setLevelStr(QString::number(UserDefaults::eraserTimesTag()));
}

void ConfirmEraseViewController::setStorageWarning(const QString &text)
{
    const int height = m_storageNote->setWarning(text);
    const int buttonsTop = height > 0 ? 168 + height + 22 : 190;
    m_cancel->move(m_cancel->x(), buttonsTop);
    m_continue->move(m_continue->x(), buttonsTop);
    resize(width(), buttonsTop + 34 + 26);
}

QLabel *ConfirmEraseViewController::storageWarningLabel() const
{
    return m_storageNote->label();
}

void ConfirmEraseViewController::setLevelStr(const QString &indexText)
{
    m_levelLabel->setText(EraserStandards::nameForIndexString(indexText));
}

void ConfirmEraseViewController::openMenuAction()
{
    const QPoint anchor = m_standardControl->mapTo(window(), QPoint(m_standardControl->width() / 2,
                                                                     m_standardControl->height()));
    m_picker.openMenuAction(this, anchor, this);
}

void ConfirmEraseViewController::selectFormatbyType(int index)
{
    if (index >= 0 && index < EraserStandards::kCount)
        m_levelLabel->setText(EraserStandards::name(index));
    m_picker.close();
}

void ConfirmEraseViewController::continueButtonAction()
{
    m_picker.close();
    if (m_delegate)
        m_delegate->makeSureToEraserSelectFiles();
    closeWindow();
}

void ConfirmEraseViewController::cancelButtonAction()
{
    m_picker.close();
    closeWindow();
}


