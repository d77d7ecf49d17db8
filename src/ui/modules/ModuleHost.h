#pragma once

#include <QString>

// What a module asks of the window that hosts it (the main window).
class ModuleHost
{
public:
    virtual ~ModuleHost() = default;
    // Enables (true) or disables every navigation entry while a job runs.
    virtual void canChangeType(bool enabled) = 0;
    // A long run begins that does not lock the navigation (canChangeType
    // dates those that do): the time a later runEnded reports counts from here.
    virtual void runStarted() {}
    // A long run (an erase, a wipe, an uninstall, a cleaning) has ended with
    // outcome, the end page's own words; what names the run ("文件擦除").
    // The window tells the desktop when the user is looking elsewhere.
    virtual void runEnded(const QString &what, const QString &outcome)
    {
        (void)what;
        (void)outcome;
    }
    // Shows the navigation entry whose icon is this resource name (a stable
    // name, unlike the entry's title), as a click on it would; false when no
    // module has it or the current one may not be left.
    virtual bool showEntry(const QString &icon)
    {
        (void)icon;
        return false;
    }
};
