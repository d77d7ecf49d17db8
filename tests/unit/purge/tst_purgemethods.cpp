// The purge methods at the ioctl seam, against scripted devices: what each
// device offers, the command it gets, its progress polled from its status,
// the read-back that catches a device that answers success and keeps its
// data, an interrupted sanitize taken up again, a device that vanishes, and
// the checks that keep a purge on the device the confirmation named.
#include "ScriptedDevice.h"
#include "TestSupport.h"

#include "core/certificate/Certificate.h"
#include "core/certificate/CertificateView.h"
#include "core/history/DoDataBase.h"
#include "core/purge/PurgeRun.h"
#include "core/purge/PurgeSession.h"
#include "core/purge/PurgeWorkflow.h"
#include "platform/Drives.h"

#include <QJsonDocument>

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace purge;
using platform::DeviceFacts;

namespace {

// A medium whose every 4 KiB block differs, so any block left as it was is seen.
QByteArray oldData(int bytes)
{
    // The product wraps at 32 bits, which is intended. It is a multiple of 4, so adding 7 leaves a
    // remainder of 3 and no word is ever zero: a wiped block differs from the old one in every
    // word. The multiplier is odd, so no value repeats within one buffer. The length must be a
    // multiple of 4, or the last word would run past the end. The same length gives the same
    // bytes, so a test can build the data again to compare.
    QByteArray d(bytes, '\0');
    for (int i = 0; i < bytes; i += 4)
        qToLittleEndian<quint32>(quint32(i * 2654435761u + 7), d.data() + i);
    return d;
}

// Ties a scripted device to the environment the purge code asks for its facts, channel, safety
// check and waiting. The callbacks capture this, so a Rig has to stay where it was built. They
// read the fields when called, which lets a test change the device or the safety answer after
// construction and between runs.
struct Rig {
    ScriptedDevice device;
    QTemporaryDir state;
    PurgeEnvironment env;
    SafetyCheck safety;
    QString kernelName = QStringLiteral("fake0");
    QList<PurgeProgress> progress;

    explicit Rig(ScriptedDevice::Kind kind, int bytes = 3 << 20)
    {
        device.kind = kind;
        device.medium = oldData(bytes);
        // Stands in for what can be learnt without opening the device. Model, serial and features
        // of the NVMe and ATA kinds are left out here and have to come from the identify data;
        // only the SCSI kind gets its serial at this point.
        env.publicFacts = [this](const QString &node) {
            DeviceFacts f;
            f.node = node;
            f.kernelName = kernelName;
            f.exists = true;
            f.wholeDevice = true;
            f.transport = device.kind == ScriptedDevice::Kind::Nvme ? QStringLiteral("nvme") : QStringLiteral("sata");
            f.size = device.medium.size();
            if (device.kind == ScriptedDevice::Kind::Scsi)
                f.serial = QStringLiteral("SCSI-SCRIPTED-9"); // from the unit serial number page
            return f;
        };
        // Every open gives a new channel on the same device, so a sanitize left running by one run
        // is still running for the next. Opening cannot fail here, so the error text is never
        // filled.
        env.open = [this](const QString &, bool, QString *) -> std::unique_ptr<platform::DeviceChannel> {
            return std::make_unique<ScriptedChannel>(device);
        };
        env.safety = [this](const DeviceFacts &, const QString &) { return safety; };
        // Status polling goes on without a pause, so a test takes as many looks as the script asks
        // for and no real time.
        env.wait = [](int) {};
        env.stateDir = state.path();
    }
    DeviceFacts facts() { return readFacts(QStringLiteral("/dev/fake0"), env); }
    // Built from what the device reports at this moment, so an unchanged request always names the
    // right device. A test that wants a mismatch alters one field afterwards. The identify data
    // must be set before the call, since identity and size are fixed here.
    PurgeRequest request(PurgeMethod m)
    {
        const DeviceFacts f = facts();
        PurgeRequest r;
        r.node = QStringLiteral("/dev/fake0");
        r.identity = f.identityKey();
        r.size = f.size;
        r.method = m;
        return r;
    }
    PurgeResult run(const PurgeRequest &r)
    {
        // Cleared first, so the list holds the steps of the latest run only.
        progress.clear();
        return runPurge(r, env, {}, [this](const PurgeProgress &p) { progress << p; });
    }
    // Keeps only the steps of the erase itself. Steps of other stages and those with a negative
    // fraction, which carry no measured share, would break the check that progress rises.
    QList<double> runningFractions() const
    {
        QList<double> out;
        for (const PurgeProgress &p : progress)
            if (p.stage == PurgeStage::Running && p.fraction >= 0)
                out << p.fraction;
        return out;
    }
};

} // namespace

// Each test that runs a purge builds its own Rig, so no device state passes between tests. What
// they do share is the sysfs root and the history database, and the tests that use these set them
// up for themselves.
class PurgeMethodsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offersWhatTheDeviceReports_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("identify");
        QTest::addColumn<QByteArray>("ops");
        QTest::addColumn<QStringList>("offered");
        const QByteArray none;
        // OACS 0x2 says the controller can format. FNA and SANICAP are 0, so neither the crypto
        // variant nor a sanitize may appear.
        QTest::newRow("nvme format only")
            << int(ScriptedDevice::Kind::Nvme) << ScriptedDevice::nvmeController(0x2, 0x0, 0x0) << none
            << QStringList{"nvme-format"};
        // The only change from the row above is bit 2 of FNA, 0x4, which adds the crypto format
        // next to the plain one.
        QTest::newRow("nvme crypto format")
            << int(ScriptedDevice::Kind::Nvme) << ScriptedDevice::nvmeController(0x2, 0x4, 0x0) << none
            << QStringList{"nvme-format", "nvme-format-crypto"};
        // SANICAP 0x7 sets the bits for crypto, block and overwrite, in that order from the
        // lowest. The expected list starts with block, so the order offered is the program's own
        // and not that of the bits.
        QTest::newRow("nvme all sanitize")
            << int(ScriptedDevice::Kind::Nvme) << ScriptedDevice::nvmeController(0x0, 0x0, 0x7) << none
            << QStringList{"nvme-sanitize-block", "nvme-sanitize-crypto", "nvme-sanitize-overwrite"};
        QTest::newRow("nvme nothing") << int(ScriptedDevice::Kind::Nvme) << ScriptedDevice::nvmeController(0, 0, 0)
                                      << none << QStringList{};
        // In word 59, 0x1000 says the sanitize feature set exists, 0x2000 adds crypto scramble and
        // 0x8000 block erase. The next row keeps 0x8000 but drops 0x1000, and then nothing may be
        // offered.
        QTest::newRow("ata sanitize block+crypto")
            << int(ScriptedDevice::Kind::Ata) << ScriptedDevice::ataIdentify(0x1000 | 0x2000 | 0x8000, 0, 0) << none
            << QStringList{"ata-sanitize-block", "ata-sanitize-crypto"};
        QTest::newRow("ata without sanitize feature bit")
            << int(ScriptedDevice::Kind::Ata) << ScriptedDevice::ataIdentify(0x8000, 0, 0) << none << QStringList{};
        // A SCSI device is judged by its list of supported commands. The 0x48 entry with service
        // action 2 is the block erase; 0x1f only leaves a failed state and must not add a method.
        QTest::newRow("scsi block erase")
            << int(ScriptedDevice::Kind::Scsi) << QByteArray()
            << ScriptedDevice::scsiOps({{0x28, 0}, {0x48, 0x02}, {0x48, 0x1f}}) << QStringList{"scsi-sanitize"};
        QTest::newRow("scsi without sanitize") << int(ScriptedDevice::Kind::Scsi) << QByteArray()
                                               << ScriptedDevice::scsiOps({{0x28, 0}, {0x2a, 0}}) << QStringList{};
    }
    void offersWhatTheDeviceReports()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, identify);
        QFETCH(QByteArray, ops);
        QFETCH(QStringList, offered);
        Rig rig{ScriptedDevice::Kind(kind)};
        rig.device.identify = identify;
        rig.device.scsiOperations = ops;
        QStringList keys;
        // The keys are compared as a list, so both the set of methods and their order are fixed.
        for (PurgeMethod m : offeredMethods(rig.facts()))
            keys << methodKey(m);
        QCOMPARE(keys, offered);
    }

    // Secure erase depends on word 128, where 0x1 means supported, 0x8 frozen and 0x20 enhanced
    // erase available. Word 59 is 0, which keeps the sanitize methods out of the way. The test
    // goes no further than offer and explanation; no command is sent.
    void frozenAtaSecurityIsSaidNotOffered()
    {
        Rig rig(ScriptedDevice::Kind::Ata);
        rig.device.identify = ScriptedDevice::ataIdentify(0, 0x2, 0x1 | 0x8 | 0x20); // supported, frozen, enhanced
        DeviceFacts f = rig.facts();
        // The rig's facts leave this false, so it is set by hand in the copy; that way the frozen
        // bit is the one thing that differs between the two halves of the test.
        f.udisksAta = true;
        QVERIFY(f.ata.securityFrozen());
        QVERIFY(!offeredMethods(f).contains(PurgeMethod::AtaSecureErase));
        QVERIFY(whyNotOffered(PurgeMethod::AtaSecureErase, f).contains(QStringLiteral("挂起后唤醒计算机再试")));
        // The same word without 0x8. Now both erase methods appear, which shows that the frozen
        // bit alone had held them back.
        f.ata.identify = ScriptedDevice::ataIdentify(0, 0x2, 0x1 | 0x20);
        QCOMPARE(offeredMethods(f),
                 (QList<PurgeMethod>{PurgeMethod::AtaSecureErase, PurgeMethod::AtaSecureEraseEnhanced}));
    }

    void sanitizeRunsToTheEndWithProgress_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("command");
        // Each row names the one command the device should receive. For SCSI the name ends in the
        // service action, so "scsi-sanitize-2" also proves that a block erase was asked for and
        // not another kind.
        QTest::newRow("nvme block") << int(ScriptedDevice::Kind::Nvme) << int(PurgeMethod::NvmeSanitizeBlock)
                                    << QByteArray("nvme-sanitize");
        QTest::newRow("ata block") << int(ScriptedDevice::Kind::Ata) << int(PurgeMethod::AtaSanitizeBlock)
                                   << QByteArray("ata-block-erase");
        QTest::newRow("ata crypto") << int(ScriptedDevice::Kind::Ata) << int(PurgeMethod::AtaSanitizeCrypto)
                                    << QByteArray("ata-crypto-scramble");
        QTest::newRow("scsi block") << int(ScriptedDevice::Kind::Scsi) << int(PurgeMethod::ScsiSanitize)
                                    << QByteArray("scsi-sanitize-2");
    }
    void sanitizeRunsToTheEndWithProgress()
    {
        QFETCH(int, kind);
        QFETCH(int, method);
        QFETCH(QByteArray, command);
        Rig rig{ScriptedDevice::Kind(kind)};
        // The SCSI row gets the ATA data too, but its channel never hands them out; that device is
        // described by the operations list below.
        rig.device.identify = kind == int(ScriptedDevice::Kind::Nvme)
                                  ? ScriptedDevice::nvmeController(0, 0, 0x7)
                                  : ScriptedDevice::ataIdentify(0x1000 | 0x2000 | 0x8000, 0, 0);
        rig.device.scsiOperations = ScriptedDevice::scsiOps({{0x48, 0x02}});
        // Four looks report 1/5, 2/5, 3/5 and 4/5 and the fifth finds the end. That leaves room
        // for the three fractions asked for below and puts the last one, 0.8, above one half.
        rig.device.pollsToFinish = 4;
        const PurgeResult r = rig.run(rig.request(PurgeMethod(method)));
        QCOMPARE(int(r.outcome), int(PurgeOutcome::Purged));
        // Comparing the whole list also catches a command sent twice or a second erase tried on
        // the side.
        QCOMPARE(rig.device.sent, QList<QByteArray>{command});
        const QList<double> fractions = rig.runningFractions();
        QVERIFY2(fractions.size() >= 3, "the device's progress reaches the caller");
        QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
        QVERIFY(fractions.last() > 0.5);
        // Without this, a run that skipped the read-back could still pass as purged.
        QVERIFY(r.check.blocksChecked > 0);
    }

    // The two rows lie in different ways: the format answers success at once, while the sanitize
    // shows progress and then reports that it is done. In both cases the status gives no hint.
    void aDeviceThatLiesFailsTheReadBack_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("identify");
        QTest::newRow("format") << int(PurgeMethod::NvmeFormat) << ScriptedDevice::nvmeController(0x2, 0, 0);
        QTest::newRow("sanitize crypto") << int(PurgeMethod::NvmeSanitizeCrypto)
                                         << ScriptedDevice::nvmeController(0, 0, 0x1);
    }
    void aDeviceThatLiesFailsTheReadBack()
    {
        QFETCH(int, method);
        QFETCH(QByteArray, identify);
        Rig rig(ScriptedDevice::Kind::Nvme);
        rig.device.identify = identify;
        // The erase step then leaves the medium alone while every answer stays the same as for an
        // honest device. Only reading the blocks again can tell the two apart.
        rig.device.lies = true;
        const PurgeResult r = rig.run(rig.request(PurgeMethod(method)));
        QCOMPARE(int(r.outcome), int(PurgeOutcome::VerifyFailed));
        QVERIFY(r.reason.startsWith(QStringLiteral("校验失败")));
        // The failure must rest on blocks found with their old content, not on a read error or on
        // nothing having been compared.
        QVERIFY(r.check.oldBlocks > 0);
    }

    void aMethodTheDeviceDidNotReportIsNeverSent()
    {
        // The emulated NVMe answers "success" to a crypto format it does not
        // support; it must never be asked.
        Rig rig(ScriptedDevice::Kind::Nvme);
        rig.device.identify = ScriptedDevice::nvmeController(0x2, 0x0, 0x0);
        const PurgeResult r = rig.run(rig.request(PurgeMethod::NvmeFormatCrypto));
        QCOMPARE(int(r.outcome), int(PurgeOutcome::Refused));
        QCOMPARE(r.refusal, QStringLiteral("method"));
        QVERIFY(rig.device.sent.isEmpty());
        // The scripted device wipes its medium for any format command, so unchanged data confirm
        // from the other side what the empty command list says.
        QCOMPARE(rig.device.medium, oldData(3 << 20));
    }

    void anotherDeviceUnderTheNameIsRefused_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<qint64>("size");
        // Only one thing differs in each row: here the size is the rig's own 3 MiB and the serial
        // is foreign; in the next the identity is kept and the size is 4 MiB. Either mismatch has
        // to be enough for a refusal.
        QTest::newRow("other serial") << QStringLiteral("serial:SOMETHING-ELSE") << qint64(3 << 20);
        QTest::newRow("other size") << QString() << qint64(4 << 20);
    }
    void anotherDeviceUnderTheNameIsRefused()
    {
        QFETCH(QString, identity);
        QFETCH(qint64, size);
        Rig rig(ScriptedDevice::Kind::Nvme);
        rig.device.identify = ScriptedDevice::nvmeController(0x2, 0, 0);
        PurgeRequest req = rig.request(PurgeMethod::NvmeFormat);
        if (!identity.isEmpty())
            req.identity = identity;
        req.size = size;
        const PurgeResult r = rig.run(req);
        // Both rows give the same refusal key, since a changed size is taken as a sign of another
        // device just like a changed serial.
        QCOMPARE(r.refusal, QStringLiteral("identity"));
        QVERIFY(rig.device.sent.isEmpty());
    }

    // A sanitize reaches every namespace of the controller; a format only
    // where FNA says it applies to all.
    void otherNamespacesOfTheControllerAreNeverErased_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("fna");
        QTest::addColumn<bool>("refused");
        // FNA bit 0 makes a format cover all namespaces and bit 1 does so for a secure erase. With
        // 0 the format stays within its own namespace and is the one row that may go ahead.
        QTest::newRow("sanitize") << int(PurgeMethod::NvmeSanitizeBlock) << 0 << true;
        QTest::newRow("format of this namespace") << int(PurgeMethod::NvmeFormat) << 0 << false;
        QTest::newRow("format of all namespaces") << int(PurgeMethod::NvmeFormat) << 1 << true;
        QTest::newRow("secure erase of all namespaces") << int(PurgeMethod::NvmeFormat) << 2 << true;
    }
    void otherNamespacesOfTheControllerAreNeverErased()
    {
        QFETCH(int, method);
        QFETCH(int, fna);
        QFETCH(bool, refused);
        QTemporaryDir sys;
        // Namespaces of one controller appear side by side in its folder. The second entry,
        // nvme0n2, is the neighbour that must not be lost.
        QVERIFY(QDir().mkpath(sys.path() + QStringLiteral("/class/block/nvme0n1/device/nvme0n1")));
        QVERIFY(QDir().mkpath(sys.path() + QStringLiteral("/class/block/nvme0n1/device/nvme0n2")));
        platform::setSysfsRoot(sys.path());
        // The check macros leave the function at once when they fail, so the root is put back by a
        // guard. It is declared after the temporary folder and therefore runs before the folder is
        // deleted.
        const auto restore = qScopeGuard([] { platform::setSysfsRoot(QString()); });
        Rig rig(ScriptedDevice::Kind::Nvme);
        // The neighbours are looked up by this name, so it has to match the folder created above.
        rig.kernelName = QStringLiteral("nvme0n1");
        // OACS 0x2 and SANICAP 0x2 make both format and block sanitize available. A refusal then
        // cannot come from a missing method.
        rig.device.identify = ScriptedDevice::nvmeController(0x2, uint8_t(fna), 0x2);
        const PurgeResult r = rig.run(rig.request(PurgeMethod(method)));
        if (refused) {
            QCOMPARE(r.refusal, QStringLiteral("other-namespaces"));
            QVERIFY(r.reason.contains(QStringLiteral("/dev/nvme0n2")));
            QVERIFY(rig.device.sent.isEmpty());
        } else {
            QCOMPARE(int(r.outcome), int(PurgeOutcome::Purged));
        }
    }

    void aDeviceInUseIsRefused()
    {
        Rig rig(ScriptedDevice::Kind::Nvme);
        rig.device.identify = ScriptedDevice::nvmeController(0x2, 0, 0);
        // The scripted check refuses whatever it is asked. What is tested is that the run obeys
        // it: the mount point reaches the text shown to the user and no command goes out.
        rig.safety = {Refusal::Mounted, {QStringLiteral("/media/usb")}};
        const PurgeResult r = rig.run(rig.request(PurgeMethod::NvmeFormat));
        QCOMPARE(r.refusal, QStringLiteral("mounted"));
        QVERIFY(r.reason.contains(QStringLiteral("/media/usb")));
        QVERIFY(rig.device.sent.isEmpty());
    }

    void anInterruptedSanitizeIsFoundAndResumed()
    {
        Rig rig(ScriptedDevice::Kind::Nvme);
        rig.device.identify = ScriptedDevice::nvmeController(0, 0, 0x2);
        rig.device.pollsToFinish = 50;
        // The sanitize starts, two looks are answered and the third fails. The device keeps its
        // running state and its old data, and 50 looks would have been needed to finish.
        rig.device.vanishAfterPolls = 2; // the helper's view ends: power, a kill
        const PurgeRequest req = rig.request(PurgeMethod::NvmeSanitizeBlock);
        const PurgeResult cut = rig.run(req);
        QCOMPARE(int(cut.outcome), int(PurgeOutcome::Gone));

        // The device comes back, still sanitizing on its own.
        rig.device.vanishAfterPolls = -1;
        // The count stands at 2, so the limit becomes 12 and ten more looks still report a running
        // erase. Reading the facts and the refused run below use up some of them, so the margin
        // must not be cut too close.
        rig.device.pollsToFinish = rig.device.polls + 10;
        const DeviceFacts f = rig.facts();
        QCOMPARE(int(f.nvme.state()), int(platform::SanitizeState::InProgress));
        const PurgeResult refused = rig.run(req);
        // A plain request is turned away while a sanitize is under way; the caller has to say that
        // it wants to take it up again.
        QCOMPARE(refused.refusal, QStringLiteral("unfinished"));

        PurgeRequest resume = req;
        resume.resume = true;
        // The request is otherwise the same, so the identity still has to match. This run only
        // follows the status to the end and then reads back.
        const PurgeResult done = rig.run(resume);
        QCOMPARE(int(done.outcome), int(PurgeOutcome::Purged));
        QVERIFY(done.resumed);
        QCOMPARE(rig.device.sent.count("nvme-sanitize"), 1); // not started again
    }

    void aVanishingDeviceFails()
    {
        Rig rig(ScriptedDevice::Kind::Ata);
        rig.device.identify = ScriptedDevice::ataIdentify(0x1000 | 0x8000, 0, 0);
        rig.device.pollsToFinish = 10;
        // The same loss as in the NVMe case, but seen through the ATA status command: three looks
        // are answered and the fourth finds no device. The outcome is "gone", which is kept apart
        // from a failure the device itself reports.
        rig.device.vanishAfterPolls = 3;
        const PurgeResult r = rig.run(rig.request(PurgeMethod::AtaSanitizeBlock));
        QCOMPARE(int(r.outcome), int(PurgeOutcome::Gone));
        QVERIFY(!r.reason.isEmpty());
    }

    void anAbortedAtaCommandIsNoSuccess()
    {
        // hdparm exits 0 when the drive aborted; the status register says otherwise.
        Rig rig(ScriptedDevice::Kind::Ata);
        rig.device.identify = ScriptedDevice::ataIdentify(0x1000 | 0x8000, 0, 0);
        // The channel call returns 0 as for a command that worked. The abort is visible only in
        // the error register, 0x04, and that value has to turn up in the detail text.
        rig.device.abortErase = true;
        const PurgeResult r = rig.run(rig.request(PurgeMethod::AtaSanitizeBlock));
        QCOMPARE(int(r.outcome), int(PurgeOutcome::DeviceFailed));
        QVERIFY(r.detail.contains(QStringLiteral("error 0x04")));
    }

    // The helper runs as root for whoever pkexec names: it keeps that
    // user's home disk whatever the request claims, and answers a malformed
    // request with "bad" and nothing done.
    void theHelperTrustsNoWordOfTheRequest()
    {
        Rig rig(ScriptedDevice::Kind::Nvme);
        rig.device.identify = ScriptedDevice::nvmeController(0x2, 0, 0);
        QString homeAsked;
        // Replaces the rig's check by one that notes which home folder it was asked about and then
        // refuses, so the test sees the folder and the device stays untouched.
        rig.env.safety = [&](const DeviceFacts &, const QString &home) {
            homeAsked = home;
            return SafetyCheck{Refusal::HomeDisk, {QStringLiteral("/home")}};
        };
        PurgeRequest req = rig.request(PurgeMethod::NvmeFormat);
        req.home = QStringLiteral("/nowhere");
        QJsonObject o = req.toJson();
        o.insert(QStringLiteral("op"), QStringLiteral("purge"));
        QList<QByteArray> lines;
        const auto collect = [&](const QByteArray &l) { lines << l; };
        // The home folder comes in as an argument of its own, beside the request that claims
        // "/nowhere". The folder noted by the check shows which of the two was used.
        answerHelperRequest(QJsonDocument(o).toJson(QJsonDocument::Compact), QStringLiteral("/home/alice"), rig.env,
                            collect);
        QCOMPARE(homeAsked, QStringLiteral("/home/alice"));
        // The result is read from the last line, so lines sent before it do not matter to this
        // test.
        const QJsonObject last = QJsonDocument::fromJson(lines.last()).object();
        QCOMPARE(last.value("result").toObject().value("refusal").toString(), QStringLiteral("home-disk"));
        QVERIFY(rig.device.sent.isEmpty());

        // One request for each way to be malformed: no JSON at all, an unknown method, a node that
        // is not an absolute path, and an unknown operation. Each must give exactly one line, so
        // the list is emptied before every request.
        for (const QByteArray &bad :
             {QByteArray("not json"), QByteArray(R"({"op":"purge","node":"/dev/x","method":"rm -rf"})"),
              QByteArray(R"({"op":"facts","node":"relative"})"), QByteArray(R"({"op":"shell"})")}) {
            lines.clear();
            answerHelperRequest(bad, QStringLiteral("/home/alice"), rig.env, collect);
            QCOMPARE(lines, QList<QByteArray>{"{\"bad\":1}"});
        }
    }

    // A purge is recorded once, as "Purge：" with its method, before the
    // device is touched (as failed) and completed with how it ended; its
    // report says Purge only when the read-back confirmed it.
    void theWorkflowRecordsPurgeOnlyWhenConfirmed_data()
    {
        QTest::addColumn<bool>("lies");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("level");
        QTest::newRow("confirmed") << false << QStringLiteral("擦除成功") << QStringLiteral("Purge");
        QTest::newRow("device lied") << true << QStringLiteral("擦除失败") << QStringLiteral("none");
    }
    void theWorkflowRecordsPurgeOnlyWhenConfirmed()
    {
        QFETCH(bool, lies);
        QFETCH(QString, result);
        QFETCH(QString, level);
        // The test expects exactly one run in the history, so it has to start from an empty
        // database.
        QVERIFY(TestSupport::freshHistoryDatabase());
        Rig rig(ScriptedDevice::Kind::Nvme);
        rig.device.identify = ScriptedDevice::nvmeController(0x2, 0, 0);
        rig.device.lies = lies;
        PurgeWorkflow::Dependencies deps;
        // The workflow makes its session through this function. The session works inside the test
        // process with the rig's environment, so no helper is started. The rig is declared before
        // the workflow and so outlives it.
        deps.session = [&rig] {
            auto s = std::make_unique<PurgeSession>();
            s->setInProcess(true, rig.env);
            return s;
        };
        PurgeWorkflow workflow(deps);
        // The spy has to be connected before the reading starts. wait() then runs the event loop
        // until the signal comes and gives up after ten seconds.
        QSignalSpy facts(&workflow, &PurgeWorkflow::factsRead);
        QVERIFY(workflow.readFacts(QStringLiteral("/dev/fake0")));
        QVERIFY(facts.wait(10000));
        const PurgeTarget target = PurgeTarget::fromFacts(facts.first().first().toJsonObject());
        QCOMPARE(target.methods, QStringList{QStringLiteral("nvme-format")});
        QSignalSpy done(&workflow, &PurgeWorkflow::finished);
        QVERIFY(workflow.start(target, PurgeMethod::NvmeFormat, false, false));
        QVERIFY(done.wait(10000));

        const HistoryRead read = DoDataBase::returnDoDataBase().readAll();
        QVERIFY(read.result.ok());
        // The entry written before the erase and the one completed after it must be the same run;
        // a second record would make this 2.
        QCOMPARE(read.runs.size(), 1);
        const HistoryRun run = read.runs.first();
        QCOMPARE(run.last().item, QStringLiteral("设备清除:Scripted NVMe Controller SN-SCRIPTED-0001（/dev/fake0）"));
        QCOMPARE(run.last().standard, QStringLiteral("Purge：NVMe Format（安全擦除）"));
        QCOMPARE(run.last().result, result);
        const std::optional<RunReport> report = DoDataBase::returnDoDataBase().readReport(read.runs.firstKey());
        // The report is stored under the run's key and read separately, so a run without one would
        // show here as an empty optional.
        QVERIFY(report);
        QCOMPARE(report->sanitization, level);
        QCOMPARE(report->method, QStringLiteral("nvme-format"));
        QCOMPARE(report->media.first().serial, QStringLiteral("SN-SCRIPTED-0001"));
        QCOMPARE(report->volumeDevice, QStringLiteral("/dev/fake0"));
        // The certificate says which level was reached, in words.
        const CertificateView view = CertificateView::of(Certificate::content(read.runs.firstKey(), run, report));
        // The field is found by its label and not by position, so other fields may be added to the
        // certificate without breaking this test.
        const auto method = std::find_if(view.fields.cbegin(), view.fields.cend(), [](const CertificateView::Field &f) {
            return f.label == QStringLiteral("方法");
        });
        QVERIFY(method != view.fields.cend());
        QVERIFY2(method->value.contains(lies ? QStringLiteral("未达到净化（Purge）")
                                             : QStringLiteral("净化（Purge）：由设备自身")),
                 qPrintable(method->value));
        QCOMPARE(view.state, lies ? Certificate::State::Failed : Certificate::State::Verified);
    }

    void samplesCoverTheWholeDevice_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qint64>>("offsets");
        // The GiB is computed in 64 bits, because twice that value no longer fits in an int.
        const qint64 mib = 1 << 20, gib = qint64(1) << 30;
        // A device smaller than one sample gets a single short one that covers it all.
        QTest::newRow("half a MiB") << mib / 2 << QList<qint64>{0};
        // The last sample is placed so that it ends with the device: 3 MiB less 1 MiB gives an
        // offset of 2 MiB.
        QTest::newRow("three MiB") << 3 * mib << QList<qint64>{0, 2 * mib};
        // One sample starts at every full GiB, and one more covers the last MiB, since the end of
        // a device would otherwise go unread.
        QTest::newRow("two and a half GiB")
            << 2 * gib + gib / 2 << QList<qint64>{0, gib, 2 * gib, 2 * gib + gib / 2 - mib};
        // A sample at 2 GiB would need a full MiB where only half is left, so it is dropped. The
        // closing sample starts half a MiB before that point and covers the rest.
        QTest::newRow("no GiB sample past the end") << 2 * gib + mib / 2 << QList<qint64>{0, gib, 2 * gib - mib / 2};
    }
    void samplesCoverTheWholeDevice()
    {
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, offsets);
        QList<qint64> got;
        qint64 end = 0;
        for (const Sample &s : SampleCheck::positions(uint64_t(size), false)) {
            got << qint64(s.offset);
            end = qint64(s.offset) + s.length;
        }
        QCOMPARE(got, offsets);
        // Only the last sample's end is kept by the loop, so this says that the final sample stops
        // exactly at the device's end, neither short of it nor past it.
        QCOMPARE(end, size);
    }

    void decodesLuksHeaders()
    {
        QByteArray v1(4096, '\0');
        // Six bytes of magic are followed by the version as a big-endian 16-bit number, here 1.
        std::memcpy(v1.data(), "LUKS\xba\xbe\x00\x01", 8);
        qToBigEndian<quint32>(4096, v1.data() + 104); // payload offset in sectors: 2 MiB
        const platform::LuksFacts l1 = platform::decodeLuksHeader(v1);
        QVERIFY(l1.present);
        QCOMPARE(l1.version, 1);
        // The header counts in sectors of 512 bytes and the decoder answers in bytes: 4096 * 512
        // is 2 MiB.
        QCOMPARE(l1.dataOffset, quint64(2 << 20));

        platform::LuksFacts l2;
        // Only the JSON part is decoded in this step, so the size that would come from the binary
        // header is given by hand.
        l2.headerSize = 16384;
        platform::decodeLuks2Json(R"({"keyslots":{"0":{"area":{"offset":"32768","size":"258048"}}},)"
                                  R"("segments":{"0":{"offset":"16777216"}},"config":{"keyslots_size":"16744448"}})",
                                  l2);
        // Version 2 writes its offsets as decimal text and already in bytes, so the segment's
        // 16777216 has to come back unscaled. The figures agree with each other: two headers of
        // 16384 bytes and 16744448 bytes of key slots end exactly there.
        QCOMPARE(l2.dataOffset, quint64(16777216));
        QVERIFY(!platform::decodeLuksHeader(QByteArray(4096, 'x')).present);
    }
};

DRAVONI_TEST_MAIN(PurgeMethodsTest, QCoreApplication)
#include "tst_purgemethods.moc"
