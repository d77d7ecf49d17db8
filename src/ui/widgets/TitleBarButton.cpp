/*
 * Paints a small title-bar button from an image picked by its name, active state, hover state and
 * enabled state. Window activation events and the owner's calls change these flags, and each
 * change asks for a repaint, where currentImageName picks the image anew.
 */
#include "ui/widgets/TitleBarButton.h"

#include "ui/widgets/Images.h"

#include <QEvent>
#include <QPainter>

TitleBarButton::TitleBarButton(const QString &idStr, QWidget *parent) : QAbstractButton(parent), m_idStr(idStr)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(12, 12);
    setToolTip(QString());
}

void TitleBarButton::setActive(bool active)
{
    m_active = active;
    update();
}

void TitleBarButton::hoverIn()
{
    if (!m_active)
        return;
    m_hover = true;
    update();
}

void TitleBarButton::hoverOut()
{
    if (!m_active)
        return;
    m_hover = false;
    update();
}

QString TitleBarButton::currentImageName() const
{
    // A button that does nothing (zoom) must not look as if it did.
    if (!m_active || !isEnabled())
        return QStringLiteral("window-button-all-inactive");
    // For example, "close" gives window-button-close-hover under the pointer and
    // window-button-close-active otherwise.
    return QStringLiteral("window-button-%1-%2")
        .arg(m_idStr, m_hover ? QStringLiteral("hover") : QStringLiteral("active"));
}

void TitleBarButton::paintEvent(QPaintEvent *)
{
    const QPixmap pm = Images::pixmap(currentImageName(), size(), devicePixelRatioF());
    if (pm.isNull())
        return;
    QPainter p(this);
    p.drawPixmap(rect(), pm);
}

bool TitleBarButton::event(QEvent *event)
{
    // The image depends on isEnabled, so a change there needs a repaint too.
    if (event->type() == QEvent::EnabledChange)
        update();
    // Follows the window it sits in: active while that window is the active one.
    if (event->type() == QEvent::WindowActivate)
        setActive(true);
    else if (event->type() == QEvent::WindowDeactivate)
        setActive(false);
    return QAbstractButton::event(event);
}

void TitleBarButton::mousePressEvent(QMouseEvent *event)
{
    // The hover image gives way to the active one while the button is held down.
    m_hover = false;
    update();
    QAbstractButton::mousePressEvent(event);
}

void TitleBarButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Set before the base handler, which emits clicked and so may run code that closes or
    // minimises the window.
    m_hover = true;
    update();
    QAbstractButton::mouseReleaseEvent(event);
}
