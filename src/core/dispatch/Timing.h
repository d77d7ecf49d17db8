#pragma once

// One scale for every user-visible delay (slides, popover closes, end-page and
// retry waits), so that tests can run the real sequences quickly.
class Timing
{
public:
    // The nominal delay in milliseconds, scaled; never negative.
    static int ms(int nominal);
    static double scale();
    static void setScale(double factor);
};
