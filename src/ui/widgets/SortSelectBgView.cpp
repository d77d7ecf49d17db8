/*
 * Paints one row's highlight and turns a left press into a delegate call. The highlight has two
 * possible drivers: the row's own enter and leave events, or, once setLedByList has run, the
 * owning list through setHighlighted.
 */
#include "ui/widgets/SortSelectBgView.h"

#include "ui/widgets/Colors.h"

#include <QMouseEvent>
#include <QPainter>

SortSelectBgView::SortSelectBgView(const QString &identifier, QWidget *parent)
    : QWidget(parent)
    , m_identifier(identifier)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void SortSelectBgView::paintEvent(QPaintEvent *)
{
    if (!m_highlighted)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::accent());
    p.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 4, 4);
}

void SortSelectBgView::setLedByList()
{
    // With mouse events passed through, enter, leave and press go to the list underneath instead,
    // so they can't override the highlight it sets.
    setAttribute(Qt::WA_Hover, false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SortSelectBgView::setHighlighted(bool on)
{
    // The list calls this on every row at each move; only rows that change repaint.
    if (m_highlighted == on)
        return;
    m_highlighted = on;
    update();
}

void SortSelectBgView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_highlighted = true;
    update();
}

void SortSelectBgView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_highlighted = false;
    update();
}

void SortSelectBgView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (m_delegate)
        m_delegate->selectSortType(this);
}
