#pragma once

#include <QString>

// What a module asks of the window that hosts it (the main window).
class ModuleHost
{
public:
    virtual ~ModuleHost() = default;
    // Enables (true) or disables every navigation entry while a job runs.
    virtual void canChangeType(bool enabled) = 0;
    // A long run (an erase, a wipe, an uninstall, a cleaning) has ended with
    // outcome, the end page's own words; what names the run ("文件擦除").
    // The window tells the desktop when the user is looking elsewhere.
    virtual void runEnded(const QString &what, const QString &outcome)
    {
        (void)what;
        (void)outcome;
    }
};
