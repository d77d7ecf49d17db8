#pragma once

#include "core/volumes/DeviceDescription.h"

#include <QList>
#include <QString>

#include <optional>

class CommandRunner;

// The descriptions a listing needs, from one answer of the disk utility
// ("info -plist -all": one look at UDisks2 for every device). A disk utility
// without that verb (the macOS one) is asked once per device instead.
class DeviceSnapshot
{
public:
    explicit DeviceSnapshot(CommandRunner &runner) : m_runner(runner) {}
    // With the descriptions a listing already carried ("AllDescriptions");
    // nothing there: asked of the runner as above.
    DeviceSnapshot(CommandRunner &runner, std::optional<QList<DeviceDescription>> known)
        : m_runner(runner)
        , m_asked(known.has_value())
        , m_all(std::move(known))
    {
    }

    // what: a device node ("/dev/sdb1") or a kernel name ("sdb1").
    std::optional<DeviceDescription> describe(const QString &what);

private:
    CommandRunner &m_runner;
    bool m_asked = false;
    std::optional<QList<DeviceDescription>> m_all;
};
