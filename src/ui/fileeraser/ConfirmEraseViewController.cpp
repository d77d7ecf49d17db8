#include "ui/fileeraser/ConfirmEraseViewController.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/StorageWarningNote.h"
#include "ui/widgets/TextImageButton.h"

#include <QLabel>
#include <QPushButton>

namespace {
constexpr int kStandardTop = 136;
constexpr int kNoteTop = 182;
constexpr int kButtonsTop = 204;
} // namespace

ConfirmEraseViewController::ConfirmEraseViewController(QWidget *parent) : DialogViewController(parent)
{
    resize(460, 264);

    DialogKit::label(this, QStringLiteral("确认擦除"), Fonts::bold(16), QRect(30, 24, 400, 26));
    DialogKit::label(this, QStringLiteral("所选的文件和文件夹将被彻底擦除，擦除后无法恢复。确定要继续吗？"),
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
}

void ConfirmEraseViewController::setStorageWarning(const QString &text)
{
    const int height = m_storageNote->setWarning(text);
    const int buttonsTop = height > 0 ? kNoteTop + height + 22 : kButtonsTop;
    m_cancel->move(m_cancel->x(), buttonsTop);
    m_continue->move(m_continue->x(), buttonsTop);
    resize(width(), buttonsTop + 34 + 26);
}

void ConfirmEraseViewController::setSelectionText(const QString &text)
{
    m_selection->setText(text);
}

QLabel *ConfirmEraseViewController::storageWarningLabel() const
{
    return m_storageNote->label();
}

void ConfirmEraseViewController::continueButtonAction()
{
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
