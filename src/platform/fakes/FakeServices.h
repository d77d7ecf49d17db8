#pragma once

#include "platform/Services.h"

#include <QMap>

// Fakes of the platform services for tests: each answers from its fields and
// records what it was asked to do.
namespace platform::fakes {

class FakePaths final : public PathsService
{
public:
    QString resources;
    QString user = QStringLiteral("tester");
    bool administrator = false;
    QMap<QString, QString> homes;

    QString resourcesDir() const override { return resources; }
    QString userName() const override { return user; }
    bool runsAsAdministrator() const override { return administrator; }
    QString homeOfUser(const QString &name) const override { return homes.value(name); }
};

// Answers file system types from a table of path prefixes, and lists real folders.
class FakeFileSystem final : public FileSystemService
{
public:
    QMap<QString, QString> typeUnder; // path prefix → type
    QStringList unlocked;

    QString fileSystemDescription(const QString &path) const override;
    bool clearImmutableFlag(const QString &path) override;
    bool listFolder(const QByteArray &folder, QList<QByteArray> *names) const override;
};

class FakeMounts final : public MountTableService
{
public:
    QList<MountEntry> entries;

    QList<MountEntry> mountTable() const override { return entries; }
    bool mountForPath(const QString &path, MountEntry *out) const override;
};

class FakeWorkspace final : public WorkspaceService
{
public:
    QStringList opened;
    QStringList revealed;

    bool openUrl(const QString &address) override;
    bool openPath(const QString &path) override;
    bool revealInFileManager(const QString &path) override;
};

class FakePower final : public PowerService
{
public:
    int prevented = 0;
    int allowed = 0;
    bool held() const { return prevented > allowed; }

    bool preventDisplaySleep(const QString &) override
    {
        ++prevented;
        return true;
    }
    void allowDisplaySleep() override { ++allowed; }
};

// One of each, wired into a Services value.
struct FakeServices {
    FakePaths paths;
    FakeFileSystem fileSystem;
    FakeMounts mounts;
    FakeWorkspace workspace;
    FakePower power;

    Services services() { return {&paths, &fileSystem, &mounts, &workspace, &power}; }
};

} // namespace platform::fakes
