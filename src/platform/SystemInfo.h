#pragma once

#include <optional>

// Facts about the running system.
namespace platform {

struct SystemVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned bugFix = 0;
};

// The kernel's release (6.1.0 gives 6, 1, 0); nothing when the system cannot
// say, with the error code in error.
std::optional<SystemVersion> systemVersion(long *error = nullptr);

} // namespace platform
