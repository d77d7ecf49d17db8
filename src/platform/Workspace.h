#pragma once

#include <QString>

// What the desktop does for us: opening addresses and files, revealing files.
namespace platform {

class Workspace
{
public:
    // Hands an address to the default web browser. An empty address opens nothing.
    static bool openUrl(const QString &address);
    // Opens a file or folder with the desktop's default application.
    static bool openPath(const QString &path);
    // Shows path selected in the file manager; falls back to opening its parent.
    static bool revealInFileManager(const QString &path);
};

} // namespace platform
