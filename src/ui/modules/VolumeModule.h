#pragma once

#include "ui/modules/Module.h"

// A module whose list of volumes is refreshed each time it comes into view
// from another module (the Disk tools and the Wipe Disk screens).
class VolumeModule : public Module
{
public:
    // Rescans the volumes; the module shows the new list when the scan ends.
    virtual void getallVolumes() = 0;

    void moduleShown(int entry, bool alreadyInView) override
    {
        (void)entry;
        if (!alreadyInView)
            getallVolumes();
    }
};
