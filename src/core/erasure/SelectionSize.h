#pragma once

#include "core/erasure/FileObj.h"
#include "core/jobs/CancelToken.h"

#include <QtGlobal>

// What a File Eraser run is about to destroy, measured before the user
// confirms it: the chosen items, the folders among them, and everything the
// folders hold, walked the way the engine walks (links are not followed,
// other mounts are not entered).
struct SelectionSize {
    int items = 0;
    int folders = 0;
    qint64 filesInside = 0; // regular files and links below the chosen folders
    qint64 bytes = 0;       // the files' sizes as a file manager shows them
    qint64 allocated = 0;   // the blocks they take on disk
    // Something below a chosen folder could not be read: the sizes are
    // what could be counted, at least that much.
    bool incomplete = false;

    // Walks the entries' folders; blocks for as long as that takes, so call
    // it off the main thread for anything but a few files (SelectionSizeJob).
    // A cancel stops the walk where it is; what was counted is incomplete.
    static SelectionSize measure(const FileObjList &entries, const CancelToken &cancel = CancelToken());

    SelectionSize &operator+=(const SelectionSize &other);
};
