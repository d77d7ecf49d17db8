#pragma once

#include <functional>

class QWidget;

// The horizontal page slides inside a module area: a page waits off to the
// right at x = 730 and is shown at x = 0; every slide takes half a second.
class Slide
{
public:
    static constexpr int kWaitingX = 730;
    static constexpr int kShownX = 0;
    static constexpr int kDurationMs = 500;

    // Puts the page at the waiting place and makes it visible there, out of
    // reach of the keyboard and the mouse until it slides in.
    static void placeWaiting(QWidget *page);
    // Animates the page's x to target; done runs on the main thread at the end.
    static void slideTo(QWidget *page, int targetX, std::function<void()> done = {});
    // Shows the page from wherever it stands, raised above its siblings.
    static void slideIn(QWidget *page, std::function<void()> done = {});
    // Moves the page to the waiting place and hides it when it gets there.
    static void slideOut(QWidget *page, std::function<void()> done = {});
};
