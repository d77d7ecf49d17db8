#pragma once

#include "core/purge/PurgeSafety.h"
#include "platform/DeviceChannel.h"
#include "platform/DeviceFacts.h"

#include <QString>

#include <functional>
#include <memory>

namespace purge {

// What a run reaches of the machine; tests replace the device by recorded answers.
struct PurgeEnvironment {
    std::function<platform::DeviceFacts(const QString &node)> publicFacts = platform::readPublicFacts;
    std::function<std::unique_ptr<platform::DeviceChannel>(const QString &node, bool writable, QString *error)> open =
        platform::openDeviceChannel;
    std::function<SafetyCheck(const platform::DeviceFacts &, const QString &home)> safety = checkDeviceNow;
    // ATA SECURITY ERASE UNIT through UDisks2; empty when done, else why not.
    std::function<QString(const QString &node, bool enhanced)> ataSecurityErase;
    // Between two looks at a running sanitize.
    std::function<void(int ms)> wait;
    // Where the samples of a started sanitize are kept for a resumed run.
    QString stateDir = QStringLiteral("/var/lib/dravoni/purge");
    static PurgeEnvironment system();
};

} // namespace purge
