#pragma once

#include <QColor>

// A device colour from 0–255 components and an alpha from 0 to 1.
QColor getColor(int red, int green, int blue, double alpha = 1.0);

// The dark theme's palette.
namespace Theme {
QColor card();          // rows and cards
QColor track();         // progress tracks and wells
QColor accent();        // primary buttons, selection
QColor link();          // links
QColor text();          // white
QColor secondaryText(); // white at 60 %
QColor window();        // the window's background
QColor failure();       // a result that failed
QColor warning();       // a result that holds with a caveat
QColor focus();         // the keyboard focus ring (the accent)
} // namespace Theme
