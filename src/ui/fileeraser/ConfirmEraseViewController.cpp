#include "ui/fileeraser/ConfirmEraseViewController.h"

#include "core/erasure/EraserStandards.h"
#include "core/settings/UserDefaults.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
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

    m_warningIcon = new QLabel(this);
    m_warningIcon->setObjectName(QStringLiteral("storageWarningIcon"));
    m_warningIcon->setGeometry(30, 170, 20, 20);
    m_warningIcon->setPixmap(Images::pixmap(QStringLiteral("ic_warning"), QSize(20, 20), devicePixelRatioF()));
    m_warningIcon->hide();
    m_warningText = DialogKit::label(this, QString(), Fonts::light(12), QRect(58, 168, 372, 20), 0.8, true);
    m_warningText->setObjectName(QStringLiteral("storageWarning"));
    m_warningText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_warningText->hide();

    setLevelStr(QString::number(UserDefaults::eraserTimesTag()));
}

void ConfirmEraseViewController::setStorageWarning(const QString &text)
{
    const QString shown = text.trimmed();
    int buttonsTop = 190;
    if (shown.isEmpty()) {
        m_warningText->clear();
        m_warningText->hide();
        m_warningIcon->hide();
    } else {
        // Paragraphs apart, so "what cannot be guaranteed" and "what to do
        // instead" read as the separate sentences they are.
        m_warningText->setText(shown.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")));
        m_warningText->setTextFormat(Qt::RichText);
        const int height = m_warningText->heightForWidth(m_warningText->width());
        m_warningText->setGeometry(58, 168, 372, height);
        m_warningText->show();
        m_warningIcon->show();
        buttonsTop = 168 + height + 22;
    }
    m_cancel->move(m_cancel->x(), buttonsTop);
    m_continue->move(m_continue->x(), buttonsTop);
    resize(width(), buttonsTop + 34 + 26);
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


