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
    for (const BlockObject &b : blocks) {
        if (b.name == arg)
            return &b;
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
    // A UUID or a name can stand on several volumes (two copies of one image,
    // FAT serials drawn from the clock); acting on the first of them could
    // erase or rename the wrong one, so such an argument names none.
    const BlockObject *byUuid = nullptr;
    for (const BlockObject &b : blocks) {
        const QString uuid = DiskDescription::diskUUID(b);
        if (!uuid.isEmpty() && uuid.compare(arg, Qt::CaseInsensitive) == 0) {
            if (byUuid)
                return ambiguous(why, arg);
            byUuid = &b;
        }
    }
    if (byUuid)
        return byUuid;
    // By name: the argument itself, or the last part of a volume path such as
    // "/Volumes/Photos" or "/media/anna/Photos" that is not mounted there.
    QString name = arg;
    if (arg.startsWith(QLatin1Char('/')))
        name = QFileInfo(arg).fileName();
    // An unlabelled volume has the empty name; "/" must not find it.
    if (name.isEmpty())
        return nullptr;
    const BlockObject *byName = nullptr;
    for (const BlockObject &b : blocks) {
        if (DiskDescription::hasVolume(b) && DiskDescription::volumeName(b) == name) {
            if (byName)
                return ambiguous(why, arg);
            byName = &b;
        }
    }
    return byName;
}
