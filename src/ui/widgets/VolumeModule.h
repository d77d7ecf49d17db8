#pragma once

// A module screen whose list of volumes the main window refreshes when the
// module is brought into view (the Disk tools and the Wipe Disk screens).
class VolumeModule
{
public:
    virtual ~VolumeModule() = default;
    // Rescans the volumes; the module shows the new list when the scan ends.
    virtual void getallVolumes() = 0;
};
