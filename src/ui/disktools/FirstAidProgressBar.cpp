/*
 * Paints a rounded track and, over it, a fill in proportion to the last percentage given.
 */
#include "ui/disktools/FirstAidProgressBar.h"

#include "ui/widgets/Colors.h"

#include <QPainter>

FirstAidProgressBar::FirstAidProgressBar(QWidget *parent) : QWidget(parent) {}

void FirstAidProgressBar::changeProgressValue(double percent)
{
    m_value = qBound(0.0, percent, 100.0);
    update();
}

void FirstAidProgressBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(getColor(37, 47, 57));
    p.drawRoundedRect(QRectF(rect()), 3.5, 3.5);
    double w = width() * m_value / 100.0;
    // A fill within a pixel of the end snaps to full: at width 400, 99.8 percent gives 399.2,
    // drawn as 400.
    if (w >= width() - 1)
        w = width();
    if (w <= 0)
        return;
    p.setBrush(getColor(95, 130, 252));
    p.drawRoundedRect(QRectF(0, 0, w, height()), 3.5, 3.5);
}
