/*
 * Runs command-line tools one at a time per instance and turns the disk utility's printed property
 * lists into dictionaries. run() checks the command and takes the instance's mutex, then
 * runLocked() starts the tool and gathers its output; runDiskUtility() and diskUtilityDictionary()
 * build on run(). Each named accessor owns its own static instance, so runs of different uses may
 * overlap while runs of one use wait for each other.
 */
#include "core/volumes/CommandRunner.h"

#include "core/log/Log.h"
#include "core/settings/Plist.h"
#include "platform/DiskListing.h"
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

std::optional<QVariantMap> CommandRunner::diskUtilityDictionary(const QStringList &arguments)
{
    // The whole listing of our own disk utility is read in this process: the
    // same UDisks2 snapshot and dictionary, without starting the tool. Another
    // disk utility (a test's recorded one) is always run.
    const bool wholeListing =
        arguments == QStringList{QStringLiteral("list"), QStringLiteral("-plist")}
        || arguments == QStringList{QStringLiteral("info"), QStringLiteral("-plist"), QStringLiteral("-all")};
    if (wholeListing && platform::diskUtilityIsOurs()) {
        // This path does not go through run(), so it takes the mutex itself. The block always
        // returns, so runDiskUtility() below is never reached with the lock held.
        std::lock_guard<std::mutex> lock(m_mutex);
        QString why;
        std::optional<QVariantMap> listing = platform::readDiskListing(&why);
        if (!listing)
            Log::write(QStringLiteral("disk listing: %1").arg(why));
        return listing;
    }
    const std::optional<Outcome> o = runDiskUtility(arguments);
    // A cut-off property list is not parsed: it would lack its end.
    if (!o || o->result.outputCutOff)
        return std::nullopt;
    return Plist::dictionaryFromBytes(o->result.standardOutput);
}

CommandRunner &CommandRunner::volumeEnumeration()
{
    static CommandRunner r(kDescriptionTimeoutMs);
    return r;
}

CommandRunner &CommandRunner::wipeDiskDescriptions()
{
    // Same time limit as volumeEnumeration() but a mutex of its own, so a wipe's descriptions do
    // not queue behind a volume list.
    static CommandRunner r(kDescriptionTimeoutMs);
    return r;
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

CommandRunner &CommandRunner::renameBeforeReformat()
{
    static CommandRunner r(-1);
    return r;
}

QList<CommandRunner *> CommandRunner::instances()
{
    // Calling the accessors creates those instances not yet used. The pointers are to static
    // objects; the caller must not delete them.
    return {&volumeEnumeration(),   &wipeDiskDescriptions(), &reformat(),
            &diskToolsMountErase(), &diskToolsRenameEject(), &renameBeforeReformat()};
}

bool CommandRunner::saysMounting(const QByteArray &chunk)
{
    return chunk.contains("Mounting disk");
}
