/*
 * Binds the service interfaces to their Linux implementations. Most methods pass straight on to
 * free functions or static helpers of the platform namespace; the user lookup and the folder
 * listing call POSIX directly. Callers get the whole set as pointers from one function.
 */
#include "platform/Services.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PowerAssertion.h"
#include "platform/Workspace.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

class LinuxPaths final : public PathsService
{
public:
    // The platform:: prefix is needed here and in the classes below: without it the name would
    // find this member itself and recurse without end.
    QString resourcesDir() const override { return platform::resourcesDir(); }
    QString userName() const override { return platform::userName(); }
    bool runsAsAdministrator() const override { return ::geteuid() == 0; }
    // getpwnam returns storage that a later lookup may overwrite, so the folder is copied into a
    // QString at once. An empty name or an unknown user gives a null string.
    QString homeOfUser(const QString &name) const override
    {
        const QByteArray n = name.toLocal8Bit();
        const passwd *pw = n.isEmpty() ? nullptr : ::getpwnam(n.constData());
        return pw && pw->pw_dir ? QString::fromLocal8Bit(pw->pw_dir) : QString();
    }
};

class LinuxFileSystem final : public FileSystemService
{
public:
    QString fileSystemDescription(const QString &path) const override { return platform::fileSystemDescription(path); }
    bool clearImmutableFlag(const QString &path) override { return platform::clearImmutableFlag(path); }
    // Names are appended as raw bytes, because a Linux file name need not be valid in any
    // encoding. The list is not cleared first, and it stays untouched when the folder can't be
    // opened.
    bool listFolder(const QByteArray &folder, QList<QByteArray> *names) const override
    {
        DIR *d = ::opendir(folder.constData());
        if (!d)
            return false;
        while (dirent *e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names->append(name);
        }
        ::closedir(d);
        return true;
    }
};

class LinuxMounts final : public MountTableService
{
public:
    QList<MountEntry> mountTable() const override { return platform::mountTable(); }
    bool mountForPath(const QString &path, MountEntry *out) const override { return platform::mountForPath(path, out); }
};

class LinuxWorkspace final : public WorkspaceService
{
public:
    bool openUrl(const QString &address) override { return Workspace::openUrl(address); }
    bool openPath(const QString &path) override { return Workspace::openPath(path); }
    bool revealInFileManager(const QString &path) override { return Workspace::revealInFileManager(path); }
};

class LinuxPower final : public PowerService
{
public:
    bool preventDisplaySleep(const QString &reason) override { return PowerAssertion::prevent(reason); }
    void allowDisplaySleep() override { PowerAssertion::release(); }
};

} // namespace

// The objects are function statics: they are built on the first call, and every call returns
// pointers to the same ones, which the caller must not delete.
Services systemServices()
{
    static LinuxPaths paths;
    static LinuxFileSystem fileSystem;
    static LinuxMounts mounts;
    static LinuxWorkspace workspace;
    static LinuxPower power;
    return {&paths, &fileSystem, &mounts, &workspace, &power};
}

} // namespace platform
