/*
 * Answers device lookups from one cached set of descriptions, or with one disk utility run per
 * lookup when no such set can be had.
 */
#include "core/volumes/DeviceSnapshot.h"

#include "core/volumes/CommandRunner.h"

#include <QFileInfo>

namespace {

// A /dev/disk/by-* link and the kernel's node name one device.
QString realNode(const QString &node)
{
    // canonicalFilePath() is empty for a path that does not exist; the name is then compared as
    // given.
    const QString real = QFileInfo(node).canonicalFilePath();
    return real.isEmpty() ? node : real;
}

} // namespace

std::optional<DeviceDescription> DeviceSnapshot::describe(const QString &what)
{
    if (!m_asked) {
        // Set before the outcome is known, so a failed request for all devices is not repeated on
        // later lookups.
        m_asked = true;
        m_all = DeviceDescription::allFromPlist(
            m_runner.diskUtilityDictionary({QStringLiteral("info"), QStringLiteral("-plist"), QStringLiteral("-all")}));
    }
    const QString node = what.startsWith(QLatin1String("/dev/")) ? what : QStringLiteral("/dev/") + what;
    if (!m_all)
        return DeviceDescription::fromPlist(
            m_runner.diskUtilityDictionary({QStringLiteral("info"), QStringLiteral("-plist"), node}));
    const QString real = realNode(node);
    for (const DeviceDescription &d : std::as_const(*m_all)) {
        if (d.DeviceNode == node || (!d.DeviceNode.isEmpty() && realNode(d.DeviceNode) == real))
            return d;
    }
    return std::nullopt;
}
