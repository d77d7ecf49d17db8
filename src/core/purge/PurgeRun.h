#pragma once

#include "core/jobs/CancelToken.h"
#include "core/purge/PurgeEnvironment.h"
#include "core/purge/PurgeMethod.h"
#include "core/purge/PurgeSafety.h"
#include "core/purge/SampleCheck.h"
#include "platform/DeviceChannel.h"
#include "platform/DeviceFacts.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

// One purge of one device, on the side that holds the rights (the helper, or
// the program itself when it runs as root): the device named by the
// confirmation is found again by its identity and size, the method must be
// one the device reported, nothing of it may be mounted or in use; then the
// samples are read, the device's own command runs (its progress polled from
// the device), and the samples are read again and compared with what the
// method promised.
namespace purge {

struct PurgeRequest {
    QString node;
    QString identity; // DeviceFacts::identityKey() as the confirmation showed it
    qint64 size = -1; // the size the confirmation named
    PurgeMethod method = PurgeMethod::NvmeFormat;
    bool wholeReadBack = false;
    bool resume = false; // take up a sanitize the device reports as unfinished
    QString home;        // whose home folder's disk is never purged

    QJsonObject toJson() const;
    static std::optional<PurgeRequest> fromJson(const QJsonObject &o);
};

enum class PurgeStage { Checking, SamplingBefore, Running, Verifying };

struct PurgeProgress {
    PurgeStage stage = PurgeStage::Checking;
    double fraction = 0; // of the stage; -1 when the device tells none
    QJsonObject toJson() const;
    static PurgeProgress fromJson(const QJsonObject &o);
};

enum class PurgeOutcome {
    Purged,       // the device ran the method and every sample reads as promised
    VerifyFailed, // the device said success, the samples say otherwise: "校验失败"
    Refused,      // nothing was changed
    DeviceFailed, // the device refused or aborted the command
    Gone,         // the device went away or stopped answering during the run
    Cancelled,    // stopped before the method began; nothing was changed
};

struct PurgeResult {
    PurgeOutcome outcome = PurgeOutcome::Refused;
    QString reason;  // the user's words (Chinese)
    QString detail;  // the device's own answer, for the record
    QString refusal; // refusalKey when refused for the device's use
    bool resumed = false;
    bool wholeReadBack = false;
    CheckResult check;
    QString model, serial;
    qint64 size = -1;
    QString promise;
    QJsonObject toJson() const;
    static PurgeResult fromJson(const QJsonObject &o);
};

// The facts of a device as the rights allow: the public ones, and the
// device's own answers when it can be opened.
platform::DeviceFacts readFacts(const QString &node, const PurgeEnvironment &env);

PurgeResult runPurge(const PurgeRequest &request, const PurgeEnvironment &env, const CancelToken &cancel,
                     const std::function<void(const PurgeProgress &)> &progress);

QJsonObject factsToJson(const platform::DeviceFacts &facts);

} // namespace purge
