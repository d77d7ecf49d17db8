#include "core/volumes/CommandRunner.h"

#include "core/settings/Plist.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>

CommandRunner::CommandRunner(const QString &outputFileName)
    : m_fileName(outputFileName)
{
}

QString CommandRunner::outputPath() const
{
    return QDir(platform::userTempDir()).filePath(m_fileName);
}

std::optional<QString> CommandRunner::run(const QStringList &command)
{
    if (command.isEmpty() || command.first().isEmpty())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(m_mutex);
    return runLocked(command);
}

QString CommandRunner::runLocked(const QStringList &command)
{
    const QString path = outputPath();
    // A stale file must not pass for this run's answer; if it cannot be
    // removed, the run truncates it anyway.
    QFile::remove(path);

    QProcess process;
    process.setProgram(command.first());
    process.setArguments(command.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(path, QIODevice::Truncate);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (process.waitForStarted(-1))
        process.waitForFinished(-1);
    else if (!QFile::exists(path)) {
        // The tool never ran: leave the empty answer a silent tool would.
        QFile empty(path);
        empty.open(QIODevice::WriteOnly);
    }
    return path;
}

std::optional<QString> CommandRunner::runDiskUtility(const QStringList &arguments)
{
    return run(QStringList{platform::diskUtilityPath()} + arguments);
}

std::optional<QVariantMap> CommandRunner::diskUtilityDictionary(const QStringList &arguments)
{
    // The file is read before the lock is released, so that another caller's
    // run cannot replace it in between.
    std::lock_guard<std::mutex> lock(m_mutex);
    return Plist::readDictionary(runLocked(QStringList{platform::diskUtilityPath()} + arguments));
}

CommandRunner &CommandRunner::ExecCommand()
{
    static CommandRunner r(QStringLiteral("ZorbTray.plist"));
    return r;
}

CommandRunner &CommandRunner::execCommand()
{
    static CommandRunner r(QStringLiteral("DravoniTemp.plist"));
    return r;
}

CommandRunner &CommandRunner::eraserDiskCommand()
{
    static CommandRunner r(QStringLiteral("eraserVolumeTemp.plist"));
    return r;
}

CommandRunner &CommandRunner::eraserExecCommand()
{
    static CommandRunner r(QStringLiteral("eraserVolumeTemp.plist"));
    return r;
}

CommandRunner &CommandRunner::aepairExecCommand()
{
    static CommandRunner r(QStringLiteral("DravoniRepairTemp.plist"));
    return r;
}

CommandRunner &CommandRunner::changeNameExecCommand()
{
    static CommandRunner r(QStringLiteral("DravoniChangeNameTemp.plist"));
    return r;
}
