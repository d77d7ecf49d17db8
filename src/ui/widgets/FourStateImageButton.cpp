/*
 * Draws a button from four image names, choosing the one to show from the enabled, pressed and
 * hover flags at each paint. Event handlers and setters change a flag and then call refresh, which
 * runs the lookChanged hook and schedules a repaint. Subclasses decide through imageRect where the
 * image lands. Both Qt's enabled state and the button's own flag must be on for a press to count.
 */
#include "ui/widgets/FourStateImageButton.h"

#include "ui/widgets/Colors.h"
#include "ui/widgets/Images.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

FourStateImageButton::FourStateImageButton(QWidget *parent) : QPushButton(parent)
{
    setFlat(true);
    setMouseTracking(true);
    // Reached by Tab, not taken by a click: the ring then only ever shows
    // where the keyboard is.
    setFocusPolicy(Qt::TabFocus);
}

void FourStateImageButton::setImageFromFileNormalName(const QString &normal, const QString &active,
                                                      const QString &hover, const QString &disable)
{
    m_normal = normal;
    m_active = active;
    m_hover = hover;
    m_disable = disable;
    // The pointer may already be inside when the images arrive.
    m_isFocus = isEnabled() && underMouse();
    refresh();
}

void FourStateImageButton::setButtonEnabled(bool enabled)
{
    m_ownEnabled = enabled;
    // Once the flag is off, mouseReleaseEvent returns early, so a press in progress has to be
    // ended here. Otherwise the button would still be pressed when it is enabled again.
    if (!enabled && m_isTracking) {
        m_isTracking = false;
        setDown(false);
    }
    refresh();
}

void FourStateImageButton::setIsFocus(bool focus)
{
    m_isFocus = focus;
    refresh();
}

FourStateImageButton::Look FourStateImageButton::look() const
{
    if (!isEnabled() || !m_ownEnabled)
        return Look::Disabled;
    if (m_isTracking)
        return Look::Active;
    if (m_isFocus)
        return Look::Hover;
    return Look::Normal;
}

QString FourStateImageButton::currentImageName() const
{
    switch (look()) {
    case Look::Disabled: return m_disable;
    case Look::Active: return m_active;
    case Look::Hover: return m_hover;
    case Look::Normal: break;
    }
    return m_normal;
}

void FourStateImageButton::refresh()
{
    lookChanged();
    update();
}

void FourStateImageButton::paintEvent(QPaintEvent *event)
{
    // With no normal image set, Qt's standard button is drawn instead. An empty name for just the
    // current state draws nothing, and that includes the focus ring.
    if (m_normal.isEmpty()) {
        QPushButton::paintEvent(event);
        return;
    }
    const QString name = currentImageName();
    if (name.isEmpty())
        return;
    const QRect target = imageRect(name);
    const QPixmap pm = Images::pixmap(name, target.size(), devicePixelRatioF());
    if (pm.isNull())
        return;
    QPainter p(this);
    if (cornerRadius() > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(clip);
    }
    p.drawPixmap(target, pm);
    if (hasFocus())
        drawFocusRing(p, rect(), qMax<qreal>(cornerRadius(), 4));
}

void FourStateImageButton::drawFocusRing(QPainter &p, const QRect &bounds, qreal radius)
{
    // Accent outside, a line of the window colour inside, so the ring also
    // stands out on a button filled with the accent.
    p.save();
    // The caller may have clipped to the image's rounded corners, which would cut into the ring.
    // The save and restore pair gives that clip back afterwards.
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::focus(), 2));
    // A pen is centred on its path, so the 2-pixel line inset by 1 covers 0 to 2 pixels from the
    // edge. The 1-pixel line inset by 2.5 covers 2 to 3, directly inside it.
    p.drawRoundedRect(QRectF(bounds).adjusted(1, 1, -1, -1), radius, radius);
    p.setPen(QPen(Theme::window(), 1));
    p.drawRoundedRect(QRectF(bounds).adjusted(2.5, 2.5, -2.5, -2.5), qMax<qreal>(0, radius - 2),
                      qMax<qreal>(0, radius - 2));
    p.restore();
}

void FourStateImageButton::mousePressEvent(QMouseEvent *event)
{
    if (!m_ownEnabled) {
        // Accepting the event keeps the press from travelling on to the parent widget.
        event->accept();
        return;
    }
    if (isEnabled() && event->button() == Qt::LeftButton) {
        m_isTracking = true;
        refresh();
    }
    QPushButton::mousePressEvent(event);
}

void FourStateImageButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_ownEnabled) {
        event->accept();
        return;
    }
    // Read before the base call, because that call emits clicked, and a slot may switch the button
    // off and so clear m_isTracking. As a result pressCompleted still follows clicked in that
    // case.
    const bool wasTracking = m_isTracking && event->button() == Qt::LeftButton;
    QPushButton::mouseReleaseEvent(event);
    if (wasTracking) {
        m_isTracking = false;
        refresh();
        Q_EMIT pressCompleted();
    }
}

void FourStateImageButton::keyPressEvent(QKeyEvent *event)
{
    if (!m_ownEnabled) {
        // Unlike the mouse events, a key is ignored here so that the parent can still handle it,
        // while Space cannot press the button.
        event->ignore();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void FourStateImageButton::enterEvent(QEnterEvent *event)
{
    if (isEnabled()) {
        m_isFocus = true;
        refresh();
    }
    QPushButton::enterEvent(event);
}

void FourStateImageButton::leaveEvent(QEvent *event)
{
    m_isFocus = false;
    refresh();
    QPushButton::leaveEvent(event);
}

void FourStateImageButton::changeEvent(QEvent *event)
{
    // Qt's enabled state is part of look(), so a change made through setEnabled needs a refresh as
    // well.
    if (event->type() == QEvent::EnabledChange)
        refresh();
    QPushButton::changeEvent(event);
}
