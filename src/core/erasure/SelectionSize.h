#pragma once

#include "core/erasure/FileObj.h"

#include <QtGlobal>

// What a File Eraser run is about to destroy, measured before the user
// confirms it: the chosen items, the folders among them, and everything the
// folders hold, walked the way the engine walks (links are not followed,
// other mounts are not entered). A file that hard links outside the choice
// still reach loses only its chosen name, so its content is counted apart.
struct SelectionSize {
    int items = 0;
    int folders = 0;
    qint64 filesInside = 0; // regular files and links below the chosen folders
    // The sizes of what will be overwritten, as a file manager shows them;
    // the content of a file with several names counted once.
    qint64 bytes = 0;
    // Files whose content other names outside the choice still reach: only
    // the chosen names go, the content stays, unwritten.
    qint64 keptFiles = 0;
    qint64 keptBytes = 0;
    // Something below a chosen folder could not be read: the sizes are
    // what could be counted, at least that much.
    bool incomplete = false;

    // Walks the entries' folders; blocks for as long as that takes, so call
    // it off the main thread for anything but a few files.
    static SelectionSize measure(const FileObjList &entries);
};
