#pragma once

#include <QString>

// Keeps the display from sleeping because of user inactivity while held.
namespace platform {

class PowerAssertion
{
public:
    // True when the assertion was taken; failure is silent otherwise.
    static bool prevent(const QString &name);
    static void release();
};

} // namespace platform
