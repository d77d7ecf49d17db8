#pragma once

#include <QByteArray>
#include <QList>

// Removes fill folders that a killed or crashed run left on a mounted volume
// (at its top, in the user's home on it or in a shared folder on it: every
// FillPlace): such a folder would hold the volume's free space for good.
// A folder that a running wipe holds (in this program or another) is left
// alone, and so is anything in it that is not one of our fill files.
namespace diskwipe {

class LeftoverFillFolders
{
public:
    // The folders of one mounted volume. True when there was none or they
    // are gone now.
    static bool removeAt(const QByteArray &mountPoint);
    // Every mounted volume backed by a device: at start-up, when a volume is
    // mounted, and when the program quits or its window closes. Returns the
    // mount points whose folder was removed.
    static QList<QByteArray> endAppRemoveFolder();
};

} // namespace diskwipe
