/*
 * Hands an address to the desktop's browser and falls back to a dialog that shows it for copying.
 * A named link is first looked up and then takes the same path as a plain address. The dialog is
 * built when opening has failed, either at once or through a callback, and runs modally until its
 * OK button or its window closes it.
 */
#include "ui/widgets/LinkOpener.h"

#include "core/settings/LinkLookup.h"
#include "platform/Workspace.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"
#include "ui/widgets/TextImageButton.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

LinkOpener::LinkOpener(const QString &address, QWidget *parent) : DialogViewController(parent)
{
    setObjectName(QStringLiteral("LinkOpener"));
    auto *icon = new QLabel(this);
    icon->setPixmap(Images::pixmap(QStringLiteral("ic_warning"), QSize(40, 40), devicePixelRatioF()));
    icon->setGeometry(30, 30, 40, 40);
    DialogKit::label(this, QStringLiteral("无法打开链接"), Fonts::regular(14), QRect(86, 28, 344, 24));
    DialogKit::label(this, QStringLiteral("没有找到可以打开网页的浏览器。请在浏览器中打开以下地址："), Fonts::light(12),
                     QRect(86, 58, 344, 36), 0.6, true);
    // The whole address in one field, to select or copy however long it is.
    m_address = new QLineEdit(address, this);
    m_address->setObjectName(QStringLiteral("addressField"));
    m_address->setReadOnly(true);
    m_address->setGeometry(86, 100, 344, 30);
    m_address->setFont(Fonts::regular(12));
    // The cursor goes to the start so that a long address shows its beginning and not its tail.
    m_address->setCursorPosition(0);
    m_address->setStyleSheet(
        QStringLiteral("QLineEdit { color: white; background: rgb(32,32,39);"
                       " border: 1px solid rgba(255,255,255,0.15); border-radius: 4px; padding: 0 8px; }"));
    const int buttonsY = 150;
    // The height follows from the button row: 150 + 60 = 210, which leaves 26 pixels below the
    // 34-pixel buttons.
    resize(460, buttonsY + 60);
    m_copy = DialogKit::secondaryButton(this, QStringLiteral("复制链接"), QRect(190, buttonsY, 112, 34));
    m_copy->setObjectName(QStringLiteral("copyButton"));
    // The address is captured by value, because the constructor's reference may be gone by the
    // time of a click.
    connect(m_copy, &QAbstractButton::clicked, this, [this, address] {
        QGuiApplication::clipboard()->setText(address);
        m_copy->setTextWithName(QStringLiteral("已复制"), 14);
    });
    m_ok = DialogKit::primaryButton(this, QStringLiteral("好"), QRect(318, buttonsY, 112, 34));
    m_ok->setObjectName(QStringLiteral("okButton"));
    connect(m_ok, &QAbstractButton::clicked, this, &DialogViewController::closeWindow);
}

void LinkOpener::open(QWidget *parent, const QString &address)
{
    // The callback may run after parent has been destroyed. The guarded pointer is null by then,
    // and the notice is shown without a parent instead of over a dangling one.
    const QPointer<QWidget> over(parent);
    auto tell = [over, address] { runModal(new LinkOpener(address), over); };
    // A false result shows the notice right here, and the same function serves as the callback for
    // openUrl to report through.
    if (!platform::Workspace::openUrl(address, parent, tell))
        tell();
}

void LinkOpener::openNamed(QWidget *parent, const QString &name)
{
    const QString address = LinkLookup::GetUrl(name);
    // A name without an address does nothing, not even show the notice, which would have no
    // address to offer.
    if (!address.isEmpty())
        open(parent, address);
}
