#pragma once

#include <QString>

#include <optional>

// Facts about the running system and who runs the program.
namespace platform {

struct SystemVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned bugFix = 0;
};

// The kernel's release (6.1.0 gives 6, 1, 0); nothing when the system cannot
// say, with the error code in error.
std::optional<SystemVersion> systemVersion(long *error = nullptr);

// The GNU build id the linker wrote into the running program, in hex: it
// names this very build of the program. Empty when it was linked without one.
QString programBuildId();

// The machine's host name and the account the program runs as (its
// effective user, whatever USER says): the facts an erasure report states.
QString hostName();
QString runningUser();
// The full name of that account from the password database (the first field
// of its comment); the account's name when it has none.
QString runningUserFullName();

} // namespace platform
