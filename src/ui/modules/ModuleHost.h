#pragma once

#include <QString>

// What a module asks of the window that hosts it (the main window).
class ModuleHost
{
public:
    virtual ~ModuleHost() = default;
    // Enables (true) or disables every navigation entry while a job runs.
    virtual void canChangeType(bool enabled) = 0;
    // Shows the navigation entry whose icon is this resource name (a stable
    // name, unlike the entry's title), as a click on it would; false when no
    // module has it or the current one may not be left.
    virtual bool showEntry(const QString &icon)
    {
        (void)icon;
        return false;
    }
};
