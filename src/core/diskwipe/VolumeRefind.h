#pragma once

#include "core/jobs/CancelToken.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Finds a volume again by its name after a reformat: at once, then in up to
// five attempts that each start a rescan and wait 30 s after a miss. The
// looks at the system go through seams, so the rule is tested without disks.
namespace diskwipe {

class VolumeRefind
{
public:
    static constexpr int kAttempts = 5;
    static constexpr int kRetryMs = 30000; // nominal, scaled by Timing

    struct Seams {
        // The names of the volumes mounted under the volumes root; nothing
        // when the root cannot be read.
        std::function<std::optional<QStringList>()> listVolumes;
        // The entries of the named volume's top folder; nothing when it cannot be listed.
        std::function<std::optional<QList<QByteArray>>(const QString &name)> listEntries;
        // Starts a rescan of the volume list (the screen's table).
        std::function<void()> rescan;
    };

    enum class Outcome {
        Found,
        NotFound,       // every attempt missed
        RootUnreadable, // the volumes root could not be listed: given up at once
        Cancelled,
    };

    struct Result {
        Outcome outcome = Outcome::NotFound;
        QList<QByteArray> entries; // of the volume's top folder, when found
        int attempts = 0;          // rescans made (0 when found at once)
    };

    static Result find(const QString &name, const Seams &seams, const CancelToken &cancel);

    // The seams on this system: volumes are the mounts right under
    // platform::volumesRoot() (a folder there that is not a mount does not
    // count), entries are read from the mounted folder by descriptor.
    static Seams systemSeams(std::function<void()> rescan);
    // The mount point of a volume of that name under the volumes root, or empty.
    static QByteArray mountPointOf(const QString &name);
};

} // namespace diskwipe
