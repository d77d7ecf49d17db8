#pragma once

// Told when a navigation entry is clicked while it is enabled.
class CustemTypeButtonViewDelegate
{
public:
    virtual ~CustemTypeButtonViewDelegate() = default;
    virtual void mouseClickAction(int index) = 0;
};
