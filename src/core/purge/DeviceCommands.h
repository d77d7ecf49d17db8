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
    // One look at a running sanitize's status.
    struct Look {
        enum State { Running, Done, Failed, NoAnswer } state = NoAnswer;
        double fraction = -1; // of a running one; -1 when the device tells none
        QString detail;
        int rc = 0; // the channel's error when there was no answer
        static Look running(double fraction) { return {Running, fraction, {}, 0}; }
        static Look done() { return {Done, -1, {}, 0}; }
        static Look failed(const QString &why) { return {Failed, -1, why, 0}; }
        static Look noAnswer(const QString &why, int rc) { return {NoAnswer, -1, why, rc}; }
    };
    // Looks until the device says the sanitize ended, or stops answering.
    CommandResult waitForEnd(const std::function<Look(int polls)> &look, const std::function<void(double)> &progress);
    void pause();

    platform::DeviceChannel &m_ch;
    const platform::DeviceFacts &m_f;
    const PurgeEnvironment &m_env;
};

} // namespace purge
