// dravoni-cli disk: the Disk tools' operations on one volume, over the same
// workflow as the screen, printing what the disk utility printed.
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"

#include "core/disktools/DiskToolsRules.h"
#include "core/disktools/DiskToolsWorkflow.h"
#include "core/volumes/VolumeObj.h"
#include "platform/DeviceLookup.h"
#include "platform/Disks.h"
#include "platform/Paths.h"

#include <QEventLoop>
#include <QHash>
#include <QJsonObject>

#include <cstdio>

namespace {

// Writes whole lines of text: a newline is added when the text lacks one, so "done" and "done\n"
// print alike and an empty text prints a blank line. The flush keeps the order right between
// standard output and standard error when both go to one terminal or file.
void say(FILE *to, const QString &text)
{
    // Passed as an argument and not as the format, since a volume name or tool output may contain
    // a percent sign.
    std::fprintf(to, "%s", text.toUtf8().constData());
    if (!text.endsWith(QLatin1Char('\n')))
        std::fprintf(to, "\n");
    std::fflush(to);
}

// Lets a caller give the reason and leave in one statement. The text also becomes the reason in
// the result object, so a return through here needs no cli::finish.
int fail(const QString &text, int status = 1, const QString &refusal = {})
{
    cli::fail(text, refusal);
    return status;
}

// The volume a word names: a device node, kernel name, mount point, UUID or
// name, looked up in one snapshot of the disk service exactly as
// dravoni-diskutil looks it up. A word that names two volumes names none.
std::optional<VolumeObj> volumeNamed(const QString &word, QString *why)
{
    QString reason;
    const std::optional<platform::DiskSnapshot> snapshot = platform::disks().snapshot(&reason);
    // Without a snapshot the lookup is skipped and reason still tells why the snapshot failed;
    // otherwise the lookup fills it. Either way it is appended to the message below, where runDisk
    // searches it.
    const platform::BlockDevice *b = snapshot ? platform::findDevice(*snapshot, word, &reason) : nullptr;
    if (!b) {
        *why = QStringLiteral("no volume '%1' (give a device node, a mount point or the volume's name)").arg(word);
        if (!reason.isEmpty())
            *why += QStringLiteral(": ") + reason;
        return std::nullopt;
    }
    // b points into the snapshot, so the volume is built here, before the snapshot goes out of
    // scope.
    return VolumeObj::fromDevice(*snapshot, *b, VolumeObj::Listing::DiskTools);
}

int runDisk(const QStringList &argsIn)
{
    QStringList args;
    for (int i = 0; i < argsIn.size(); ++i) {
        // Taken out wherever it stands among the words, so the positions counted below are not
        // shifted. As the last word, with no path after it, it stays in args and is counted like
        // any other.
        if (argsIn[i] == QLatin1String("--disk-utility") && i + 1 < argsIn.size())
            platform::setDiskUtilityPath(argsIn[++i]);
        else
            args << argsIn[i];
    }
    if (args.size() < 2)
        return fail(QStringLiteral("usage: disk ACTION VOLUME [ARGS] (see --help)"), 2);
    const QString action = args[0];
    const QString word = args[1];
    const QStringList rest = args.mid(2);
    // Words expected after the volume: "format sdb1 ext4 Data" leaves two in rest, which matches.
    // This table is also the list of known actions, so a new one needs an entry here and a branch
    // below.
    static const QHash<QString, int> argCount{{QStringLiteral("mount"), 0},  {QStringLiteral("unmount"), 0},
                                              {QStringLiteral("eject"), 0},  {QStringLiteral("rename"), 1},
                                              {QStringLiteral("format"), 2}, {QStringLiteral("verify"), 0},
                                              {QStringLiteral("repair"), 0}};
    if (!argCount.contains(action))
        return fail(QStringLiteral("unknown action '%1'").arg(action), 2);
    if (rest.size() != argCount.value(action))
        return fail(QStringLiteral("%1 takes %2 argument(s) after the volume").arg(action).arg(argCount.value(action)),
                    2);

    QString why;
    // The exit status hangs on the wording of the lookup's reason: "more than one" gives 2,
    // anything else 5. Changing that phrase changes the status.
    const std::optional<VolumeObj> v = volumeNamed(word, &why);
    // A name two volumes share names none of them: the user must say which.
    if (!v)
        return fail(why, why.contains(QLatin1String("more than one")) ? cli::exitStatus(cli::Outcome::Usage)
                                                                      : cli::exitStatus(cli::Outcome::NotFound));
    // Formatting destroys every file on the volume: a script says so.
    if (action == QLatin1String("format") && !cli::options().yes)
        return fail(QStringLiteral("formatting '%1' destroys every file on it; add --yes to go ahead").arg(word),
                    cli::exitStatus(cli::Outcome::Refused), QStringLiteral("confirmation-missing"));
    cli::Result result;
    result.fields.insert(QStringLiteral("action"), action);
    // Read before the action runs, so after a rename the result still carries the old name.
    result.fields.insert(QStringLiteral("volume"), QJsonObject{{QStringLiteral("name"), v->volumeName},
                                                               {QStringLiteral("device"), v->deviceNode()},
                                                               {QStringLiteral("mountPoint"), v->volumeMountPoint}});
    // Declared before the workflow because the handler below holds a reference to it: it is
    // destroyed after the workflow that calls the handler.
    QString firstAidText;

    DiskToolsWorkflow workflow;
    QEventLoop loop;
    int status = 1;
    QObject::connect(&workflow, &DiskToolsWorkflow::firstAidOutput, &workflow,
                     [&firstAidText](const QString &chunk, int) {
                         const QString text = disktools::firstAidText(chunk);
                         firstAidText += text;
                         std::fprintf(cli::out(), "%s", text.toUtf8().constData());
                         std::fflush(cli::out());
                     });
    QObject::connect(&workflow, &DiskToolsWorkflow::operationFinished, &loop, [&](const DiskToolReport &r) {
        const bool firstAid = r.operation == DiskOperation::Verify || r.operation == DiskOperation::Repair;
        // First aid text was already printed chunk by chunk as it arrived; printing it here would
        // repeat it.
        if (!firstAid && !r.output.isEmpty())
            say(cli::out(), r.output);
        if (!r.error.isEmpty())
            say(stderr, r.error);
        // The first line alone: "A\nB" gives "A".
        const QString summary = DiskToolsWorkflow::reportText(r).section(QLatin1Char('\n'), 0, 0);
        if (r.succeeded)
            say(cli::out(), summary);
        else
            cli::fail(summary);
        result.fields.insert(QStringLiteral("output"), firstAid ? firstAidText : r.output);
        result.fields.insert(QStringLiteral("summary"), summary);
        status = r.succeeded ? 0 : 1;
        loop.quit();
    });

    bool started = false;
    if (action == QLatin1String("mount")) {
        started = workflow.mount(*v);
    } else if (action == QLatin1String("unmount")) {
        started = workflow.unmount(*v);
    } else if (action == QLatin1String("eject")) {
        started = workflow.eject(*v);
    } else if (action == QLatin1String("rename")) {
        const std::optional<QString> name = disktools::renameTarget(rest[0], v->fileSystem);
        if (!name)
            return fail(QStringLiteral("the new name is empty"), 2);
        started = workflow.rename(*v, *name);
    } else if (action == QLatin1String("format")) {
        // Comes after the --yes check and does not look at it, so confirmation cannot override
        // this refusal. A volume counts as the startup volume also when "/" is just one of its
        // other mount points.
        if (v->isSystemVolume || v->otherMountPoints.contains(QStringLiteral("/")))
            return fail(QStringLiteral("'%1' is the startup volume and cannot be formatted").arg(v->volumeName),
                        cli::exitStatus(cli::Outcome::Refused), QStringLiteral("system-volume"));
        const QString type = rest[0];
        // A volume whose type is fixed can still be formatted as what it is, in any letter case:
        // "NTFS" accepts "ntfs" and refuses "ext4" with status 3.
        if (!disktools::canChangeType(v->fileSystem) && type.compare(v->fileSystem, Qt::CaseInsensitive) != 0)
            return fail(
                QStringLiteral("'%1' is %2 and keeps its type: give %2 as the type").arg(v->volumeName, v->fileSystem),
                cli::exitStatus(cli::Outcome::Refused), QStringLiteral("type"));
        // The command line gives type then name, while the workflow takes name then type.
        started = workflow.format(*v, disktools::formatName(rest[1], type), type);
    } else {
        // The table above let seven actions through and five have been handled, so this is verify
        // or repair.
        started = workflow.firstAid(*v, action == QLatin1String("repair"));
    }
    // Must precede loop.exec(): the loop is left through the operationFinished handler, and
    // without a started operation nothing would end the wait.
    if (!started)
        return fail(QStringLiteral("'%1' gives the disk utility nothing to act on").arg(word),
                    cli::exitStatus(cli::Outcome::Refused));
    loop.exec();
    // Status 0 becomes Done and 1 becomes Failures, so an operation that ran and failed differs
    // from one refused beforehand, which returned 3 above.
    result.outcome = cli::outcomeOfStatus(status);
    return cli::finish(result);
}

const bool registered = registerCliCommand(
    {"disk",
     "  disk ACTION VOLUME [ARGS] [--disk-utility PATH] [--json] [--yes]\n"
     "               ACTION: mount, unmount, eject, rename NAME, format TYPE NAME (with --yes), verify, repair;\n"
     "               VOLUME: a device node, mount point or volume name",
     runDisk, nullptr, cli::Json | cli::Yes});

} // namespace
