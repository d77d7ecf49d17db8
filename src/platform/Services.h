#pragma once

#include "platform/MountTable.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The platform as the workflows see it: small interfaces, one per service, so
// that a workflow gets them injected and a test can hand it fakes
// (src/platform/fakes). The Linux implementations are in src/platform/linux.
namespace platform {

class PathsService
{
public:
    virtual ~PathsService() = default;
    virtual QString resourcesDir() const = 0;
    virtual QString userName() const = 0;
    // Whether the program runs with administrator rights (root here).
    virtual bool runsAsAdministrator() const = 0;
    // The home folder of a named user, from the user database; empty when unknown.
    virtual QString homeOfUser(const QString &name) const = 0;
};

class FileSystemService
{
public:
    virtual ~FileSystemService() = default;
    // The file system type of the volume holding path, lower case; empty when unknown.
    virtual QString fileSystemDescription(const QString &path) const = 0;
    virtual bool clearImmutableFlag(const QString &path) = 0;
    // The names a folder holds, as the system's bytes; false when it cannot be listed.
    virtual bool listFolder(const QByteArray &folder, QList<QByteArray> *names) const = 0;
};

class MountTableService
{
public:
    virtual ~MountTableService() = default;
    virtual QList<MountEntry> mountTable() const = 0;
    virtual bool mountForPath(const QString &path, MountEntry *out) const = 0;
};

class WorkspaceService
{
public:
    virtual ~WorkspaceService() = default;
    virtual bool openUrl(const QString &address) = 0;
    virtual bool openPath(const QString &path) = 0;
    virtual bool revealInFileManager(const QString &path) = 0;
};

// Keeps the machine's display awake while a long task runs.
class PowerService
{
public:
    virtual ~PowerService() = default;
    virtual bool preventDisplaySleep(const QString &reason) = 0;
    virtual void allowDisplaySleep() = 0;
};

// What a workflow is handed. Every pointer is set; the defaults are the
// services of the machine the program runs on.
struct Services {
    PathsService *paths = nullptr;
    FileSystemService *fileSystem = nullptr;
    MountTableService *mounts = nullptr;
    WorkspaceService *workspace = nullptr;
    PowerService *power = nullptr;
};

// The services of this machine. They live as long as the program.
Services systemServices();

} // namespace platform
