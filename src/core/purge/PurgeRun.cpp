/*
 * Carries out one purge from request to verdict, and turns requests, progress, results and device
 * facts into JSON. runPurge() opens the device, checks that it is still the confirmed one and free
 * to erase, samples its blocks, runs the command and compares what the blocks read afterwards. The
 * order matters: refusals come before the first erase command, and the samples have to be taken
 * while the old data is still there. For a sanitize the samples also go into a state file, which
 * links the run that started it to a later one that resumes it.
 */
#include "core/purge/PurgeRun.h"

#include "core/purge/DeviceCommands.h"
#include "platform/Disks.h"
#include "platform/Drives.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <cstring>

namespace purge {

using platform::DeviceChannel;
using platform::DeviceFacts;

namespace {

// Where the samples of a sanitize are kept until it is verified: a power
// loss or a killed helper leaves the device sanitizing on its own, and the
// run that takes it up still has what the blocks held before.
QString statePath(const PurgeEnvironment &env, const QString &identity)
{
    // Hashing makes a valid file name of fixed length from an identity with any characters in it.
    // The first 32 hex digits are 128 bits of the SHA-256, and the same identity leads a later run
    // to the same file.
    const QByteArray name = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return env.stateDir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".samples");
}

// Writes through QSaveFile, so an interrupted save leaves the earlier file, or none, but not half
// of a new one. The new content takes the final name only at commit().
bool saveSamples(const QString &path, const SampleSet &set)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // The samples are digests of the data being erased, so the directory is kept to its owner.
    // This is set on each save, also for a directory that already existed.
    QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&f);
    // A version and a count, then offset, length, digests and uniform for each sample.
    // loadSamples() reads the same fields in the same order and widths, so a change here needs the
    // same change there and a new version number.
    out << quint32(1) << quint32(set.samples.size());
    for (const Sample &s : set.samples)
        out << quint64(s.offset) << qint32(s.length) << s.digests << s.uniform;
    return f.commit();
}

SampleSet loadSamples(const QString &path)
{
    SampleSet set;
    QFile f(path);
    // 256 << 20 is 268,435,456 bytes. Together with the limit on the count below, it bounds the
    // time and memory a damaged file can cost.
    if (!f.open(QIODevice::ReadOnly) || f.size() > (256 << 20))
        return set;
    QDataStream in(&f);
    quint32 version = 0, count = 0;
    in >> version >> count;
    if (version != 1 || count > 10'000'000)
        return set;
    // The status is tested before each record, so the record in which the data ran out is still
    // appended. The test after the loop is what keeps such a set from being used.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Sample s;
        quint64 offset = 0;
        qint32 length = 0;
        in >> offset >> length >> s.digests >> s.uniform;
        s.offset = offset;
        s.length = length;
        set.samples << s;
    }
    // True only when all records came through and there is at least one; an empty set would give
    // the check nothing to compare with.
    set.read = in.status() == QDataStream::Ok && !set.samples.isEmpty();
    return set;
}

// A sanitize the device reports as started and not finished, for this method.
bool sanitizeUnfinished(const DeviceFacts &f, PurgeMethod m)
{
    switch (m) {
    case PurgeMethod::NvmeSanitizeBlock:
    case PurgeMethod::NvmeSanitizeCrypto:
    case PurgeMethod::NvmeSanitizeOverwrite:
        // A failed NVMe sanitize counts as unfinished too, so that a resumed run can start it
        // again. The ATA and SCSI cases look only at one still in progress.
        return f.nvme.state() == platform::SanitizeState::InProgress
               || f.nvme.state() == platform::SanitizeState::Failed;
    case PurgeMethod::AtaSanitizeBlock:
    case PurgeMethod::AtaSanitizeCrypto: return f.ata.sanitizeInProgress;
    case PurgeMethod::ScsiSanitize: return f.scsi.sanitizeInProgress;
    default: return false;
    }
}

// The reason is text for the user, the key is for programs. The key stays empty where no
// particular one applies, as when the device cannot be opened.
PurgeResult refused(const QString &reason, const QString &key = QString())
{
    PurgeResult r;
    r.outcome = PurgeOutcome::Refused;
    r.reason = reason;
    r.refusal = key;
    return r;
}

// outcomeFromKey() finds an outcome by comparing against these strings, so a renamed key stays in
// step in both directions, but results stored under the old name no longer match.
QString outcomeKey(PurgeOutcome o)
{
    switch (o) {
    case PurgeOutcome::Purged: return QStringLiteral("purged");
    case PurgeOutcome::VerifyFailed: return QStringLiteral("verify-failed");
    case PurgeOutcome::Refused: return QStringLiteral("refused");
    case PurgeOutcome::DeviceFailed: return QStringLiteral("device-failed");
    case PurgeOutcome::Gone: return QStringLiteral("gone");
    case PurgeOutcome::Cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

PurgeOutcome outcomeFromKey(const QString &k)
{
    // A new outcome has to be added to this list as well, or its key would be read back as
    // DeviceFailed.
    for (PurgeOutcome o : {PurgeOutcome::Purged, PurgeOutcome::VerifyFailed, PurgeOutcome::Refused,
                           PurgeOutcome::DeviceFailed, PurgeOutcome::Gone, PurgeOutcome::Cancelled}) {
        if (outcomeKey(o) == k)
            return o;
    }
    // An unknown or missing key counts as a failure, so that a damaged answer cannot pass for a
    // finished purge.
    return PurgeOutcome::DeviceFailed;
}

QString stageKey(PurgeStage s)
{
    switch (s) {
    case PurgeStage::Checking: return QStringLiteral("checking");
    case PurgeStage::SamplingBefore: return QStringLiteral("sampling");
    case PurgeStage::Running: return QStringLiteral("running");
    case PurgeStage::Verifying: return QStringLiteral("verifying");
    }
    return {};
}

} // namespace

QJsonObject PurgeRequest::toJson() const
{
    // The size travels as a double, which is exact up to 2^53 bytes, about 9 PB. It has to be
    // exact, because runPurge() compares it with the device's size for equality.
    return {{QStringLiteral("node"), node},
            {QStringLiteral("identity"), identity},
            {QStringLiteral("size"), double(size)},
            {QStringLiteral("method"), methodKey(method)},
            {QStringLiteral("whole"), wholeReadBack},
            {QStringLiteral("resume"), resume},
            {QStringLiteral("home"), home}};
}

// Only the method and the node can make a request invalid: the method must be a known key, the
// node an absolute path without a NUL. Other fields fall back to a default, and a missing size
// becomes -1, left for runPurge() to compare with the device.
std::optional<PurgeRequest> PurgeRequest::fromJson(const QJsonObject &o)
{
    const std::optional<PurgeMethod> m = methodFromKey(o.value(QLatin1String("method")).toString());
    const QString node = o.value(QLatin1String("node")).toString();
    if (!m || !node.startsWith(QLatin1Char('/')) || node.contains(QLatin1Char('\0')))
        return std::nullopt;
    PurgeRequest r;
    r.node = node;
    r.identity = o.value(QLatin1String("identity")).toString();
    r.size = qint64(o.value(QLatin1String("size")).toDouble(-1));
    r.method = *m;
    r.wholeReadBack = o.value(QLatin1String("whole")).toBool();
    r.resume = o.value(QLatin1String("resume")).toBool();
    r.home = o.value(QLatin1String("home")).toString();
    return r;
}

QJsonObject PurgeProgress::toJson() const
{
    return {{QStringLiteral("stage"), stageKey(stage)}, {QStringLiteral("fraction"), fraction}};
}

// An unknown stage leaves the default stage in place, and a missing fraction reads as 0, not as
// the -1 that stands for unknown progress.
PurgeProgress PurgeProgress::fromJson(const QJsonObject &o)
{
    PurgeProgress p;
    const QString s = o.value(QLatin1String("stage")).toString();
    for (PurgeStage st :
         {PurgeStage::Checking, PurgeStage::SamplingBefore, PurgeStage::Running, PurgeStage::Verifying}) {
        if (stageKey(st) == s)
            p.stage = st;
    }
    p.fraction = o.value(QLatin1String("fraction")).toDouble();
    return p;
}

QJsonObject PurgeResult::toJson() const
{
    // Derived from the outcome, not from check.verdict: a refused, cancelled or failed run says
    // "not-done", whatever the check holds.
    QString verdict = QStringLiteral("not-done");
    if (outcome == PurgeOutcome::Purged)
        verdict = QStringLiteral("passed");
    else if (outcome == PurgeOutcome::VerifyFailed)
        verdict = QStringLiteral("failed");
    return {{QStringLiteral("outcome"), outcomeKey(outcome)},
            {QStringLiteral("reason"), reason},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("refusal"), refusal},
            {QStringLiteral("resumed"), resumed},
            {QStringLiteral("wholeReadBack"), wholeReadBack},
            {QStringLiteral("verification"), verdict},
            {QStringLiteral("bytesRead"), double(check.bytesRead)},
            {QStringLiteral("blocksChecked"), double(check.blocksChecked)},
            {QStringLiteral("oldBlocks"), double(check.oldBlocks)},
            {QStringLiteral("unexpectedBlocks"), double(check.unexpectedBlocks)},
            {QStringLiteral("firstBadOffset"), double(check.firstBadOffset)},
            {QStringLiteral("blankBefore"), check.blankBefore},
            {QStringLiteral("model"), model},
            {QStringLiteral("serial"), serial},
            {QStringLiteral("size"), double(size)},
            {QStringLiteral("promise"), promise}};
}

PurgeResult PurgeResult::fromJson(const QJsonObject &o)
{
    PurgeResult r;
    r.outcome = outcomeFromKey(o.value(QLatin1String("outcome")).toString());
    r.reason = o.value(QLatin1String("reason")).toString();
    r.detail = o.value(QLatin1String("detail")).toString();
    r.refusal = o.value(QLatin1String("refusal")).toString();
    r.resumed = o.value(QLatin1String("resumed")).toBool();
    r.wholeReadBack = o.value(QLatin1String("wholeReadBack")).toBool();
    r.check.bytesRead = quint64(o.value(QLatin1String("bytesRead")).toDouble());
    r.check.blocksChecked = quint64(o.value(QLatin1String("blocksChecked")).toDouble());
    r.check.oldBlocks = quint64(o.value(QLatin1String("oldBlocks")).toDouble());
    r.check.unexpectedBlocks = quint64(o.value(QLatin1String("unexpectedBlocks")).toDouble());
    r.check.firstBadOffset = quint64(o.value(QLatin1String("firstBadOffset")).toDouble());
    r.check.blankBefore = o.value(QLatin1String("blankBefore")).toBool();
    // The "verification" field is not read back; the verdict is derived from the outcome again. A
    // refused or cancelled run therefore comes back as Unreadable, although no read may have been
    // tried.
    r.check.verdict = r.outcome == PurgeOutcome::Purged         ? Verdict::Passed
                      : r.outcome == PurgeOutcome::VerifyFailed ? Verdict::Failed
                                                                : Verdict::Unreadable;
    r.model = o.value(QLatin1String("model")).toString();
    r.serial = o.value(QLatin1String("serial")).toString();
    r.size = qint64(o.value(QLatin1String("size")).toDouble(-1));
    r.promise = o.value(QLatin1String("promise")).toString();
    return r;
}

// Fills in the two functions that have no default in the struct. The device access, the safety
// check and the state directory keep their defaults.
PurgeEnvironment PurgeEnvironment::system()
{
    PurgeEnvironment env;
    env.ataSecurityErase = [](const QString &node, bool enhanced) -> QString {
        // The snapshot stays in scope until the erase call is over, because the block device and
        // the drive used below are obtained from it.
        const std::optional<platform::DiskSnapshot> snapshot = platform::disks().snapshot();
        const platform::BlockDevice *block = snapshot ? snapshot->byDevice(node) : nullptr;
        if (!block)
            return QStringLiteral("UDisks2 does not know the device");
        const platform::DriveInfo *drive = snapshot->driveOf(*block);
        if (!drive)
            return QStringLiteral("UDisks2 knows no drive for the device");
        QString why;
        if (platform::disks().ataSecurityErase(*drive, enhanced, &why))
            return QString();
        // An empty string means success to the caller, so a refusal that gives no reason needs a
        // text of its own, or it would be taken for a finished erase.
        return why.isEmpty() ? QStringLiteral("UDisks2 refused the erase") : why;
    };
    // Blocks the calling thread for the whole time between two looks at the device.
    env.wait = [](int ms) { QThread::msleep(ulong(ms)); };
    return env;
}

// Opens the device read-only. Failing to open it is no error here: the public facts are still
// returned, with the reason in privilegeNote and without the device's own answers.
DeviceFacts readFacts(const QString &node, const PurgeEnvironment &env)
{
    DeviceFacts f = env.publicFacts(node);
    if (!f.exists)
        return f;
    QString error;
    if (const std::unique_ptr<DeviceChannel> ch = env.open(f.node, false, &error))
        platform::readDeviceAnswers(f, *ch);
    else
        f.privilegeNote = error;
    return f;
}

// A Refused result means that no erase command was sent. The cancel token is looked at only until
// sampling ends; once the command has been started, the run goes on to the read-back, since the
// old data can no longer be brought back by stopping.
PurgeResult runPurge(const PurgeRequest &request, const PurgeEnvironment &env, const CancelToken &cancel,
                     const std::function<void(const PurgeProgress &)> &progress)
{
    // A fraction of -1 stands for progress that is not known. The callback may be empty, and then
    // nothing is reported.
    const auto tell = [&](PurgeStage stage, double fraction) {
        if (progress)
            progress({stage, fraction});
    };
    tell(PurgeStage::Checking, -1);
    DeviceFacts f = env.publicFacts(request.node);
    if (!f.exists)
        return refused(QStringLiteral("找不到该设备。"), refusalKey(Refusal::NotFound));
    QString error;
    // Opened for writing once and held to the end, so that sampling and read-back go through the
    // same channel instead of reopening a name another device may have taken.
    std::unique_ptr<DeviceChannel> ch = env.open(f.node, true, &error);
    if (!ch)
        return refused(QStringLiteral("无法打开该设备：%1").arg(error));
    // Has to come before the checks below, which rest on what the device itself says: its FNA, the
    // state of its sanitize and the methods it supports.
    platform::readDeviceAnswers(f, *ch);

    // The device the user confirmed, and no other that took its name since.
    if (f.identityKey().isEmpty() || f.identityKey() != request.identity || f.size != request.size)
        return refused(QStringLiteral("该设备与确认时的设备不同（序列号或容量已变化），未做任何更改。"),
                       QStringLiteral("identity"));
    // Whatever the method, nothing of the device may be in use.
    if (request.method != PurgeMethod::CryptoErase && !f.wholeDevice)
        return refused(refusalText({Refusal::Partition, {}}), refusalKey(Refusal::Partition));
    // A sanitize erases the whole NVM subsystem, and so does a format whose
    // FNA says so: never while other namespaces hold data no one chose.
    const bool wholeController =
        request.method == PurgeMethod::NvmeSanitizeBlock || request.method == PurgeMethod::NvmeSanitizeCrypto
        || request.method == PurgeMethod::NvmeSanitizeOverwrite
        || ((request.method == PurgeMethod::NvmeFormat || request.method == PurgeMethod::NvmeFormatCrypto)
            && (f.nvme.fna & 0x3));
    // For a format, either of the two low FNA bits is enough, since they extend the format or its
    // secure erase to all namespaces. An fna of 0x4 sets neither and skips this test; 0x5 does
    // not.
    if (wholeController) {
        const QStringList others = platform::otherNamespaces(f.kernelName);
        if (!others.isEmpty())
            return refused(refusalText({Refusal::OtherNamespaces, others}), refusalKey(Refusal::OtherNamespaces));
    }
    const SafetyCheck safety = env.safety(f, request.home);
    if (!safety.allowed())
        return refused(refusalText(safety), refusalKey(safety.refusal));
    // Taken from the device, not from the request. An unfinished sanitize without resume is
    // refused, so that the user decides about it; resume with nothing unfinished goes on as a
    // fresh run, with new samples and resumed left false.
    const bool unfinished = sanitizeUnfinished(f, request.method);
    if (unfinished && !request.resume)
        return refused(QStringLiteral("设备报告上次清除未完成：请选择“继续上次的清除”（--resume）。"),
                       QStringLiteral("unfinished"));
    // The list is worked out again from the facts just read, not taken from what the user was
    // shown. A sanitize being resumed passes without being on it, because the device has already
    // accepted that command.
    const QList<PurgeMethod> offered = offeredMethods(f);
    if (!offered.contains(request.method) && !(request.resume && unfinished)) {
        // An empty reason means the device does not report the method at all, which gets the
        // general text.
        const QString why = whyNotOffered(request.method, f);
        return refused(why.isEmpty()
                           ? QStringLiteral("该设备没有报告支持“%1”，未做任何更改。").arg(methodTitle(request.method))
                           : why,
                       QStringLiteral("method"));
    }

    // From here on a result names the device, so a cancelled or failed run can still be told apart
    // by model and serial. The refusals above carry neither.
    PurgeResult result;
    result.model = f.model;
    result.serial = f.serial;
    result.size = f.size;
    result.resumed = unfinished;
    result.wholeReadBack = request.wholeReadBack;
    // Fixed before the command runs, so the read-back is judged by what the device said
    // beforehand.
    const Promise promise = promiseOf(request.method, f);
    result.promise = promiseKey(promise);
    const uint64_t size = uint64_t(f.size);
    // Destroying the keys changes only the area before the encrypted data, so that is where its
    // samples are bounded: a data offset of 16 MiB gives a limit of 16,777,216. The other methods
    // pass 0.
    const uint64_t limit = request.method == PurgeMethod::CryptoErase ? f.luks.dataOffset : 0;

    // What the blocks hold now; a resumed sanitize has it from when it began.
    const QString saved = statePath(env, request.identity);
    SampleSet before;
    if (unfinished) {
        before = loadSamples(saved);
        // Sampling now would record a device that is already partly erased, so only the saved set
        // will do. It is indispensable for Changed alone, which is judged against the old content;
        // zeroes and ones can be recognised without it.
        if (!before.read && promise == Promise::Changed)
            return refused(QStringLiteral("找不到开始清除时读取的样本，无法校验结果；请用其他方法重新清除。"),
                           QStringLiteral("no-samples"));
    } else {
        tell(PurgeStage::SamplingBefore, 0);
        before = SampleCheck::take(*ch, SampleCheck::positions(size, request.method == PurgeMethod::CryptoErase, limit),
                                   cancel, [&](double x) { tell(PurgeStage::SamplingBefore, x); });
        // Tested before the read flag, so that sampling stopped by the user is reported as
        // cancelled and not as a device that cannot be read.
        if (cancel.isCancelled()) {
            result.outcome = PurgeOutcome::Cancelled;
            result.reason = QStringLiteral("用户取消了操作。");
            return result;
        }
        if (!before.read) {
            result.outcome = PurgeOutcome::Gone;
            result.reason = QStringLiteral("无法读取该设备：%1").arg(before.error);
            return result;
        }
        // Belongs before the command: the device goes on sanitizing even if this process ends, and
        // by then the old content can no longer be sampled. Other methods cannot be resumed, so
        // nothing is kept for them.
        if (isSanitize(request.method))
            saveSamples(saved, before);
    }

    // A sanitize is polled and can tell how far it is, so it starts at 0; the other methods start
    // as unknown.
    tell(PurgeStage::Running, isSanitize(request.method) ? 0 : -1);
    DeviceCommands commands(*ch, f, env);
    // Passes on what the device reported, not request.resume. Waiting for a sanitize that is not
    // there would leave the old data in place and the command unsent.
    const CommandResult ran = commands.run(request.method, unfinished, [&](double x) { tell(PurgeStage::Running, x); });
    result.detail = ran.detail;
    // Returns without removing the saved samples, so a sanitize that failed or lost its device can
    // still be resumed and checked against them.
    if (!ran.ok) {
        result.outcome = ran.gone ? PurgeOutcome::Gone : PurgeOutcome::DeviceFailed;
        result.reason = ran.gone ? QStringLiteral("设备在清除过程中断开或不再响应。")
                                 : QStringLiteral("设备拒绝或中止了清除命令：%1").arg(ran.detail);
        return result;
    }

    tell(PurgeStage::Verifying, 0);
    result.check = SampleCheck::check(*ch, before, promise, size, request.wholeReadBack,
                                      [&](double x) { tell(PurgeStage::Verifying, x); });
    // A header that can still be recognised overrules samples that passed, because a container
    // with a readable header does not keep the NoKeyMaterial promise.
    if (request.method == PurgeMethod::CryptoErase && result.check.verdict == Verdict::Passed
        && platform::readLuksHeader(*ch).present)
        result.check.verdict = Verdict::Failed;
    switch (result.check.verdict) {
    case Verdict::Passed:
        result.outcome = PurgeOutcome::Purged;
        // Only a passed check drops the saved samples; after a failed or unreadable one they stay
        // on disk.
        QFile::remove(saved);
        break;
    case Verdict::Failed:
        result.outcome = PurgeOutcome::VerifyFailed;
        result.reason = QStringLiteral("校验失败：设备报告完成，但读回的数据%1（首个位置：%2 字节处）。")
                            .arg(result.check.oldBlocks > 0 ? QStringLiteral("仍是原来的内容")
                                                            : QStringLiteral("与该方法承诺的不符"))
                            .arg(result.check.firstBadOffset);
        break;
    case Verdict::Unreadable:
        // A negative size from the channel is taken to mean that the device has gone. If it still
        // reports a size, the device is there and only the read-back failed.
        result.outcome = ch->size() < 0 ? PurgeOutcome::Gone : PurgeOutcome::DeviceFailed;
        result.reason = QStringLiteral("清除后无法读回该设备：%1").arg(result.check.error);
        break;
    }
    return result;
}

// The nvme, ata and scsi objects are present only when there is something to say, so a reader has
// to test for them; luks and methods are always written.
QJsonObject factsToJson(const DeviceFacts &f)
{
    QJsonObject o{{QStringLiteral("node"), f.node},
                  {QStringLiteral("kernelName"), f.kernelName},
                  {QStringLiteral("exists"), f.exists},
                  {QStringLiteral("wholeDevice"), f.wholeDevice},
                  {QStringLiteral("media"), platform::mediaTypeKey(f.media)},
                  {QStringLiteral("mediaText"), platform::mediaTypeText(f.media)},
                  {QStringLiteral("transport"), f.transport},
                  {QStringLiteral("model"), f.model},
                  {QStringLiteral("serial"), f.serial},
                  {QStringLiteral("firmware"), f.firmware},
                  {QStringLiteral("size"), double(f.size)},
                  {QStringLiteral("logicalBlockSize"), f.logicalBlockSize},
                  {QStringLiteral("removable"), f.removable},
                  {QStringLiteral("rotational"), f.rotational},
                  {QStringLiteral("discard"), f.discard},
                  {QStringLiteral("writeZeroes"), f.writeZeroes},
                  {QStringLiteral("privileged"), f.privileged},
                  {QStringLiteral("identity"), f.identityKey()}};
    if (!f.privilegeNote.isEmpty())
        o.insert(QStringLiteral("privilegeNote"), f.privilegeNote);
    // An error alone is enough for this object, so that the reader learns why the answers are
    // missing; read is then false.
    if (f.nvme.read || !f.nvme.error.isEmpty()) {
        QJsonObject n{{QStringLiteral("read"), f.nvme.read},
                      {QStringLiteral("oacs"), f.nvme.oacs},
                      {QStringLiteral("fna"), f.nvme.fna},
                      {QStringLiteral("sanicap"), double(f.nvme.sanicap)},
                      {QStringLiteral("dlfeat"), f.nvme.dlfeat},
                      {QStringLiteral("nsid"), double(f.nvme.nsid)},
                      {QStringLiteral("formatSupported"), f.nvme.formatSupported()},
                      {QStringLiteral("cryptoFormatSupported"), f.nvme.cryptoFormatSupported()},
                      {QStringLiteral("sanitizeBlock"), f.nvme.sanitizeBlock()},
                      {QStringLiteral("sanitizeCrypto"), f.nvme.sanitizeCrypto()},
                      {QStringLiteral("sanitizeOverwrite"), f.nvme.sanitizeOverwrite()}};
        if (!f.nvme.error.isEmpty())
            n.insert(QStringLiteral("error"), f.nvme.error);
        // Without the log page there is no status to show, and leaving the object out keeps that
        // apart from a device that reports an idle state.
        if (f.nvme.logRead)
            n.insert(QStringLiteral("sanitizeStatus"),
                     QJsonObject{{QStringLiteral("state"), platform::sanitizeStateKey(f.nvme.state())},
                                 {QStringLiteral("sstat"), f.nvme.sstat},
                                 {QStringLiteral("sprog"), f.nvme.sprog},
                                 {QStringLiteral("scdw10"), double(f.nvme.scdw10)}});
        o.insert(QStringLiteral("nvme"), n);
    }
    // UDisks2 may know an ATA drive that could not be asked itself. The object then holds read as
    // false and the udisks part, without the identify words and what is derived from them.
    if (f.ata.read || f.udisksAta) {
        QJsonObject a{{QStringLiteral("read"), f.ata.read}};
        if (f.ata.read) {
            a.insert(QStringLiteral("word82"), f.ata.word(82));
            a.insert(QStringLiteral("word128"), f.ata.word(128));
            a.insert(QStringLiteral("word59"), f.ata.word(59));
            a.insert(QStringLiteral("securitySupported"), f.ata.securitySupported());
            a.insert(QStringLiteral("securityEnabled"), f.ata.securityEnabled());
            a.insert(QStringLiteral("securityLocked"), f.ata.securityLocked());
            a.insert(QStringLiteral("securityFrozen"), f.ata.securityFrozen());
            a.insert(QStringLiteral("enhancedEraseSupported"), f.ata.enhancedEraseSupported());
            a.insert(QStringLiteral("eraseMinutes"), f.ata.eraseMinutes());
            a.insert(QStringLiteral("enhancedEraseMinutes"), f.ata.enhancedEraseMinutes());
            a.insert(QStringLiteral("sanitizeSupported"), f.ata.sanitizeSupported());
            a.insert(QStringLiteral("sanitizeBlock"), f.ata.sanitizeBlock());
            a.insert(QStringLiteral("sanitizeCrypto"), f.ata.sanitizeCrypto());
            a.insert(QStringLiteral("sanitizeOverwrite"), f.ata.sanitizeOverwrite());
            if (f.ata.sanitizeStatusRead)
                a.insert(QStringLiteral("sanitizeStatus"),
                         QJsonObject{{QStringLiteral("inProgress"), f.ata.sanitizeInProgress},
                                     {QStringLiteral("frozen"), f.ata.sanitizeFrozen},
                                     {QStringLiteral("completed"), f.ata.sanitizeCompleted},
                                     {QStringLiteral("progress"), f.ata.sanitizeProgress}});
        }
        if (f.udisksAta)
            a.insert(QStringLiteral("udisks"),
                     QJsonObject{{QStringLiteral("securityFrozen"), f.udisksSecurityFrozen},
                                 {QStringLiteral("eraseMinutes"), f.udisksEraseMinutes},
                                 {QStringLiteral("enhancedEraseMinutes"), f.udisksEnhancedEraseMinutes}});
        o.insert(QStringLiteral("ata"), a);
    }
    if (f.scsi.read) {
        QJsonArray ops;
        // Each number holds two values, split at bit 16: 0x480002 is written as "48/2". The first
        // part is padded to two hex digits, the second is not.
        for (uint32_t op : f.scsi.operations)
            ops.append(QStringLiteral("%1/%2").arg(op >> 16, 2, 16, QLatin1Char('0')).arg(op & 0xffff, 0, 16));
        o.insert(QStringLiteral("scsi"),
                 QJsonObject{{QStringLiteral("operations"), ops},
                             {QStringLiteral("sanitizeBlock"), f.scsi.sanitizeBlock()},
                             {QStringLiteral("sanitizeCrypto"), f.scsi.sanitizeCrypto()},
                             {QStringLiteral("sanitizeOverwrite"), f.scsi.sanitizeOverwrite()},
                             {QStringLiteral("sanitizeInProgress"), f.scsi.sanitizeInProgress}});
    }
    // keyAreaEnd is the data offset, and 0 with present true is the case in which CryptoErase is
    // not offered.
    o.insert(QStringLiteral("luks"), QJsonObject{{QStringLiteral("present"), f.luks.present},
                                                 {QStringLiteral("version"), f.luks.version},
                                                 {QStringLiteral("uuid"), f.luks.uuid},
                                                 {QStringLiteral("keyAreaEnd"), double(f.luks.dataOffset)}});
    QJsonArray methods;
    for (PurgeMethod m : offeredMethods(f))
        methods.append(methodKey(m));
    o.insert(QStringLiteral("methods"), methods);
    QJsonArray notes;
    // Goes through all methods, not only the offered ones. A method found in neither list is one
    // this device gives no reason for, mostly because it does not report the feature.
    for (PurgeMethod m : allMethods()) {
        const QString why = whyNotOffered(m, f);
        if (!why.isEmpty())
            notes.append(QJsonObject{{QStringLiteral("method"), methodKey(m)}, {QStringLiteral("why"), why}});
    }
    if (!notes.isEmpty())
        o.insert(QStringLiteral("notOffered"), notes);
    return o;
}

} // namespace purge
