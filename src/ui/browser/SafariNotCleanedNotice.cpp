/*
 * Builds a fixed-size notice with one link and one closing button, and offers a static call that
 * creates and runs it. The link hands a web address to the system and leaves the dialog open,
 * while the button closes it.
 */
#include "ui/browser/SafariNotCleanedNotice.h"

#include "core/settings/PublicUtilities.h"
#include "platform/Workspace.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TextImageButton.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

SafariNotCleanedNotice::SafariNotCleanedNotice(QWidget *parent) : DialogViewController(parent)
{
    setObjectName(QStringLiteral("SafariNotCleanedNotice"));
    resize(460, 210);
    auto *icon = new QLabel(this);
    // The pixel ratio is read once, during construction, so the icon is not reloaded if the dialog
    // later moves to a screen with another ratio.
    icon->setPixmap(Images::pixmap(QStringLiteral("ic_warning"), QSize(40, 40), devicePixelRatioF()));
    icon->setGeometry(30, 30, 40, 40);
    DialogKit::label(this, QStringLiteral("Safari 的数据没有清理"), Fonts::regular(14), QRect(86, 28, 344, 24));
    DialogKit::label(this,
                     QStringLiteral("系统不允许本程序写入 Safari 的文件夹，其中的浏览记录、缓存和 Cookies 仍然保留。"),
                     Fonts::light(12), QRect(86, 58, 344, 40), 0.6, true);
    const QString helpText = QStringLiteral("如何允许清理 Safari");
    // As wide as its text, so that it starts where the text above it starts.
    const int helpWidth = QFontMetrics(Fonts::light(12)).horizontalAdvance(helpText) + 4;
    m_help = DialogKit::linkButton(this, helpText, Fonts::light(12), QRect(86, 104, helpWidth, 22));
    m_help->setCursor(Qt::PointingHandCursor);
    connect(m_help, &QPushButton::clicked, this, [] { platform::Workspace::openUrl(helpPageUrl()); });
    // Its right edge is 318 + 112 = 430, the same as that of the texts above, 86 + 344.
    m_ok = DialogKit::primaryButton(this, QStringLiteral("好"), QRect(318, 150, 112, 34));
    connect(m_ok, &QAbstractButton::clicked, this, &DialogViewController::closeWindow);
}

// Static, so the address can be read without building a dialog.
QString SafariNotCleanedNotice::helpPageUrl()
{
    return PublicUtilities::makerPage(QStringLiteral("/articles/disable-SIP-on-mac.html"));
}

void SafariNotCleanedNotice::showModal(QWidget *parent)
{
    // The dialog is made without a parent; the parent goes to runModal instead.
    runModal(new SafariNotCleanedNotice, parent);
}
