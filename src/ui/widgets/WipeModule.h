#pragma once

#include "ui/widgets/VolumeModule.h"

// The Wipe Disk screen as the main window sees it: one screen behind two
// navigation entries, and the owner of the fill folders a free-space wipe may
// leave on volumes.
class WipeModule : public VolumeModule
{
public:
    // 1: the whole-volume page ("磁盘擦除"), 2: the free-space page ("剩余空间擦除").
    virtual void changeFormatOrFreeSpaceView(int page) = 0;
    // Removes the fill folders left on volumes; runs when the window closes and
    // when the program quits.
    virtual void endAppRemoveFolder() = 0;
};
