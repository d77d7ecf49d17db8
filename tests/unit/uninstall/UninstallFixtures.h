#pragma once

// Small trees for the uninstaller's tests: files with content, AppImages,
// desktop entries.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace Fixture {

inline bool write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A file anyone may run, as a program or an AppImage must be.
inline bool program(const QString &path, const QByteArray &content)
{
    return write(path, content)
           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// The blocks du says a path holds, in bytes: the peer our sizes are held to.
inline uint64_t diskUsage(const QString &path)
{
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("-B1"), path});
    du.waitForFinished(60000);
    return du.readAllStandardOutput().split('\t').first().toULongLong();
}

// An ELF file with the AppImage type 2 magic, padded to size bytes.
inline QByteArray appImage(int size)
{
    QByteArray b("\x7f"
                 "ELF\x02\x01\x01\x00"
                 "AI\x02",
                 11);
    b += QByteArray(size - b.size(), '\0');
    return b;
}

inline QByteArray desktopEntry(const QByteArray &name, const QByteArray &exec, const QByteArray &extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

} // namespace Fixture
