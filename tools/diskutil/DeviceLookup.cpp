#include "DeviceLookup.h"

#include "DiskDescription.h"

#include <QDir>
#include <QFileInfo>

namespace {
const BlockObject *ambiguous(QString *why, const QString &arg)
{
    if (why)
        *why = QStringLiteral("%1 names more than one volume; give the device node (/dev/...) instead").arg(arg);
    return nullptr;
}
} // namespace

const BlockObject *DeviceLookup::find(const UDisks &udisks, const QString &argument, QString *why)
{
    QString arg = argument;
    while (arg.size() > 1 && arg.endsWith(QLatin1Char('/')))
        arg.chop(1);
    if (arg.isEmpty())
        return nullptr;
    const QList<BlockObject> &blocks = udisks.blocks();

    if (arg.startsWith(QLatin1String("/dev/"))) {
        const QString real = QFileInfo(arg).canonicalFilePath();
        for (const BlockObject &b : blocks) {
            if (b.device == arg || (!real.isEmpty() && b.device == real) || b.symlinks.contains(arg))
                return &b;
        }
        return nullptr;
    }
    if (arg.startsWith(QLatin1Char('/'))) {
        const QString clean = QDir::cleanPath(arg);
        for (const BlockObject &b : blocks) {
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
    const BlockObject *found = nullptr;
    const auto take = [&](const BlockObject &b) {
        if (found && found != &b)
            return false;
        found = &b;
        return true;
    };
    const bool bare = !arg.startsWith(QLatin1Char('/'));
    for (const BlockObject &b : blocks) {
        if (bare && b.name == arg && !take(b))
            return ambiguous(why, arg);
        const QString uuid = DiskDescription::diskUUID(b);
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
    for (const BlockObject &b : blocks) {
        if (DiskDescription::hasVolume(b) && DiskDescription::volumeName(b) == name && !take(b))
            return ambiguous(why, arg);
    }
    return found;
}
