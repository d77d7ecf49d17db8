/*
 * Shows the outcome of an export in a small dialog, with the title, icon and sentence all chosen
 * by one flag. The static functions create the dialog and run it modally through the base class;
 * the button closes it.
 */
#include "ui/history/ExportViewController.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TextImageButton.h"

#include <QFileInfo>
#include <QLabel>

// Leaving out the flag means the export succeeded.
ExportViewController::ExportViewController(const QString &path, QWidget *parent)
    : ExportViewController(path, true, parent)
{
}

ExportViewController::ExportViewController(const QString &path, bool written, QWidget *parent)
    : DialogViewController(parent)
    , m_title(written ? QStringLiteral("导出完成") : QStringLiteral("导出失败"))
{
    resize(400, 250);
    auto *icon = new QLabel(this);
    icon->setPixmap(Images::pixmap(written ? QStringLiteral("ic_success_big") : QStringLiteral("ic_fail_big"),
                                   QSize(56, 56), devicePixelRatioF()));
    // The 56 wide icon is centred in the 400 wide dialog: (400 - 56) / 2 = 172.
    icon->setGeometry(172, 24, 56, 56);
    auto *title = DialogKit::label(this, m_title, Fonts::bold(16), QRect(20, 90, 360, 26));
    title->setAlignment(Qt::AlignCenter);
    // Only the file name goes into the sentence, which has little room; the full path is in the
    // tooltip.
    const QString name = QFileInfo(path).fileName();
    auto *where = DialogKit::label(this,
                                   written ? QStringLiteral("擦除历史已导出到 %1").arg(name)
                                           : QStringLiteral("无法写入 %1，擦除历史没有导出。").arg(name),
                                   Fonts::light(12), QRect(30, 124, 340, 44), 0.6, true);
    where->setAlignment(Qt::AlignCenter);
    where->setToolTip(path);
    m_ok = DialogKit::primaryButton(this, QStringLiteral("好"), QRect(144, 192, 112, 34));
    connect(m_ok, &QAbstractButton::clicked, this, &ExportViewController::okButtonAction);
}

void ExportViewController::showModal(const QString &path, QWidget *parent)
{
    showModal(path, true, parent);
}

void ExportViewController::showModal(const QString &path, bool written, QWidget *parent)
{
    // Created without a parent; the caller's widget goes to runModal instead.
    auto *dialog = new ExportViewController(path, written);
    runModal(dialog, parent);
}

void ExportViewController::okButtonAction()
{
    closeWindow();
}
