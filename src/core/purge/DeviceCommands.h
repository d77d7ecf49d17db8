#pragma once

#include "core/purge/PurgeMethod.h"
#include "platform/DeviceChannel.h"
#include "platform/DeviceFacts.h"

#include <functional>

namespace purge {

struct PurgeEnvironment;

struct CommandResult {
    bool ok = false;
    bool gone = false; // the device stopped answering
    QString detail;    // the device's answer when it refused
};

// The device's own erase commands, sent through the channel, and the wait
// for their end: a sanitize runs in the device after the command returns,
// and its status (NVMe log page 81h, ATA SANITIZE STATUS EXT, SCSI REQUEST
// SENSE) is polled until it says it ended, and how.
class DeviceCommands
{
public:
    DeviceCommands(platform::DeviceChannel &channel, const platform::DeviceFacts &facts, const PurgeEnvironment &env)
        : m_ch(channel)
        , m_f(facts)
        , m_env(env)
    {
    }
    // resume: the device already runs (or failed) this sanitize; only wait
    // for it, or start it again where it failed.
    CommandResult run(PurgeMethod method, bool resume, const std::function<void(double)> &progress);

    static constexpr int kPollMs = 1000;

private:
    CommandResult nvmeFormat(bool crypto);
    CommandResult nvmeSanitize(PurgeMethod method, bool resume, const std::function<void(double)> &progress);
    CommandResult ataSanitize(PurgeMethod method, bool resume, const std::function<void(double)> &progress);
    CommandResult scsiSanitize(bool resume, const std::function<void(double)> &progress);
    CommandResult cryptoErase(const std::function<void(double)> &progress);
    void pause();

    platform::DeviceChannel &m_ch;
    const platform::DeviceFacts &m_f;
    const PurgeEnvironment &m_env;
};

} // namespace purge
