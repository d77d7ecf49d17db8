#include "platform/MountTable.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as octal.
QString unescape(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        // Three characters must follow the backslash: "a\040b" gives octal 040 = 32, a blank.
        // Anything that does not parse as octal is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(v));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

} // namespace

QString mountTableFile()
{
    return QStringLiteral("/proc/self/mountinfo");
}

QList<MountEntry> parseMountInfo(const QByteArray &text)
{
    QList<MountEntry> entries;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        const int sep = f.indexOf("-");
        // Six fixed fields come first, then optional ones up to a lone "-", then type, source and
        // superblock options. With no optional fields the "-" is at index 6 and the line has
        // exactly 10 fields.
        if (f.size() < 10 || sep < 6 || sep + 2 >= f.size())
            continue;
        MountEntry e;
        e.mountId = f[0].toInt();
        const QList<QByteArray> dev = f[2].split(':');
        if (dev.size() == 2) {
            e.devMajor = dev[0].toUInt();
            e.devMinor = dev[1].toUInt();
        }
        // Decoding has to follow the split, or a blank inside a path would cut the field in two.
        e.root = unescape(f[3]);
        e.mountPoint = unescape(f[4]);
        e.fsType = unescape(f[sep + 1]);
        e.source = unescape(f[sep + 2]);
        // Compares whole options, so "errors=remount-ro" does not count as "ro". Either the mount
        // itself or the file system under it can be read-only.
        const auto isRo = [](const QByteArray &options) { return options.split(',').contains("ro"); };
        e.readOnly = isRo(f[5]) || (sep + 3 < f.size() && isRo(f[sep + 3]));
        if (sep + 3 < f.size())
            e.superOptions = unescape(f[sep + 3]);
        entries.append(e);
    }
    return entries;
}

QList<MountEntry> mountTable()
{
    QFile f(mountTableFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(f.readAll());
}

bool mountForPath(const QString &path, MountEntry *out)
{
    QFileInfo info(path);
    // Links are resolved where the path exists, since the table holds real mount points; a path
    // that does not exist yet is matched as written.
    QString resolved = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    if (resolved.isEmpty())
        resolved = info.absoluteFilePath();
    const QList<MountEntry> table = mountTable();
    int best = -1;
    int bestLen = -1;
    for (int i = 0; i < table.size(); ++i) {
        const QString &mp = table[i].mountPoint;
        // The added slash keeps "/media/ab" from matching a mount at "/media/a". The longest match
        // wins: for "/home/u/x", "/home" (5) beats "/" (1).
        const bool above = mp == QLatin1String("/") || resolved == mp || resolved.startsWith(mp + QLatin1Char('/'));
        // Later entries mounted on the same point hide the earlier ones.
        if (above && mp.size() >= bestLen) {
            best = i;
            bestLen = int(mp.size());
        }
    }
    if (best < 0)
        return false;
    if (out)
        *out = table[best];
    return true;
}

bool mountOfOpenFile(int fd, MountEntry *out)
{
    struct stat st {
    };
    if (::fstat(fd, &st) != 0)
        return false;
    const QList<MountEntry> table = mountTable();
#ifdef STATX_MNT_ID
    struct statx sx {
    };
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID)) {
        for (const MountEntry &m : table) {
            if (m.mountId == int(sx.stx_mnt_id)) {
                *out = m;
                return true;
            }
        }
    }
#endif
    for (const MountEntry &m : table) {
        if (m.devMajor == major(st.st_dev) && m.devMinor == minor(st.st_dev)) {
            *out = m;
            return true;
        }
    }
    return false;
}

QStringList parseFstabMountPoints(const QByteArray &text)
{
    QStringList out;
    for (const QByteArray &raw : text.split('\n')) {
        // Turns tabs and runs of blanks into single blanks, so that the split below yields the
        // mount point as field 1. Entries such as swap, whose second field is no path, are
        // dropped.
        const QByteArray line = raw.simplified();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> f = line.split(' ');
        // fstab escapes blanks in paths as mountinfo does.
        if (f.size() >= 2 && f[1].startsWith('/'))
            out << unescape(f[1]);
    }
    return out;
}

QStringList fstabMountPoints()
{
    QFile f(QStringLiteral("/etc/fstab"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return parseFstabMountPoints(f.read(1 << 20));
}

bool canWriteFolder(const QString &path)
{
    // Adding or removing entries in a folder takes both write and search permission.
    return ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

} // namespace platform
