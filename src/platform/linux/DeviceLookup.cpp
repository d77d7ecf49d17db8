#include "platform/DeviceLookup.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

namespace {
const BlockDevice *ambiguous(QString *why, const QString &arg)
{
    if (why)
        *why = QStringLiteral("%1 names more than one volume; give the device node (/dev/...) instead").arg(arg);
    return nullptr;
}
} // namespace

QString commandLineName(const BlockDevice &block)
{
    if (!block.label.isEmpty())
        return block.label;
    if (!block.mountPoint().isEmpty() && block.mountPoint() != QLatin1String("/"))
        return QFileInfo(block.mountPoint()).fileName();
    return QString();
}

QString diskUUID(const BlockDevice &block)
{
    if (!block.uuid.isEmpty())
        return block.uuid.toUpper();
    return block.partition ? block.partition->uuid.toUpper() : QString();
}

const BlockDevice *findDevice(const DiskSnapshot &snapshot, const QString &argument, QString *why)
{
    QString arg = argument;
    while (arg.size() > 1 && arg.endsWith(QLatin1Char('/')))
        arg.chop(1);
    if (arg.isEmpty())
        return nullptr;
    const QList<BlockDevice> &blocks = snapshot.blocks;

    if (arg.startsWith(QLatin1String("/dev/"))) {
        const QString real = QFileInfo(arg).canonicalFilePath();
        for (const BlockDevice &b : blocks) {
            if (b.device == arg || (!real.isEmpty() && b.device == real) || b.symlinks.contains(arg))
                return &b;
        }
        return nullptr;
    }
    if (arg.startsWith(QLatin1Char('/'))) {
        const QString clean = QDir::cleanPath(arg);
        for (const BlockDevice &b : blocks) {
            for (const QString &mp : b.mountPoints) {
                if (QDir::cleanPath(mp) == clean)
                    return &b;
            }
        }
    }
    // A bare word may be a kernel name, a UUID or a name, and each of these
    // can stand on more than one volume: a UUID on two copies of one image, a
    // FAT serial drawn from the clock, a name on two sticks, a label that is
    // another device's kernel name ("loop3" on /dev/loop2). Acting on the
    // first match could erase or rename the wrong volume, so a word that
    // names two volumes, in the same way or in different ways, names none.
    const BlockDevice *found = nullptr;
    const auto take = [&](const BlockDevice &b) {
        if (found && found != &b)
            return false;
        found = &b;
        return true;
    };
    const bool bare = !arg.startsWith(QLatin1Char('/'));
    for (const BlockDevice &b : blocks) {
        if (bare && b.name == arg && !take(b))
            return ambiguous(why, arg);
        const QString uuid = diskUUID(b);
        if (bare && !uuid.isEmpty() && uuid.compare(arg, Qt::CaseInsensitive) == 0 && !take(b))
            return ambiguous(why, arg);
    }
    // By name: the argument itself, or the last part of a volume path such as
    // "/Volumes/Photos" or "/media/anna/Photos" that is not mounted there.
    QString name = arg;
    if (!bare)
        name = QFileInfo(arg).fileName();
    // An unlabelled volume has the empty name; "/" must not find it.
    if (name.isEmpty())
        return found;
    for (const BlockDevice &b : blocks) {
        if (b.holdsFileSystem() && commandLineName(b) == name && !take(b))
            return ambiguous(why, arg);
    }
    return found;
}

} // namespace platform
