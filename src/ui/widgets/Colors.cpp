/*
 * Converts 0–255 components to QColor in one place and builds the theme's named colours on that
 * conversion.
 */
#include "ui/widgets/Colors.h"

QColor getColor(int red, int green, int blue, double alpha)
{
    // Dividing by 255.0 keeps the fraction: 50 gives about 0.196, where the integer division 50 /
    // 255 would give 0.
    return QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0), float(alpha));
}

namespace Theme {
QColor card()
{
    return getColor(50, 50, 61);
}
QColor track()
{
    return getColor(32, 32, 39);
}
QColor accent()
{
    return getColor(18, 115, 239);
}
QColor link()
{
    return getColor(0, 182, 255);
}
QColor text()
{
    return getColor(255, 255, 255);
}
QColor secondaryText()
{
    return getColor(255, 255, 255, 0.6);
}
QColor window()
{
    return getColor(38, 38, 46);
}
QColor failure()
{
    return getColor(255, 99, 99);
}
QColor warning()
{
    return getColor(255, 183, 77);
}
QColor focus()
{
    return accent();
}
} // namespace Theme
