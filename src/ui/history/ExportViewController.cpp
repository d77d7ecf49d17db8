#include "ui/history/ExportViewController.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TextImageButton.h"

#include <QFileInfo>
#include <QLabel>

ExportViewController::ExportViewController(const QString &path, QWidget *parent)
    : DialogViewController(parent)
{
    resize(400, 250);
    auto *icon = new QLabel(this);
    icon->setPixmap(Images::pixmap(QStringLiteral("ic_success_big"), QSize(56, 56), devicePixelRatioF()));
    icon->setGeometry(172, 24, 56, 56);
    auto *title = DialogKit::label(this, QStringLiteral("导出完成"), Fonts::bold(16), QRect(20, 90, 360, 26));
    title->setAlignment(Qt::AlignCenter);
    auto *where = DialogKit::label(this, QStringLiteral("擦除历史已导出到 %1").arg(QFileInfo(path).fileName()),
                                   Fonts::light(12), QRect(30, 124, 340, 44), 0.6, true);
    where->setAlignment(Qt::AlignCenter);
    where->setToolTip(path);
    m_ok = DialogKit::primaryButton(this, QStringLiteral("好"), QRect(144, 192, 112, 34));
    connect(m_ok, &QAbstractButton::clicked, this, &ExportViewController::okButtonAction);
}

void ExportViewController::showModal(const QString &path, QWidget *parent)
{
    auto *dialog = new ExportViewController(path);
    runModal(dialog, parent);
}

void ExportViewController::okButtonAction()
{
    closeWindow();
}

