#pragma once

#include "core/tools/ToolRun.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <mutex>
#include <optional>

// A named use of a system tool: runs it through ToolRun, keeps its exit
// status and standard error, and leaves its standard output in a file of its
// own in the user's private folder (the answer files the volume layer has
// always written, for whoever looks after a run). Each instance owns one file
// name that no other instance shares, and makes its runs one at a time, so the
// file always holds the answer of the instance's last run.
class CommandRunner
{
public:
    struct Outcome {
        ToolResult result;
        QString outputPath; // empty when the answer could not be kept in a file
    };

    CommandRunner(const QString &outputFileName, int timeoutMs);
    CommandRunner(const CommandRunner &) = delete;
    CommandRunner &operator=(const CommandRunner &) = delete;

    // command: the tool followed by its arguments, each passed to the tool as
    // it stands (no shell). Blocks until the tool exits or its time is up.
    // Nothing when no command was given.
    // With onChunk, standard output is also handed over in the chunks it
    // arrives in while the tool runs (the whole-volume wipe waits for the
    // chunk "Mounting disk"); the outcome and the file still hold all of it.
    std::optional<Outcome> run(const QStringList &command, const ToolRun::ChunkHandler &onChunk = {});
    // The disk utility of this platform followed by arguments.
    std::optional<Outcome> runDiskUtility(const QStringList &arguments, const ToolRun::ChunkHandler &onChunk = {});
    // Runs the disk utility and reads what it printed as a dictionary;
    // nothing when it printed no property list (or a bad one).
    std::optional<QVariantMap> diskUtilityDictionary(const QStringList &arguments);

    QString outputFileName() const { return m_fileName; }
    // Where the answer goes; empty when the user has no private folder.
    QString outputPath() const;

    // The instances of the program, each bound to its own file.
    static CommandRunner &volumeEnumeration();    // ZorbTray.plist: listing and descriptions for Disk tools
    static CommandRunner &wipeDiskDescriptions(); // DravoniTemp.plist: descriptions for the wipes
    static CommandRunner &ntfsReformat();         // eraserVolumeTemp.plist: FAT32 erase of an NTFS volume
    static CommandRunner &diskToolsMountErase();  // DravoniDiskToolsTemp.plist: mount, unmount, erase
    static CommandRunner &diskToolsRenameEject(); // DravoniRepairTemp.plist: rename from the list, eject
    static CommandRunner &renameBeforeReformat(); // DravoniChangeNameTemp.plist: rename before an APFS reformat
    static QList<CommandRunner *> instances();

    // Whether a chunk of the disk utility's output during an erase or a
    // reformat says the new volume is being mounted. The utility writes it as
    // a chunk of its own, but a pipe may join it to what came before or after.
    static bool saysMounting(const QByteArray &chunk);

    // Descriptions and listings answer in seconds; a hung disk utility must
    // not hold a volume list for ever. Actions (erase, rename) are not cut off.
    static constexpr int kDescriptionTimeoutMs = 120000;

private:
    Outcome runLocked(const QStringList &command, const ToolRun::ChunkHandler &onChunk);

    const QString m_fileName;
    const int m_timeoutMs;
    std::mutex m_mutex;
};
