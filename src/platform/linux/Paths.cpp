#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

// Guards the three strings below. It is not recursive, so code that holds it must not call another
// function here that locks it.
QMutex g_mutex;
QString g_resources;
QString g_volumesRoot;
QString g_diskUtility;

const char *const kResourceFiles[] = {"DravoniBase.plist", "DataBase.db", "EraserHistory.plist"};

QString executableDir()
{
    // Without an application object Qt cannot tell the program's folder, so the kernel's link to
    // the running executable is followed instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// The first copy of a shipped file: whole or not at all, so that a full disk
// never leaves a cut-off settings file that every later start would read.
void seedCopy(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = in.readAll();
    QSaveFile out(target);
    // A short write counts as a failure too, and cancelling leaves the target untouched.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return;
    }
    // The copy is made readable and writable for its owner alone.
    if (out.commit())
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The read-only resources an installed program ships in share/dravoni.
QString shippedResources()
{
    QString shipped = QDir(executableDir()).absoluteFilePath(QStringLiteral("../share/dravoni"));
    if (!QFileInfo::exists(shipped + QStringLiteral("/DravoniBase.plist")))
        shipped = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("dravoni"),
                                         QStandardPaths::LocateDirectory);
    return shipped;
}

// An installed program ships read-only resources in share/dravoni; the
// history and the settings file are written in place, so each user works on a
// copy of their own.
QString seededUserResources()
{
    const QString userDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                            + QStringLiteral("/dravoni");
    QDir().mkpath(userDir);
    const QString shipped = shippedResources();
    for (const char *name : kResourceFiles) {
        const QString target = userDir + QLatin1Char('/') + QLatin1String(name);
        const QString source = shipped + QLatin1Char('/') + QLatin1String(name);
        if (!QFileInfo::exists(target) && QFileInfo::exists(source))
            seedCopy(source, target);
    }
    return userDir;
}

} // namespace

QString resourcesDir()
{
    QMutexLocker lock(&g_mutex);
    // Seeding runs under the lock, so two first callers cannot both do it. Setting an empty folder
    // makes the next call choose again.
    if (g_resources.isEmpty()) {
        // A program run from its build tree uses the resources beside it directly, without a copy
        // per user.
        const QString buildTree = QDir(executableDir()).absoluteFilePath(QStringLiteral("../resources"));
        if (QFileInfo::exists(buildTree + QStringLiteral("/DravoniBase.plist")))
            g_resources = QDir::cleanPath(buildTree);
        else
            g_resources = seededUserResources();
    }
    return g_resources;
}

void setResourcesDir(const QString &dir)
{
    QMutexLocker lock(&g_mutex);
    g_resources = dir;
}

QString resourcePath(const QString &fileName)
{
    return resourcesDir() + QLatin1Char('/') + fileName;
}

QString pristineResourcePath(const QString &fileName)
{
    // A build tree keeps the files a package ships in dist/, beside the
    // working copies the program writes.
    const QString built = QDir(executableDir()).absoluteFilePath(QStringLiteral("../dist/") + fileName);
    if (QFileInfo::exists(built))
        return QDir::cleanPath(built);
    const QString shipped = shippedResources();
    return shipped.isEmpty() ? QString() : shipped + QLatin1Char('/') + fileName;
}

QString volumesRoot()
{
    QMutexLocker lock(&g_mutex);
    if (g_volumesRoot.isEmpty())
        return QStringLiteral("/media/") + userName();
    return g_volumesRoot;
}

// An override replaces both default places. The inner block gives up the lock before volumesRoot()
// takes it again, which would otherwise deadlock.
QStringList volumesRoots()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_volumesRoot.isEmpty())
            return {g_volumesRoot};
    }
    return {volumesRoot(), QStringLiteral("/run/media/") + userName()};
}

void setVolumesRoot(const QString &dir)
{
    QMutexLocker lock(&g_mutex);
    g_volumesRoot = dir;
}

// Tries the override, then an executable beside the program, then PATH, then a fixed path. That
// last path is returned unchecked, so the result is never empty but may name nothing.
QString diskUtilityPath()
{
    QMutexLocker lock(&g_mutex);
    if (!g_diskUtility.isEmpty())
        return g_diskUtility;
    const QString beside = executableDir() + QStringLiteral("/dravoni-diskutil");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString found = QStandardPaths::findExecutable(QStringLiteral("dravoni-diskutil"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/dravoni-diskutil") : found;
}

void setDiskUtilityPath(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_diskUtility = path;
}

QString userName()
{
    // The environment wins; the password database entry of the effective user is the fallback, and
    // an empty name means neither had one.
    const QByteArray env = qgetenv("USER");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    if (const passwd *pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString();
}

QByteArray homeFolder()
{
    const QByteArray env = qgetenv("HOME");
    if (!env.isEmpty())
        return env;
    if (const passwd *pw = getpwuid(geteuid()))
        return QByteArray(pw->pw_dir);
    return QByteArray();
}

QList<QByteArray> sharedTemporaryFolders()
{
    // /var/tmp first: it lies on the system's disk where /tmp is often a
    // memory file system.
    return {QByteArrayLiteral("var/tmp"), QByteArrayLiteral("tmp")};
}

} // namespace platform
