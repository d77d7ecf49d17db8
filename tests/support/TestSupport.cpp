#include "TestSupport.h"

#include "core/dispatch/Timing.h"
#include "core/log/Log.h"
#include "platform/Paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace TestSupport {
namespace {
QString g_home;
// Held for each access to g_log, so a line can arrive while a test reads or clears the list.
QMutex g_logMutex;
QStringList g_log;
} // namespace

void isolate()
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/dravoni-test-XXXXXX";
    const char *dir = mkdtemp(tmpl);
    // Going on without a home would leave the test working in the real one.
    if (!dir)
        std::abort();
    g_home = QString::fromLocal8Bit(dir);
    // nobody must be able to reach files that permission tests hand it.
    QFile::setPermissions(g_home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QByteArray home = QFile::encodeName(g_home);
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
    setenv("TMPDIR", (home + "/tmp").constData(), 1);
    // The program's private folder (answers of tools, the instance socket).
    setenv("XDG_RUNTIME_DIR", (home + "/run").constData(), 1);
    QDir().mkpath(g_home + QStringLiteral("/run"));
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(g_home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(g_home + QStringLiteral("/tmp"));
    QDir().mkpath(g_home + QStringLiteral("/.config"));
    // The real delays of the program's sequences, shortened.
    Timing::setScale(0.02);
}

namespace {
// Every file the program reads among its resources.
const char *const kResourceFiles[] = {"DravoniBase.plist", "EraserHistory.plist", "DataBase.db"};
} // namespace

QString cleanResource(const QString &name)
{
    // The database comes from the build folder, the other resources from the source tree.
    if (name == QLatin1String("DataBase.db"))
        return buildDir() + QStringLiteral("/dist/DataBase.db");
    return QStringLiteral(DRAVONI_SOURCE_DIR "/resources/") + name;
}

void seedResources()
{
    const QString target = g_home + QStringLiteral("/resources");
    for (const char *name : kResourceFiles) {
        const QString to = target + QLatin1Char('/') + QLatin1String(name);
        // Names may hold a folder: macos/EraserHistory.plist needs resources/macos to exist before
        // the copy.
        QDir().mkpath(QFileInfo(to).absolutePath());
        // QFile::copy does not overwrite, so seeding the same home twice ends the program here.
        if (!QFile::copy(cleanResource(QLatin1String(name)), to))
            qFatal("cannot seed the test resources with %s", name);
    }
    platform::setResourcesDir(target);
}

bool freshHistoryDatabase()
{
    const QString db = resourcesDir() + QStringLiteral("/DataBase.db");
    // Has to go first, since the copy below fails on an existing file. A missing one is no error.
    QFile::remove(db);
    // The copy takes over the source file's permissions, so they are set explicitly to let the
    // owner write.
    return QFile::copy(cleanResource(QStringLiteral("DataBase.db")), db)
           && QFile::setPermissions(db, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

namespace {
int removeEntry(const char *path, const struct stat *, int flag, struct FTW *)
{
    // Depth first: a folder is empty by the time it is reached. What cannot
    // go (a mount point) stays, and the walk goes on.
    if (flag == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    // Any other value would stop nftw at this entry.
    return 0;
}
} // namespace

void removeHome()
{
    // An empty path means that isolate has not run or the home was already removed.
    if (g_home.isEmpty() || qEnvironmentVariableIsSet("DRAVONI_KEEP_TEST_HOME"))
        return;
    // Never followed into a link or across a mount a test may have left: only
    // what the test made in its own home goes.
    const QByteArray home = QFile::encodeName(g_home);
    // FTW_DEPTH visits contents before their folder, FTW_PHYS does not follow links, and FTW_MOUNT
    // stays on one file system. At most 32 folders are held open at a time.
    nftw(home.constData(), removeEntry, 32, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
    g_home.clear();
}

QString homeDir()
{
    return g_home;
}
QString resourcesDir()
{
    return g_home + QStringLiteral("/resources");
}
QString buildDir()
{
    return QStringLiteral(DRAVONI_BUILD_DIR);
}
QString binary(const QString &name)
{
    return buildDir() + QStringLiteral("/bin/") + name;
}

void captureLog()
{
    Log::setSink([](const QString &line) {
        QMutexLocker lock(&g_logMutex);
        g_log.append(line);
    });
}

QStringList logLines()
{
    QMutexLocker lock(&g_logMutex);
    return g_log;
}

void clearLog()
{
    QMutexLocker lock(&g_logMutex);
    g_log.clear();
}

bool isRoot()
{
    // The effective user counts, as it decides what the process may do.
    return geteuid() == 0;
}

// setpriv switches user and group and drops the extra groups before it runs the command. The
// result is the command's exit code, or -1 on a timeout, a crash or a failed start.
int runAsNobody(const QStringList &command, QByteArray *output, int timeoutMs)
{
    QProcess p;
    // The closing "--" ends setpriv's own options, so those of the command are left alone.
    QStringList args{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                     QStringLiteral("--")};
    args += command;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("setpriv"), args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool holdDatabaseLock(QProcess &holder, const QString &path, const QString &begin, QByteArray *why)
{
    // The script prints "locked" after the begin statement has succeeded, then blocks on its
    // standard input. Closing that input ends the process, which releases the lock. With
    // isolation_level None the sqlite3 module opens no transactions of its own, and -u sends the
    // word out without buffering.
    holder.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                  QStringLiteral("/usr/bin/python3"), QStringLiteral("-u"), QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys\n"
                                 "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                 "c.execute(sys.argv[2])\n"
                                 "print('locked')\n"
                                 "sys.stdin.read()\n"),
                  path, begin});
    // Waits up to 10 seconds for the first output; anything but "locked" counts as failure.
    if (!holder.waitForStarted() || !holder.waitForReadyRead(10000) || holder.readAll().trimmed() != "locked") {
        if (why)
            *why = holder.readAllStandardError();
        return false;
    }
    return true;
}

QString privateMounts()
{
    // The new namespace starts with copies of the old mounts, which may still pass changes on to
    // the old ones. Making the whole tree private, from the root down, stops that. The second call
    // is skipped when the first fails, so errno belongs to the one that failed.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

qsizetype patternCopies(const QByteArray &image, const QByteArray &block)
{
    qsizetype n = 0;
    // The probes cover bytes 0 to 47, 200 to 247 and 450 to 497, so a block needs 498 bytes to
    // fill them. One intact copy adds 3 to the result, and a partly overwritten one still adds its
    // surviving probes.
    for (int off : {0, 200, 450})
        n += image.count(block.mid(off, 48));
    return n;
}

namespace {

// Waits until holds() is true, looking again on each event of mask at one of
// the paths. Watching starts before the first look, so a change between the
// look and the wait wakes it.
bool waitOnPaths(const QStringList &paths, uint32_t mask, const std::function<bool()> &holds, int timeoutMs)
{
    const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify < 0)
        return holds();
    for (const QString &path : paths)
        ::inotify_add_watch(notify, QFile::encodeName(path).constData(), mask);
    const QDeadlineTimer deadline(timeoutMs);
    bool done = false;
    while (!(done = holds()) && !deadline.hasExpired()) {
        pollfd fd{notify, POLLIN, 0};
        if (::poll(&fd, 1, int(deadline.remainingTime())) > 0) {
            char buf[4096];
            while (::read(notify, buf, sizeof buf) > 0) {
            }
        }
    }
    ::close(notify);
    return done;
}

} // namespace

bool waitOnFolders(const QStringList &folders, const std::function<bool()> &holds, int timeoutMs)
{
    return waitOnPaths(folders, IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB, holds,
                       timeoutMs);
}

namespace {

// Whether a process has the device open: looked up in every process's
// descriptors, without opening the device (which would wake the wait).
bool heldOpen(const QString &device)
{
    const QByteArray node = QFile::encodeName(device);
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString fds = QStringLiteral("/proc/") + pid + QStringLiteral("/fd");
        for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System)) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target,
                                         sizeof target);
            if (n == node.size() && std::memcmp(target, node.constData(), std::size_t(n)) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

bool waitUntilReleased(const QString &device, int timeoutMs)
{
    return waitOnPaths(
        {device}, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE, [&] { return !heldOpen(device); }, timeoutMs);
}

namespace {

// The live processes of the group now, each as a descriptor that becomes
// readable when it ends. One that has ended already and waits for its parent
// to collect it is gone for this purpose.
std::vector<int> groupMembers(pid_t group)
{
    std::vector<int> members;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold anything but
        // ends at the last parenthesis.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 3 || fields[0] == "Z" || fields[2].toInt() != group)
            continue;
        // Through syscall(): this glibc's header declares it without C linkage.
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0)
            members.push_back(fd);
    }
    return members;
}

} // namespace

bool waitForProcessGroup(pid_t group, int timeoutMs)
{
    if (group <= 0)
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // A member may start another before it ends: the group is looked at
        // again until none is found.
        std::vector<int> members = groupMembers(group);
        if (members.empty())
            return true;
        std::vector<pollfd> fds;
        for (const int fd : members)
            fds.push_back({fd, POLLIN, 0});
        const bool expired = deadline.hasExpired()
                             || ::poll(fds.data(), nfds_t(fds.size()), int(deadline.remainingTime())) == 0;
        for (const int fd : members)
            ::close(fd);
        if (expired)
            return ::kill(-group, 0) != 0;
    }
}

} // namespace TestSupport
