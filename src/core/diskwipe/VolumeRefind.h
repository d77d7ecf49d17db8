#pragma once

#include "core/jobs/CancelToken.h"
#include "platform/Disks.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Finds a volume again after a reformat by its device, never by a name or a
// folder: it waits until the disk service shows the same device (the same
// object path, or the same device node) carrying a new file system, mounts it
// through the service when nothing mounted it, and opens its top folder from
// the mount that comes from that device. The looks at the system go through
// seams, so the rule is tested without disks.
namespace diskwipe {

class VolumeRefind
{
public:
    // How long the new file system is waited for, in all (not scaled: the
    // wait ends on the service's signal, not on a clock).
    static constexpr int kWaitMs = 30000;

    struct Request {
        QString device;     // "/dev/sdb1"
        QString objectPath; // the service's identity of the device; empty when unknown
        QString oldUuid;    // the file system before the reformat; empty when unknown
    };

    struct Seams {
        // Waits for the service's snapshot to satisfy holds (Disks::waitFor).
        std::function<std::optional<platform::DiskSnapshot>(const platform::Disks::Condition &holds, int timeoutMs,
                                                            const std::function<bool()> &stop)>
            waitFor;
        // Mounts the device through the service: the mount point, or why not.
        std::function<bool(const platform::BlockDevice &block, QString *mountPoint, QString *error)> mount;
        // The entries of the top folder mounted at mountPoint, when what is
        // mounted on top there comes from device; nothing otherwise.
        std::function<std::optional<QList<QByteArray>>(const QByteArray &mountPoint, const QString &device)>
            listEntries;
    };

    enum class Outcome {
        Found,
        NoNewFileSystem, // the device showed no new file system in time
        NotMounted,      // it did, but could not be mounted (reason says why)
        Unreadable,      // mounted, but its top folder could not be opened from this device
        Cancelled,
    };

    struct Result {
        Outcome outcome = Outcome::NoNewFileSystem;
        QByteArray mountPoint;     // where the new file system is mounted, when found
        QList<QByteArray> entries; // of its top folder
        QString reason;            // the service's own words, for the log
        bool mountedHere = false;  // mounted by the refind itself
    };

    static Result find(const Request &request, const Seams &seams, const CancelToken &cancel);

    // The device's block in a snapshot: by object path, else by device node.
    static const platform::BlockDevice *deviceIn(const platform::DiskSnapshot &s, const Request &request);
    // Whether block carries the file system the reformat made.
    static bool holdsNewFileSystem(const platform::BlockDevice &block, const Request &request);

    // The seams on this system: the disk service, and the mount table with
    // the top folder opened by descriptor (VolumeRoot).
    static Seams systemSeams();
};

} // namespace diskwipe
