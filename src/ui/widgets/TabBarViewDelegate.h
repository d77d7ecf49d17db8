#pragma once

// What a window with our own title-bar strip is told by the strip.
class TabBarViewDelegate
{
public:
    virtual ~TabBarViewDelegate() = default;
    // Runs before the strip's close button closes the window.
    virtual void closeWindowAction() {}
};
