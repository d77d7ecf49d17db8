#include "platform/FileSystem.h"

#include "platform/MountTable.h"

#include <QFile>
#include <QFileInfo>

#include <blkid/blkid.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace platform {

bool stripExtendedAttributes(const QString &path, QString *error)
{
    const QByteArray p = QFile::encodeName(path);
    ssize_t len = llistxattr(p.constData(), nullptr, 0);
    if (len < 0) {
        if (errno == ENOTSUP)
            return true; // no attributes on this file system
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (len == 0)
        return true;
    std::vector<char> names(size_t(len) + 1, '\0');
    len = llistxattr(p.constData(), names.data(), names.size() - 1);
    if (len < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    bool ok = true;
    for (ssize_t i = 0; i < len;) {
        const char *name = names.data() + i;
        const size_t n = std::strlen(name);
        // Access lists are part of the permissions, which are reset separately;
        // removing them here would fail on file systems that keep them apart.
        if (lremovexattr(p.constData(), name) != 0 && errno != ENODATA) {
            ok = false;
            if (error)
                *error = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(name),
                                                      QString::fromLocal8Bit(std::strerror(errno)));
        }
        i += ssize_t(n) + 1;
    }
    return ok;
}

bool clearImmutableFlag(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (lstat(p.constData(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return true; // links, devices and sockets carry no such flag here
    // O_PATH descriptors cannot take the ioctl; a read-only open of the item
    // itself (never through a link) can.
    const int fd = ::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = true;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        if (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) {
            flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
            ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    } // a file system without flags has nothing to clear
    ::close(fd);
    return ok;
}

namespace {

// Reads the superblock itself; needs read access to the device (root, or a
// member of the disk group).
QString probeSuperblock(const QString &devicePath)
{
    blkid_probe pr = blkid_new_probe_from_filename(QFile::encodeName(devicePath).constData());
    if (!pr)
        return QString();
    QString type;
    const char *value = nullptr;
    if (blkid_do_safeprobe(pr) == 0 && blkid_probe_lookup_value(pr, "TYPE", &value, nullptr) == 0 && value)
        type = QString::fromUtf8(value).toLower();
    blkid_free_probe(pr);
    return type;
}

} // namespace

QString probedFileSystemType(unsigned devMajor, unsigned devMinor, const QString &devicePath)
{
    // The device itself first: udev's record of a reused loop device can be
    // the previous image's while udev has not caught up.
    if (devicePath.startsWith(QLatin1String("/dev/"))) {
        const QString direct = probeSuperblock(devicePath);
        if (!direct.isEmpty())
            return direct;
    }
    QFile udev(QStringLiteral("/run/udev/data/b%1:%2").arg(devMajor).arg(devMinor));
    if (udev.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : udev.readAll().split('\n')) {
            if (line.startsWith("E:ID_FS_TYPE="))
                return QString::fromUtf8(line.mid(13)).toLower();
        }
    }
    return QString();
}

QString fileSystemDescription(const QString &path)
{
    MountEntry m;
    if (!mountForPath(path, &m))
        return QString();
    QString type = m.fsType.toLower();
    if (type.startsWith(QLatin1String("fuse"))) {
        const QString probed = probedFileSystemType(m.devMajor, m.devMinor, m.source);
        if (!probed.isEmpty())
            return probed;
        if (type.startsWith(QLatin1String("fuse.")))
            return type.mid(5);
    }
    if (type == QLatin1String("ntfs3"))
        return QStringLiteral("ntfs");
    return type;
}

QString bsdNameForPath(const QString &path)
{
    MountEntry m;
    if (!mountForPath(path, &m) || !m.source.startsWith(QLatin1String("/dev/")))
        return QString();
    const QFileInfo dev(m.source);
    const QString real = dev.canonicalFilePath();
    return QFileInfo(real.isEmpty() ? m.source : real).fileName();
}

} // namespace platform

namespace platform {

namespace {

bool programExists(const QString &name)
{
    static const QStringList dirs{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                                  QStringLiteral("/bin")};
    for (const QString &d : dirs) {
        if (QFileInfo(d + QLatin1Char('/') + name).isExecutable())
            return true;
    }
    return false;
}

bool kernelMounts(const QString &fs)
{
    QFile f(QStringLiteral("/proc/filesystems"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : f.readAll().split('\n')) {
            if (line.trimmed().split('\t').last() == fs.toUtf8())
                return true;
        }
    }
    // Not loaded yet, but a module the kernel loads on the first mount.
    struct utsname u = {};
    if (::uname(&u) != 0)
        return false;
    const QString dir = QStringLiteral("/lib/modules/%1/kernel/fs/%2").arg(QString::fromLatin1(u.release), fs);
    return QFileInfo(dir).isDir();
}

} // namespace

QList<FormatChoice> formatChoices()
{
    struct Candidate {
        const char *type, *label, *mkfs;
        QStringList kernel;  // kernel file systems that mount it
        QStringList helpers; // FUSE helpers that mount it
    };
    const QList<Candidate> candidates{
        {"ext4", "ext4（Linux）", "mkfs.ext4", {QStringLiteral("ext4")}, {}},
        {"NTFS", "NTFS（Windows）", "mkfs.ntfs", {QStringLiteral("ntfs3")}, {QStringLiteral("ntfs-3g")}},
        {"ExFAT",
         "exFAT（Windows 与 Mac 通用）",
         "mkfs.exfat",
         {QStringLiteral("exfat")},
         {QStringLiteral("mount.exfat-fuse"), QStringLiteral("mount.exfat")}},
        {"MS-DOS FAT32", "FAT32（兼容性最广）", "mkfs.vfat", {QStringLiteral("vfat")}, {}},
        {"btrfs", "Btrfs（Linux 写时复制）", "mkfs.btrfs", {QStringLiteral("btrfs")}, {}},
    };
    const bool fuse = kernelMounts(QStringLiteral("fuse")) || QFileInfo::exists(QStringLiteral("/dev/fuse"));
    QList<FormatChoice> out;
    for (const Candidate &c : candidates) {
        if (!programExists(QLatin1String(c.mkfs)))
            continue;
        bool mountable = false;
        for (const QString &k : c.kernel)
            mountable = mountable || kernelMounts(k);
        for (const QString &h : c.helpers)
            mountable = mountable || (fuse && programExists(h));
        if (mountable)
            out.append({QLatin1String(c.type), QString::fromUtf8(c.label)});
    }
    return out;
}

} // namespace platform
