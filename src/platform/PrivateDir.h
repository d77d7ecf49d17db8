#pragma once

#include <QString>

// The user's private working folder: the single-instance socket lives there,
// never under a fixed name in a folder that other users can write to, where
// whoever comes first decides what we reach.
namespace platform {

// $XDG_RUNTIME_DIR/dravoni, else dravoni-runtime under the user's cache folder
// (made 0700 when missing). An existing folder is used only when it is a real
// folder (no link), owned by this user and closed to everyone else; empty when
// no such folder can be had.
QString privateRuntimeDir();

} // namespace platform
