#pragma once

#include "core/tools/ToolRun.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// A named use of a system tool (the volume lists read the disk service
// itself, platform/Disks.h; the actions run dravoni-diskutil): runs it through ToolRun with the time limit of
// its use and hands back the exit status, standard output and standard error.
// Each instance makes its runs one at a time, so that two runs of one use (two
// erases, two listings) never overlap. Nothing is kept in files: every answer
// is read from what the tool printed.
class CommandRunner
{
public:
    struct Outcome {
        ToolResult result;
    };

    explicit CommandRunner(int timeoutMs);
    CommandRunner(const CommandRunner &) = delete;
    CommandRunner &operator=(const CommandRunner &) = delete;

    // command: the tool followed by its arguments, each passed to the tool as
    // it stands (no shell). Blocks until the tool exits or its time is up.
    // Nothing when no command was given.
    // With onChunk, standard output is also handed over in the chunks it
    // arrives in while the tool runs (the whole-volume wipe waits for the
    // chunk "Mounting disk"); the outcome still holds all of it.
    std::optional<Outcome> run(const QStringList &command, const ToolRun::ChunkHandler &onChunk = {});
    // The disk utility of this platform followed by arguments.
    std::optional<Outcome> runDiskUtility(const QStringList &arguments, const ToolRun::ChunkHandler &onChunk = {});

    // The instances of the program, each bound to its own file.
    static CommandRunner &reformat();             // the whole-volume wipe's reformats
    static CommandRunner &diskToolsMountErase();  // mount, unmount, erase
    static CommandRunner &diskToolsRenameEject(); // rename from the list, eject
    static QList<CommandRunner *> instances();

    // Whether a chunk of the disk utility's output during an erase or a
    // reformat says the new volume is being mounted. The utility writes it as
    // a chunk of its own, but a pipe may join it to what came before or after.
    static bool saysMounting(const QByteArray &chunk);

private:
    Outcome runLocked(const QStringList &command, const ToolRun::ChunkHandler &onChunk);

    const int m_timeoutMs;
    std::mutex m_mutex;
};
