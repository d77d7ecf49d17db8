#include "core/volumes/CommandRunner.h"

#include "core/log/Log.h"
#include "core/settings/Plist.h"
#include "platform/Paths.h"
#include "platform/PrivateDir.h"

#include <QDir>

CommandRunner::CommandRunner(const QString &outputFileName, int timeoutMs)
    : m_fileName(outputFileName)
    , m_timeoutMs(timeoutMs)
{
}

QString CommandRunner::outputPath() const
{
    const QString dir = platform::privateRuntimeDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(m_fileName);
}

std::optional<CommandRunner::Outcome> CommandRunner::run(const QStringList &command,
                                                         const ToolRun::ChunkHandler &onChunk)
{
    if (command.isEmpty() || command.first().isEmpty())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_mutex);
    return runLocked(command, onChunk);
}

CommandRunner::Outcome CommandRunner::runLocked(const QStringList &command, const ToolRun::ChunkHandler &onChunk)
{
    Outcome o;
    ToolRun tool(command.first(), command.mid(1));
    tool.setTimeout(m_timeoutMs);
    QByteArray streamed;
    bool cutOff = false;
    if (onChunk) {
        tool.streamOutput([&](const QByteArray &chunk) {
            if (streamed.size() + chunk.size() <= ToolRun::kDefaultOutputLimit)
                streamed += chunk;
            else
                cutOff = true;
            onChunk(chunk);
        });
    }
    o.result = tool.run();
    if (onChunk) {
        o.result.standardOutput = streamed;
        o.result.outputCutOff = o.result.outputCutOff || cutOff;
    }
    // The file holds exactly this run's standard output, empty when the tool
    // never started or printed nothing, so a stale answer never stands in.
    QString why;
    o.outputPath = platform::writePrivateFile(m_fileName, o.result.standardOutput, &why);
    if (o.outputPath.isEmpty())
        Log::write(QStringLiteral("command output %1 not kept: %2").arg(m_fileName, why));
    if (o.result.timedOut)
        Log::write(QStringLiteral("%1 stopped after %2 ms").arg(command.first()).arg(m_timeoutMs));
    return o;
}

std::optional<CommandRunner::Outcome> CommandRunner::runDiskUtility(const QStringList &arguments,
                                                                    const ToolRun::ChunkHandler &onChunk)
{
    return run(QStringList{platform::diskUtilityPath()} + arguments, onChunk);
}

std::optional<QVariantMap> CommandRunner::diskUtilityDictionary(const QStringList &arguments)
{
    const std::optional<Outcome> o = runDiskUtility(arguments);
    // The answer is read from what the tool printed, not back from the file,
    // so nothing that touches the file between write and read can change it.
    if (!o || o->result.outputCutOff)
        return std::nullopt;
    return Plist::dictionaryFromBytes(o->result.standardOutput);
}

CommandRunner &CommandRunner::volumeEnumeration()
{
    static CommandRunner r(QStringLiteral("ZorbTray.plist"), kDescriptionTimeoutMs);
    return r;
}

CommandRunner &CommandRunner::wipeDiskDescriptions()
{
    static CommandRunner r(QStringLiteral("DravoniTemp.plist"), kDescriptionTimeoutMs);
    return r;
}

CommandRunner &CommandRunner::ntfsReformat()
{
    static CommandRunner r(QStringLiteral("eraserVolumeTemp.plist"), -1);
    return r;
}

CommandRunner &CommandRunner::diskToolsMountErase()
{
    static CommandRunner r(QStringLiteral("DravoniDiskToolsTemp.plist"), -1);
    return r;
}

CommandRunner &CommandRunner::diskToolsRenameEject()
{
    static CommandRunner r(QStringLiteral("DravoniRepairTemp.plist"), -1);
    return r;
}

CommandRunner &CommandRunner::renameBeforeReformat()
{
    static CommandRunner r(QStringLiteral("DravoniChangeNameTemp.plist"), -1);
    return r;
}

QList<CommandRunner *> CommandRunner::instances()
{
    return {&volumeEnumeration(), &wipeDiskDescriptions(), &ntfsReformat(),
            &diskToolsMountErase(), &diskToolsRenameEject(), &renameBeforeReformat()};
}

bool CommandRunner::saysMounting(const QByteArray &chunk)
{
    return chunk.contains("Mounting disk");
}
