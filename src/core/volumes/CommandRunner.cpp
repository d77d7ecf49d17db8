#include "core/volumes/CommandRunner.h"

#include "core/log/Log.h"
#include "platform/Paths.h"

CommandRunner::CommandRunner(int timeoutMs) : m_timeoutMs(timeoutMs) {}

std::optional<CommandRunner::Outcome> CommandRunner::run(const QStringList &command,
                                                         const ToolRun::ChunkHandler &onChunk)
{
    if (command.isEmpty() || command.first().isEmpty())
        return std::nullopt;
    // Held for the tool's whole run. std::mutex is not recursive, so a chunk handler must not call
    // run() on the same instance.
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
            // A chunk that would take the copy past the limit is left out whole, not trimmed, and
            // cutOff marks the copy as incomplete. The handler still gets that chunk.
            if (streamed.size() + chunk.size() <= ToolRun::kDefaultOutputLimit)
                streamed += chunk;
            else
                cutOff = true;
            onChunk(chunk);
        });
    }
    o.result = tool.run();
    if (onChunk) {
        // When streaming, the copy gathered above replaces the tool's own standard output; either
        // of the two flags is enough to mark it as cut off.
        o.result.standardOutput = streamed;
        o.result.outputCutOff = o.result.outputCutOff || cutOff;
    }
    // A timed-out run is logged but still returned as an outcome, so callers have to look at
    // result.timedOut themselves.
    if (o.result.timedOut)
        Log::write(QStringLiteral("%1 stopped after %2 ms").arg(command.first()).arg(m_timeoutMs));
    return o;
}

std::optional<CommandRunner::Outcome> CommandRunner::runDiskUtility(const QStringList &arguments,
                                                                    const ToolRun::ChunkHandler &onChunk)
{
    return run(QStringList{platform::diskUtilityPath()} + arguments, onChunk);
}

CommandRunner &CommandRunner::reformat()
{
    static CommandRunner r(-1);
    return r;
}

CommandRunner &CommandRunner::diskToolsMountErase()
{
    static CommandRunner r(-1);
    return r;
}

CommandRunner &CommandRunner::diskToolsRenameEject()
{
    static CommandRunner r(-1);
    return r;
}

QList<CommandRunner *> CommandRunner::instances()
{
    return {&reformat(), &diskToolsMountErase(), &diskToolsRenameEject()};
}

bool CommandRunner::saysMounting(const QByteArray &chunk)
{
    return chunk.contains("Mounting disk");
}
