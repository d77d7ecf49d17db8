#pragma once

#include "ui/modules/VolumeModule.h"

// The Wipe Disk screen: one screen behind two navigation entries, and the
// owner of the fill folders a free-space wipe may leave on volumes.
class WipeModule : public VolumeModule
{
public:
    // 1: the whole-volume page ("磁盘擦除"), 2: the free-space page ("剩余空间擦除").
    virtual void changeFormatOrFreeSpaceView(int page) = 0;
    // Removes the fill folders left on volumes; runs when the window closes and
    // when the program quits.
    virtual void endAppRemoveFolder() = 0;

    static QList<Entry> entries()
    {
        return {{QStringLiteral("磁盘擦除"), QStringLiteral("ic_wipe_hdd")},
                {QStringLiteral("剩余空间擦除"), QStringLiteral("ic_wipe_free")}};
    }
    QList<Entry> navigationEntries() const override { return entries(); }
    void moduleShown(int entry, bool alreadyInView) override
    {
        // Coming from another module rescans; between the two pages it does not.
        VolumeModule::moduleShown(entry, alreadyInView);
        changeFormatOrFreeSpaceView(entry + 1);
    }
    void windowClosing() override { endAppRemoveFolder(); }
};
