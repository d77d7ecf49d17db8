/*
 * Draws one navigation entry and reports a left press, Space or Return to its delegate with the
 * entry's tag. Two flags steer it: m_isClick picks the highlighted look and m_isEnd says whether
 * the entry takes input. Their setters store the flag and schedule a repaint, and paintEvent reads
 * both. Choosing an entry does not highlight it here; that waits for a call to setIsClick.
 */
#include "ui/main/NavigationEntryView.h"

#include "ui/main/NavigationEntryDelegate.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/FourStateImageButton.h"
#include "ui/widgets/Images.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

NavigationEntryView::NavigationEntryView(const QString &title, const QString &icon, const QString &selectedIcon,
                                         int butTag, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_icon(icon)
    , m_selectedIcon(selectedIcon)
    , m_butTag(butTag)
    // One face for both states: the chosen entry stands out by its
    // background, its bar and full white. The navigation is on screen from
    // the first frame on, and every face it draws with is loaded before that
    // frame (Noto Sans CJK's faces are large).
    , m_selectedFont(Fonts::regular(14))
    , m_font(Fonts::regular(14))
{
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setFocusPolicy(Qt::TabFocus);
}

void NavigationEntryView::setIsClick(bool selected)
{
    m_isClick = selected;
    update();
}

// Locking lives in this flag alone. The widget stays enabled for Qt, so it still gets mouse, key
// and focus events, and the handlers test m_isEnd themselves.
void NavigationEntryView::setIsEnd(bool enabled)
{
    m_isEnd = enabled;
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QString NavigationEntryView::currentIconName() const
{
    return m_isClick ? m_selectedIcon : m_icon;
}

// Being chosen wins over being locked: a chosen entry keeps 1.0 even while m_isEnd is false.
qreal NavigationEntryView::titleOpacity() const
{
    if (m_isClick)
        return 1.0;
    return m_isEnd ? 0.6 : 0.18;
}

void NavigationEntryView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_isClick) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::card());
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        // A short accent bar marks the shown module at a glance.
        p.setBrush(Theme::accent());
        p.drawRoundedRect(QRectF(0, 12, 3, height() - 24), 1.5, 1.5);
    } else if (isHovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(getColor(255, 255, 255, 0.06));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QSize iconSize(20, 20);
    const QPixmap icon = Images::pixmap(currentIconName(), iconSize, devicePixelRatioF());
    if (!icon.isNull()) {
        if (!m_isClick && !m_isEnd)
            p.setOpacity(0.3);
        p.drawPixmap(QRect(QPoint(20, (height() - iconSize.height()) / 2), iconSize), icon);
        // The title carries its own alpha, which the painter's opacity would multiply: left at
        // 0.3, a locked title would drop from 0.18 to about 0.05.
        p.setOpacity(1.0);
    }
    p.setFont(m_isClick ? m_selectedFont : m_font);
    p.setPen(getColor(255, 255, 255, titleOpacity()));
    p.drawText(QRect(54, 0, width() - 60, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    if (hasFocus())
        FourStateImageButton::drawFocusRing(p, rect(), 8);
}

void NavigationEntryView::keyPressEvent(QKeyEvent *event)
{
    // Space or Return chooses the entry, as a click does.
    const bool choose = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
                        || event->key() == Qt::Key_Enter;
    if (!choose) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even while the entry is locked, so the key does not travel on to the parent widget.
    event->accept();
    if (m_isEnd && m_delegate)
        m_delegate->mouseClickAction(m_butTag);
}

void NavigationEntryView::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void NavigationEntryView::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void NavigationEntryView::enterEvent(QEnterEvent *event)
{
    // Records only where the pointer is. isHovered() adds the other conditions at paint time, so
    // an entry unlocked under a resting pointer lights up without a new enter event.
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void NavigationEntryView::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void NavigationEntryView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_isEnd || event->button() != Qt::LeftButton)
        return;
    if (m_delegate)
        m_delegate->mouseClickAction(m_butTag);
}
