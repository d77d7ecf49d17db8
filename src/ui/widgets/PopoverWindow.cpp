#include "ui/widgets/PopoverWindow.h"

#include "core/dispatch/Dispatch.h"
#include "ui/widgets/Colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

PopoverWindow::PopoverWindow(QWidget *content, QWidget *anchorWindow, Behaviour behaviour)
    : QWidget(anchorWindow ? anchorWindow->window() : nullptr, (behaviour == Behaviour::List ? Qt::Popup : Qt::Tool)
                                                                   | Qt::FramelessWindowHint
                                                                   | Qt::NoDropShadowWindowHint)
    , m_content(content)
    , m_anchorWindow(anchorWindow ? anchorWindow->window() : nullptr)
    , m_behaviour(behaviour)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    if (behaviour == Behaviour::Menu)
        setAttribute(Qt::WA_ShowWithoutActivating);
    else
        // A click outside the list only closes it: the press is not handed on
        // to what lies under the pointer (the dialog's 继续).
        setAttribute(Qt::WA_NoMouseReplay);
    setMouseTracking(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, kArrowHeight, 0, 0);
    layout->setSpacing(0);
    if (content) {
        content->setParent(this);
        layout->addWidget(content);
        resize(content->size().width(), content->size().height() + kArrowHeight);
    }
}

PopoverWindow::~PopoverWindow()
{
    if (!m_closed) {
        m_closed = true;
        Q_EMIT closed();
    }
}

void PopoverWindow::popUp(const QPoint &anchorPoint)
{
    QPoint tip = anchorPoint;
    int left = tip.x() - width() / 2;
    if (m_anchorWindow) {
        // It stays inside the window it drops from, where a centred popover
        // would stick out; the arrow still points at its control.
        const int room = m_anchorWindow->width() - width();
        if (room >= 0)
            left = std::clamp(left, 0, room);
        tip = m_anchorWindow->mapToGlobal(anchorPoint);
        left = m_anchorWindow->mapToGlobal(QPoint(left, 0)).x();
    }
    m_arrowX = std::clamp(tip.x() - left, kArrowWidth / 2 + 6, width() - kArrowWidth / 2 - 6);
    setMask(QRegion(bubble().toFillPolygon().toPolygon()));
    move(left, tip.y());
    if (m_behaviour == Behaviour::List) {
        show();
        raise();
        if (m_content)
            m_content->setFocus(Qt::PopupFocusReason);
        return;
    }
    m_openFlag = true;
    show();
    raise();
    QPointer<PopoverWindow> self(this);
    dispatch::after(kAutoCloseMs, [self] {
        if (self)
            self->closeIfFlagged();
    });
}

void PopoverWindow::pointerExited(bool left)
{
    if (m_closed || m_behaviour == Behaviour::List)
        return;
    if (!left) {
        m_openFlag = false;
        return;
    }
    m_openFlag = true;
    closeIfFlagged();
}

void PopoverWindow::closeIfFlagged()
{
    if (!m_openFlag || m_closed)
        return;
    m_openFlag = false;
    m_closed = true;
    Q_EMIT closed();
    hide();
    deleteLater();
}

void PopoverWindow::closeNow()
{
    m_openFlag = true;
    closeIfFlagged();
}

void PopoverWindow::closeEvent(QCloseEvent *event)
{
    // A list closed by a click outside it (Qt closes the popup itself).
    if (!m_closed) {
        m_closed = true;
        m_openFlag = false;
        Q_EMIT closed();
    }
    QWidget::closeEvent(event);
}

void PopoverWindow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    pointerExited(false);
}

void PopoverWindow::leaveEvent(QEvent *event)
{
    // Qt sends no leave to a window when the pointer moves onto one of its
    // rows, so this is the pointer really leaving the popover.
    QWidget::leaveEvent(event);
    pointerExited(true);
}

QPainterPath PopoverWindow::bubble() const
{
    const QRectF body(0.5, kArrowHeight + 0.5, width() - 1.0, height() - kArrowHeight - 1.0);
    QPainterPath path;
    path.addRoundedRect(body, 6, 6);
    QPainterPath arrow;
    const qreal cx = arrowX();
    arrow.moveTo(cx - kArrowWidth / 2.0, kArrowHeight + 1);
    arrow.lineTo(cx, 0.5);
    arrow.lineTo(cx + kArrowWidth / 2.0, kArrowHeight + 1);
    arrow.closeSubpath();
    return path.united(arrow);
}

void PopoverWindow::resizeEvent(QResizeEvent *event)
{
    // Without a compositor a translucent window shows black where nothing is
    // painted: the corners and the strips beside the arrow. The window's own
    // shape leaves nothing outside the bubble to show.
    setMask(QRegion(bubble().toFillPolygon().toPolygon()));
    QWidget::resizeEvent(event);
}

void PopoverWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(getColor(255, 255, 255, 0.12), 1));
    p.setBrush(Theme::card());
    p.drawPath(bubble());
}
