/*
 * Shows a title and a message with one confirming button, whose click closes the dialog and then
 * emits dismissed, so an owner can hold back follow-up work until the user has answered.
 */
#include "ui/disktools/FormatEndViewController.h"

#include "ui/disktools/DiskToolsLook.h"
#include "ui/widgets/DialogKit.h"
#include "ui/widgets/TextImageButton.h"

#include <QLabel>

FormatEndViewController::FormatEndViewController(const QString &title, const QString &message, QWidget *parent)
    : DialogViewController(parent)
{
    resize(420, 210);
    m_title = DialogKit::label(this, title, DiskToolsLook::bold(16), QRect(30, 24, 360, 26));
    m_message = DialogKit::label(this, message, DiskToolsLook::light(13), QRect(30, 60, 360, 84), 0.8, true);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The text can be selected with the mouse, so what an operation reported can be copied out.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_ok = DialogKit::primaryButton(this, QStringLiteral("好"), QRect(278, 154, 112, 34), 14);
    m_ok->setObjectName(QStringLiteral("ok"));
    connect(m_ok, &QAbstractButton::clicked, this, [this] {
        closeWindow();
        Q_EMIT dismissed();
    });
}

QString FormatEndViewController::title() const
{
    return m_title->text();
}

QString FormatEndViewController::message() const
{
    return m_message->text();
}
