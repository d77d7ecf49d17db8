/*
 * Draws a faint ring with a brighter arc that a timer moves round. The widget starts hidden, and
 * start and stop switch visibility and timer together.
 */
#include "ui/disktools/BusySpinner.h"

#include "ui/widgets/Colors.h"

#include <QPainter>

BusySpinner::BusySpinner(QWidget *parent) : QWidget(parent)
{
    resize(28, 28);
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms gives 12 steps, or 600 ms a turn; 330 wraps to 0.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    hide();
}

void BusySpinner::start()
{
    show();
    raise();
    m_timer.start();
}

void BusySpinner::stop()
{
    m_timer.stop();
    hide();
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(QPen(getColor(255, 255, 255, 0.15), 3));
    p.drawEllipse(r);
    p.setPen(QPen(Theme::accent(), 3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counterclockwise, so the minus sign turns the arc
    // clockwise.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}
