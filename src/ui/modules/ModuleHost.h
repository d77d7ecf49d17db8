#pragma once

// What a module asks of the window that hosts it (the main window).
class ModuleHost
{
public:
    virtual ~ModuleHost() = default;
    // Enables (true) or disables every navigation entry while a job runs.
    virtual void canChangeType(bool enabled) = 0;
};
