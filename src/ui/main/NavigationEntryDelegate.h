#pragma once

// Told when a navigation entry is clicked while it is enabled.
class NavigationEntryDelegate
{
public:
    virtual ~NavigationEntryDelegate() = default;
    virtual void mouseClickAction(int index) = 0;
};
