// dravoni-cli device info and purge: what a device can do about its own
// erasure, and the purge through the device's own command (or the
// crypto-erase of a LUKS container) with its read-back, through the same
// workflow as the Wipe Disk screen. purge-helper is the administrator's side
// that pkexec starts.
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"

#include "core/purge/PurgeTexts.h"
#include "core/purge/PurgeWorkflow.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

using namespace purge;

// Exit statuses of the device commands, as every command has them.
enum Exit { Done = 0, DoneWithFailures = 1, Usage = 2, Refused = 3, VerifyFailed = 4, NotFound = 5 };
// finish() hands these numbers to cli::outcomeOfStatus, so they must keep the meaning they have
// there. The assertion compares with literals: a change of the numbers in cli/CliOutput has to be
// carried over here by hand.
static_assert(Refused == 3 && VerifyFailed == 4 && NotFound == 5, "the statuses of cli/CliOutput");

// Keeps a device's model or serial from breaking the line it is printed on. The result is a
// temporary, so its constData() may only be used within the same full expression, as in the printf
// calls below.
QByteArray text(const QString &s)
{
    return oneLine(s).toUtf8();
}

// The result object of a device command: its fields, and how it ended.
int finish(const QJsonObject &fields, int status, bool isRun = false, const QString &key = {},
           const QStringList &caveats = {})
{
    cli::Result r(cli::outcomeOfStatus(status));
    r.fields = fields;
    r.isRun = isRun;
    r.key = key;
    r.caveats = caveats;
    return cli::finish(r);
}

QString sizeText(double bytes)
{
    // A negative size stands for one that is not known and shows as a dash.
    return bytes < 0 ? QStringLiteral("—")
                     : QStringLiteral("%1（%2 字节）").arg(PurgeTexts::sizeText(qint64(bytes))).arg(qint64(bytes));
}

// The facts, with the device's own answers where the rights allow: asked
// through the helper when this is not root (one password).
QJsonObject factsOf(PurgeSession &session, const QString &node, bool publicOnly, QString *note)
{
    // The order of the tests matters: with publicOnly the session is not asked at all, so no
    // password is requested. When the helper gives no facts, the public ones are returned instead
    // and the note is left for the caller to show.
    if (publicOnly || (!session.inProcess() && !session.facts(node, note))) {
        QJsonObject f = factsToJson(platform::readPublicFacts(node));
        return f;
    }
    return *session.facts(node, note);
}

void printFacts(const QJsonObject &f, const QString &note)
{
    // One fact per line, label and value parted by a tab; the note, if there is one, follows as a
    // last row of the same shape.
    for (const auto &[label, value] : PurgeTexts::factLines(f))
        std::printf("%s\t%s\n", text(label).constData(), text(value).constData());
    if (!note.isEmpty())
        std::printf("%s\t%s\n", text(QStringLiteral("原因")).constData(), text(note).constData());
}

int runDevice(const QStringList &args)
{
    // value(0) gives an empty string for an empty list, so a bare "device" gets the usage text
    // instead of an out-of-range access.
    if (args.value(0) != QLatin1String("info") || args.size() < 2) {
        std::fprintf(stderr, "usage: dravoni-cli device info DEVICE [--json] [--public]\n");
        return Usage;
    }
    QString node;
    const bool json = cli::json();
    bool publicOnly = false;
    // Starts after "info". Only one device is taken: in "info /dev/sda /dev/sdb" the second word
    // finds node already set and ends as a usage error.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--public"))
            publicOnly = true;
        else if (node.isEmpty() && !args[i].startsWith(QLatin1String("--")))
            node = args[i];
        else {
            std::fprintf(stderr, "dravoni-cli device info: unexpected '%s'\n", text(args[i]).constData());
            return Usage;
        }
    }
    PurgeSession session;
    QString note;
    const QJsonObject f = factsOf(session, node, publicOnly, &note);
    // A missing "exists" reads as false too, so facts without it count as a device not found.
    if (!f.value(QLatin1String("exists")).toBool()) {
        cli::fail(QStringLiteral("找不到设备 %1").arg(oneLine(node)), QStringLiteral("not-found"));
        return finish({{QStringLiteral("device"),
                        QJsonObject{{QStringLiteral("node"), node}, {QStringLiteral("exists"), false}}}},
                      NotFound);
    }
    // The plain table returns its status directly; only the JSON form and the not-found case go
    // through finish().
    if (!json) {
        printFacts(f, note);
        return Done;
    }
    QJsonObject o{{QStringLiteral("device"), f}};
    if (!note.isEmpty())
        o.insert(QStringLiteral("privilegeNote"), note);
    return finish(o, Done);
}

// VerifyFailed, Refused and NotFound as returned here are the unscoped Exit values, not the
// PurgeOutcome enumerators. A refusal is split by its key: "not-found" exits with 5, any other
// with 3. The outcomes that only break share status 1 after the switch.
int exitFor(const PurgeResult &r)
{
    switch (r.outcome) {
    case PurgeOutcome::Purged: return Done;
    case PurgeOutcome::VerifyFailed: return VerifyFailed;
    case PurgeOutcome::Refused: return r.refusal == QLatin1String("not-found") ? NotFound : Refused;
    case PurgeOutcome::Cancelled:
    case PurgeOutcome::DeviceFailed:
    case PurgeOutcome::Gone: break;
    }
    return DoneWithFailures;
}

// For people reading the terminal; stageKey() gives the word for the same stage to scripts, so a
// new stage needs an entry in both.
QString stageText(PurgeStage s)
{
    switch (s) {
    case PurgeStage::Checking: return QStringLiteral("检查设备");
    case PurgeStage::SamplingBefore: return QStringLiteral("读取样本");
    case PurgeStage::Running: return QStringLiteral("设备正在清除");
    case PurgeStage::Verifying: return QStringLiteral("校验");
    }
    return {};
}

QString stageKey(PurgeStage s)
{
    switch (s) {
    case PurgeStage::Checking: return QStringLiteral("checking");
    case PurgeStage::SamplingBefore: return QStringLiteral("sampling-before");
    case PurgeStage::Running: return QStringLiteral("running");
    case PurgeStage::Verifying: return QStringLiteral("verifying");
    }
    return {};
}

// Reads the facts, goes through the refusals from the cheapest to the last one before the erase,
// then starts the workflow and waits for its report. Each refusal returns before start(), so a
// refused run has erased nothing.
int runPurge(const QStringList &args)
{
    QString node, method;
    const bool yes = cli::options().yes, json = cli::json();
    bool whole = false, resume = false;
    // An option that lacks its value fails its own test and, as it starts with "--", falls through
    // to the usage error: "purge /dev/sdb --method" stops here.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--method") && i + 1 < args.size())
            method = args[++i];
        else if (a == QLatin1String("--whole-read-back"))
            whole = true;
        else if (a == QLatin1String("--resume"))
            resume = true;
        else if (a == QLatin1String("--resources") && i + 1 < args.size())
            platform::setResourcesDir(args[++i]); // where the history is recorded
        else if (node.isEmpty() && !a.startsWith(QLatin1String("--")))
            node = a;
        else {
            std::fprintf(stderr, "dravoni-cli purge: unexpected '%s'\n", text(a).constData());
            return Usage;
        }
    }
    const std::optional<PurgeMethod> m = methodFromKey(method);
    if (node.isEmpty() || !m) {
        std::fprintf(stderr, "usage: dravoni-cli purge DEVICE --method METHOD --yes [--whole-read-back] [--resume] "
                             "[--json]\n  METHOD: ");
        for (PurgeMethod each : allMethods())
            std::fprintf(stderr, "%s ", methodKey(each).toUtf8().constData());
        std::fprintf(stderr, "\n");
        return Usage;
    }
    // The loop is the context object of the connections below. Being declared after the workflow,
    // it is destroyed first, which disconnects the lambdas and the locals they capture before the
    // workflow goes.
    PurgeWorkflow workflow;
    QEventLoop loop;
    QJsonObject facts;
    QString note;
    QObject::connect(&workflow, &PurgeWorkflow::factsRead, &loop, [&](const QJsonObject &f, const QString &why) {
        facts = f;
        note = why;
        loop.quit();
    });
    // The handler has to be connected before this call, and its signal has to arrive once exec()
    // is running: quitting a loop that has not started does nothing, and exec() would then go on
    // waiting.
    workflow.readFacts(node);
    loop.exec();
    const PurgeTarget target = PurgeTarget::fromFacts(facts);
    // The common end of every refusal: the reason goes to cli::fail, and the result has the same
    // shape as that of a real run. The key serves both as the error's code and as the "refusal"
    // field.
    const auto refuse = [&](const QString &why, int code, const QString &key) {
        cli::fail(oneLine(why), key);
        return finish({{QStringLiteral("device"), QJsonObject{{QStringLiteral("node"), node}}},
                       {QStringLiteral("method"), method},
                       {QStringLiteral("result"), QJsonObject{{QStringLiteral("outcome"), QStringLiteral("refused")},
                                                              {QStringLiteral("refusal"), key},
                                                              {QStringLiteral("reason"), why}}}},
                      code, true);
    };
    // Tested before "exists", because an empty object lacks that field as well and would be
    // reported as a device not found instead of one that could not be read.
    if (facts.isEmpty())
        return refuse(note.isEmpty() ? QStringLiteral("无法读取该设备。") : note, Refused, QStringLiteral("no-rights"));
    if (!facts.value(QLatin1String("exists")).toBool())
        return refuse(QStringLiteral("找不到设备 %1。").arg(node), NotFound, QStringLiteral("not-found"));
    // What the confirmation in the window names: the device by its model,
    // serial and size, and that everything on it goes.
    if (!json || !yes) {
        // Also shown under --json as long as --yes is missing. Both format strings take the same
        // six arguments in the same order, so they must be changed together.
        std::fprintf(cli::out(),
                     *m == PurgeMethod::CryptoErase
                         ? "将销毁 LUKS 容器 %s 的全部密钥：%s，序列号 %s，容量 %s\n方法：%s（%s）\n"
                         : "将清除整个设备 %s：%s，序列号 %s，容量 %s\n方法：%s（%s）\n",
                     text(target.node).constData(),
                     text(target.model.isEmpty() ? QStringLiteral("—") : target.model).constData(),
                     text(target.serial.isEmpty() ? QStringLiteral("—") : target.serial).constData(),
                     text(sizeText(double(target.size))).constData(), text(methodTitle(*m)).constData(),
                     text(method).constData());
    }
    // In use (mounted, swap, the system's disk) before anything else: what
    // the device could do does not matter then.
    const SafetyCheck safety = checkDeviceNow(platform::readPublicFacts(target.node),
                                              QString::fromLocal8Bit(qgetenv("HOME")));
    // Judged from public facts read again just now, not from those gathered above, so a mount made
    // in between still counts.
    if (!safety.allowed())
        return refuse(refusalText(safety), Refused, refusalKey(safety.refusal));
    // The method has to be among those the device offers, with one exception: --resume on a device
    // that reports a sanitize state may go on without it.
    if (!target.methods.contains(method) && !(resume && !target.sanitizeState.isEmpty())) {
        QString why = QStringLiteral("该设备没有报告支持“%1”。").arg(methodTitle(*m));
        // The device's own reason for not offering this method, where the facts have one, replaces
        // the general sentence.
        for (const auto &n : facts.value(QLatin1String("notOffered")).toArray())
            if (n.toObject().value(QLatin1String("method")).toString() == method)
                why = n.toObject().value(QLatin1String("why")).toString();
        const QStringList offered = target.methods;
        return refuse(why
                          + (offered.isEmpty() ? QStringLiteral("它没有报告任何清除方法。")
                                               : QStringLiteral("可用：%1").arg(offered.join(QStringLiteral(", ")))),
                      Refused, QStringLiteral("method"));
    }
    // Placed after the safety and method checks but before the --yes check, so a dry run reports
    // those refusals and needs no confirmation. It does not test the history.
    if (cli::options().dryRun)
        return finish({{QStringLiteral("device"), facts}, {QStringLiteral("method"), method}}, Done, true);
    if (!yes)
        return refuse(QStringLiteral("设备上的所有数据都将无法恢复。确认后请加上 --yes 再运行。"), Refused,
                      QStringLiteral("confirmation-missing"));
    // Asked while the device is still untouched, so a history that is not ready stops the run
    // before anything is erased.
    if (!cli::historyReady())
        return refuse(cli::lastReason(), Refused, QStringLiteral("history-db"));
    PurgeReport report;
    // One line per stage and per tenth of it: a long sanitize says where it is without flooding a log.
    std::pair<PurgeStage, int> shown{PurgeStage::Checking, -2};
    cli::ProgressLines progressLines;
    QObject::connect(&workflow, &PurgeWorkflow::progress, &loop, [&](const PurgeProgress &p) {
        QJsonObject fields{{QStringLiteral("stage"), stageKey(p.stage)}};
        if (p.fraction >= 0)
            fields.insert(QStringLiteral("fraction"), p.fraction);
        // Sent for each progress signal; the limit of one line per tenth below applies only to the
        // text for people.
        progressLines.report(fields);
        // A fraction of 0.25 gives 2 and prints 25%, 0.29 gives 2 again and is skipped, 0.31 gives
        // 3 and prints 31%. An unknown fraction gives -1. As shown starts at -2, which no report
        // yields, the first one is always printed.
        const int tenth = p.fraction < 0 ? -1 : int(p.fraction * 10);
        if (json || (shown.first == p.stage && shown.second == tenth))
            return;
        shown = {p.stage, tenth};
        if (p.fraction >= 0)
            std::printf("%s\t%3d%%\n", text(stageText(p.stage)).constData(), int(p.fraction * 100));
        else
            std::printf("%s\n", text(stageText(p.stage)).constData());
        // Output sent to a file or pipe is fully buffered, so without this the lines would show up
        // late.
        std::fflush(stdout);
    });
    QObject::connect(&workflow, &PurgeWorkflow::finished, &loop, [&](const PurgeReport &r) {
        report = r;
        loop.quit();
    });
    // When start() fails the function has to return here, because the loop below ends only with
    // the finished signal.
    if (!workflow.start(target, *m, whole, resume))
        return refuse(QStringLiteral("无法开始清除。"), Refused, QStringLiteral("busy"));
    loop.exec();
    const PurgeResult &r = report.result;
    QStringList caveats;
    // Crypto-erase destroys the keys and leaves the encrypted data in place, so any other copy of
    // the key still opens it. The caveats are given only after a success, since only then might
    // the data be taken for gone.
    if (r.outcome == PurgeOutcome::Purged && *m == PurgeMethod::CryptoErase) {
        caveats << QStringLiteral("事先备份的 LUKS 头（cryptsetup luksHeaderBackup）或另存的卷密钥仍可解密数据；"
                                  "请一并销毁它们。");
        const QString media = facts.value(QLatin1String("media")).toString();
        // A device that reports discard gets the flash warning as well, whatever its media type
        // says.
        if (media == QLatin1String("nvme") || media == QLatin1String("sata-ssd") || media == QLatin1String("usb-flash")
            || facts.value(QLatin1String("discard")).toBool())
            caveats << QStringLiteral("这是闪存设备，被覆盖的密钥槽可能仍有旧副本留在设备的备用区域；"
                                      "若设备支持，请再用设备自带的清除功能擦除整个设备。");
    }
    const QJsonObject device{{QStringLiteral("node"), target.node},
                             {QStringLiteral("model"), target.model},
                             {QStringLiteral("serial"), target.serial},
                             {QStringLiteral("size"), double(target.size)}};
    if (json) {
        // The outcome word is taken from toJson(), so it matches the one in the "result" object
        // below. The same three fields are repeated in the final result's items.
        const QJsonObject item{{QStringLiteral("path"), target.node},
                               {QStringLiteral("outcome"), r.toJson().value(QLatin1String("outcome"))},
                               {QStringLiteral("erased"), r.outcome == PurgeOutcome::Purged}};
        cli::event("item", item);
    } else {
        // A success shows just the first line of its text; any other outcome shows the reason
        // instead.
        std::printf("%s：%s\n", text(PurgeTexts::outcomeTitle(r.outcome)).constData(),
                    text(r.outcome == PurgeOutcome::Purged
                             ? PurgeTexts::outcomeText(r, *m).section(QLatin1Char('\n'), 0, 0)
                             : r.reason)
                        .constData());
        for (const QString &c : caveats)
            std::printf("注意：%s\n", text(c).constData());
    }
    if (r.outcome != PurgeOutcome::Purged)
        cli::fail(oneLine(r.reason));
    // A purge that could not be recorded keeps the exit status of the purge itself: the message
    // here and "recorded": false in the result tell of it.
    if (!report.history.ok())
        cli::fail(QStringLiteral("未能记录到历史：") + oneLine(report.history.reason));
    cli::Result result(cli::outcomeOfStatus(exitFor(r)));
    result.isRun = true;
    result.key = report.timeKey;
    result.caveats = caveats;
    result.items.append(QJsonObject{{QStringLiteral("path"), target.node},
                                    {QStringLiteral("outcome"), r.toJson().value(QLatin1String("outcome"))},
                                    {QStringLiteral("erased"), r.outcome == PurgeOutcome::Purged}});
    result.fields = {{QStringLiteral("device"), device},
                     {QStringLiteral("method"), method},
                     {QStringLiteral("result"), r.toJson()},
                     {QStringLiteral("recorded"), report.history.ok()}};
    return cli::finish(result);
}

// The administrator's side: pkexec runs it as root for the user in
// PKEXEC_UID, whose home disk it keeps whatever a request says. One request
// at a time, each answered in full before the next is read.
int runHelper(const QStringList &args)
{
    // Takes no arguments: whatever the helper is to do comes in the requests on standard input.
    if (!args.isEmpty())
        return Usage;
    QString home;
    // getpwuid returns storage that a later call may overwrite, so the path is copied at once.
    // Without an entry for the user, home stays empty.
    if (const passwd *pw = ::getpwuid(uid_t(helperCaller())))
        home = QString::fromLocal8Bit(pw->pw_dir);
    const PurgeEnvironment env = PurgeEnvironment::system();
    // The home and the environment are settled once, before the first request, and are the same
    // for all of them; a request cannot replace either.
    serveHelperRequests(helperReadyLine(), QByteArrayLiteral("{\"bad\":1}"),
                        [&](const QByteArray &request) { answerHelperRequest(request, home, env, writeAnswerLine); });
    // The status says nothing about single requests; how each one went is in its answer.
    return Done;
}

// Registration happens while the program's statics are initialized; the constant exists only so
// that the call runs. The nullptr stands where a command can give a test for needing QtGui.
const bool deviceRegistered = registerCliCommand(
    {"device",
     "  device info DEVICE [--json] [--public]\n"
     "               what the device can do about its own erasure: media type, NVMe OACS/FNA/SANICAP and sanitize\n"
     "               status, ATA security and sanitize words, SCSI operation codes, discard, zeroing, LUKS, and the\n"
     "               purge methods it offers (asks for administrator rights unless --public)",
     runDevice, nullptr, cli::Json});
// The flags name the shared options this command takes; runPurge reads them through cli::options()
// and cli::json() and parses only its own.
const bool purgeRegistered = registerCliCommand(
    {"purge",
     "  purge DEVICE --method METHOD --yes [--whole-read-back] [--resume] [--resources DIR] [RUN OPTIONS]\n"
     "               erase the whole device with its own command (nvme-sanitize-block|crypto|overwrite, nvme-format,\n"
     "               nvme-format-crypto, ata-sanitize-block|crypto, ata-secure-erase[-enhanced], scsi-sanitize) or\n"
     "               crypto-erase a LUKS container, then read samples back; exit 0 done, 1 failed, 2 usage,\n"
     "               3 refused, 4 verification failed, 5 not found",
     runPurge, nullptr, cli::Json | cli::Yes | cli::DryRun | cli::Report | cli::HistoryDb});
const bool purgeHelperRegistered = registerCliCommand(
    {"purge-helper",
     "  purge-helper\n"
     "               the purge's administrator step, started through pkexec (requests on standard input)",
     runHelper});

} // namespace
