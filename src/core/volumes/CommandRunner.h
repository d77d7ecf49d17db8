#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <mutex>
#include <optional>

// Runs a system tool with an argument list and leaves its standard output in a
// fixed file of the user's temporary folder, whose path it returns. Each
// instance owns one file name and makes its runs one at a time, so a caller
// never reads a file that another run of the same instance replaced.
class CommandRunner
{
public:
    explicit CommandRunner(const QString &outputFileName);
    CommandRunner(const CommandRunner &) = delete;
    CommandRunner &operator=(const CommandRunner &) = delete;

    // command: the tool followed by its arguments, each passed to the tool as
    // it stands (no shell). Blocks until the tool exits. Returns the output
    // path, also when the tool failed or could not be started; nothing when
    // no command was given.
    std::optional<QString> run(const QStringList &command);
    // The disk utility of this platform followed by arguments.
    std::optional<QString> runDiskUtility(const QStringList &arguments);
    // Runs the disk utility and loads its output as a dictionary; nothing
    // when it printed no property list.
    std::optional<QVariantMap> diskUtilityDictionary(const QStringList &arguments);

    QString outputFileName() const { return m_fileName; }
    QString outputPath() const;

    // The instances of the program, each bound to its file.
    static CommandRunner &ExecCommand();          // ZorbTray.plist: the volume enumeration
    static CommandRunner &execCommand();          // DravoniTemp.plist: Wipe Disk descriptions
    static CommandRunner &eraserDiskCommand();    // eraserVolumeTemp.plist: FAT32 erase of NTFS
    static CommandRunner &eraserExecCommand();    // eraserVolumeTemp.plist: mount, unmount, erase
    static CommandRunner &aepairExecCommand();    // DravoniRepairTemp.plist: rename, eject
    static CommandRunner &changeNameExecCommand(); // DravoniChangeNameTemp.plist: rename before reformat

private:
    QString runLocked(const QStringList &command);

    const QString m_fileName;
    std::mutex m_mutex;
};
