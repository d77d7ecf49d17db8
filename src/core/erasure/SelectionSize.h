#pragma once

#include "core/erasure/FileObj.h"
#include "core/jobs/CancelToken.h"

#include <QtGlobal>

#include <vector>

// What a File Eraser run is about to destroy, measured before the user
// confirms it: the chosen items, the folders among them, and everything the
// folders hold, walked the way the engine walks (links are not followed,
// other mounts are not entered). A file that hard links outside the choice
// still reach loses only its chosen name, so its content is counted apart.
struct SelectionSize {
    int items = 0;
    int folders = 0;
    qint64 filesInside = 0; // regular files and links below the chosen folders
    // What will be overwritten, as a file manager shows the files' sizes,
    // and the blocks it takes on disk; the content of a file with several
    // names is counted once.
    qint64 bytes = 0;
    qint64 allocated = 0;
    // Files whose content other names outside the measured entries still
    // reach: only the chosen names go, the content stays, unwritten.
    qint64 keptFiles = 0;
    qint64 keptBytes = 0;
    // Something below a chosen folder could not be read: the sizes are
    // what could be counted, at least that much.
    bool incomplete = false;

    // A file with more than one name, and how many of its names the
    // measured entries hold: whether its content is overwritten depends on
    // all the entries of a run, so sizes added together decide it anew.
    struct Linked {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 allocated = 0;
        quint64 links = 0;
        quint64 chosenNames = 0;
    };
    std::vector<Linked> linked; // by device and inode

    // Walks the entries' folders; blocks for as long as that takes, so call
    // it off the main thread for anything but a few files (SelectionSizeJob).
    // A cancel stops the walk where it is; what was counted is incomplete.
    static SelectionSize measure(const FileObjList &entries, const CancelToken &cancel = CancelToken());

    // The size of both selections together, as if measured as one.
    SelectionSize &operator+=(const SelectionSize &other);
};
