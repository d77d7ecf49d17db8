/*
 * Builds the About dialog at fixed positions and wires its two buttons. The constructor lays out
 * icon, texts, link and close button; showModal makes a dialog and hands it to the base class's
 * runModal. The link goes through LinkOpener by name, so no address stands here.
 */
#include "ui/about/AboutViewController.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/LinkOpener.h"
#include "ui/widgets/TextImageButton.h"

#include <QLabel>
#include <QPushButton>

AboutViewController::AboutViewController(QWidget *parent) : DialogViewController(parent)
{
    const int width = 420;
    resize(width, 350);
    auto *icon = new QLabel(this);
    icon->setPixmap(Images::pixmap(QStringLiteral("app_icon"), QSize(80, 80), devicePixelRatioF()));
    // Centred by hand: (420 - 80) / 2 puts the icon at x 170. The other centred items use the same
    // sum with their own widths.
    icon->setGeometry((width - 80) / 2, 30, 80, 80);
    auto *name = DialogKit::label(this, QStringLiteral("Dravoni"), Fonts::bold(20), QRect(0, 120, width, 30));
    name->setAlignment(Qt::AlignCenter);
    // DRAVONI_VERSION must expand to a string literal, or QStringLiteral does not compile.
    auto *version = DialogKit::label(this, QStringLiteral("版本 %1").arg(QStringLiteral(DRAVONI_VERSION)),
                                     Fonts::light(12), QRect(0, 152, width, 20), 0.6);
    version->setAlignment(Qt::AlignCenter);
    auto *text = DialogKit::label(
        this, QStringLiteral("彻底擦除文件、剩余空间和整个磁盘，卸载软件及其残留文件，清理浏览器痕迹。"),
        Fonts::light(13), QRect(40, 180, width - 80, 46), 0.8, true);
    text->setAlignment(Qt::AlignCenter);

    auto *link = DialogKit::linkButton(this, QStringLiteral("访问 Dravoni 主页"), Fonts::light(13),
                                       QRect((width - 160) / 2, 238, 160, 24));
    connect(link, &QPushButton::clicked, this, &AboutViewController::aboutButtonAction);

    m_close = DialogKit::primaryButton(this, QStringLiteral("关闭"), QRect((width - 112) / 2, 288, 112, 34));
    connect(m_close, &QAbstractButton::clicked, this, &AboutViewController::closeWindow);
}

void AboutViewController::showModal(QWidget *parent)
{
    auto *dialog = new AboutViewController;
    runModal(dialog, parent);
}

void AboutViewController::aboutButtonAction()
{
    LinkOpener::openNamed(this, QStringLiteral("AboutURL"));
}
