#pragma once

#include <QString>

#include <functional>

class QObject;

// What the desktop does for us: opening addresses and files, revealing files.
namespace platform {

class Workspace
{
public:
    // Hands an address to the default web browser. An empty address opens nothing.
    static bool openUrl(const QString &address);
    // The same, and tells when it did not work: false at once when the
    // address is not one or the desktop's opener (xdg-open) cannot be
    // started; later, on the main thread and while context exists,
    // notOpened when the opener gave up (no program takes the address).
    // An opener still running after a few seconds has started a browser.
    static bool openUrl(const QString &address, QObject *context, std::function<void()> notOpened);
    // Opens a file or folder with the desktop's default application.
    static bool openPath(const QString &path);
    // Shows path selected in the file manager; falls back to opening its parent.
    static bool revealInFileManager(const QString &path);
};

} // namespace platform
