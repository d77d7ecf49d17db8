/*
 * Paints a rounded progress bar whose stripes move by a timer that runs only while the widget is
 * shown.
 */
#include "ui/diskwipe/StripedProgressBar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

StripedProgressBar::StripedProgressBar(QWidget *parent) : QWidget(parent)
{
    connect(&m_animation, &QTimer::timeout, this, [this] {
        // Wraps at 16, the distance between stripes, so the jump from 15 to 0 is invisible.
        m_phase = (m_phase + 1) % 16;
        update();
    });
}

void StripedProgressBar::setValue(double value)
{
    m_value = std::clamp(value, 0.0, 1.0);
    update();
}

void StripedProgressBar::showEvent(QShowEvent *)
{
    m_animation.start(60);
}

void StripedProgressBar::hideEvent(QHideEvent *)
{
    m_animation.stop();
}

void StripedProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(rect(), radius, radius);
    p.fillPath(track, QColor(32, 32, 39));
    // The fill is never narrower than the bar is high, which keeps its ends round: at 400 by 8, a
    // value of 0.01 gives 4 and is widened to 8.
    const qreal w = std::max<qreal>(height(), width() * m_value);
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, w, height()), radius, radius);
    p.setClipPath(fill);
    p.fillRect(rect(), QColor(18, 115, 239));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    // Starts left of the bar because stripes lean right by its height; the clip cuts off whatever
    // lies outside the fill.
    for (int x = -height() * 2 + m_phase; x < w + height(); x += 16) {
        const QPointF stripe[4] = {QPointF(x, height()), QPointF(x + 8, height()), QPointF(x + 8 + height(), 0),
                                   QPointF(x + height(), 0)};
        p.drawPolygon(stripe, 4);
    }
}
