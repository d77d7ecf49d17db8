#include "TestSupport.h"

#include "core/dispatch/Timing.h"
#include "core/log/Log.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace TestSupport {
namespace {
QString g_home;
QMutex g_logMutex;
QStringList g_log;
} // namespace

void isolate()
{
    char tmpl[] = "/tmp/dravoni-test-XXXXXX";
    const char *dir = mkdtemp(tmpl);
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
    if (name == QLatin1String("DataBase.db"))
        return buildDir() + QStringLiteral("/dist/DataBase.db");
    return QStringLiteral(DRAVONI_SOURCE_DIR "/resources/") + name;
}

void seedResources()
{
    const QString target = g_home + QStringLiteral("/resources");
    for (const char *name : kResourceFiles) {
        const QString to = target + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(QFileInfo(to).absolutePath());
        if (!QFile::copy(cleanResource(QLatin1String(name)), to))
            qFatal("cannot seed the test resources with %s", name);
    }
    platform::setResourcesDir(target);
}

bool freshHistoryDatabase()
{
    const QString db = resourcesDir() + QStringLiteral("/DataBase.db");
    QFile::remove(db);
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
    return 0;
}
} // namespace

void removeHome()
{
    if (g_home.isEmpty() || qEnvironmentVariableIsSet("DRAVONI_KEEP_TEST_HOME"))
        return;
    // Never followed into a link or across a mount a test may have left: only
    // what the test made in its own home goes.
    const QByteArray home = QFile::encodeName(g_home);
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
    return geteuid() == 0;
}

int runAsNobody(const QStringList &command, QByteArray *output, int timeoutMs)
{
    QProcess p;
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
    holder.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                  QStringLiteral("/usr/bin/python3"), QStringLiteral("-u"), QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys\n"
                                 "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                 "c.execute(sys.argv[2])\n"
                                 "print('locked')\n"
                                 "sys.stdin.read()\n"),
                  path, begin});
    if (!holder.waitForStarted() || !holder.waitForReadyRead(10000) || holder.readAll().trimmed() != "locked") {
        if (why)
            *why = holder.readAllStandardError();
        return false;
    }
    return true;
}

QString privateMounts()
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

qsizetype patternCopies(const QByteArray &image, const QByteArray &block)
{
    qsizetype n = 0;
    for (int off : {0, 200, 450})
        n += image.count(block.mid(off, 48));
    return n;
}

} // namespace TestSupport
