#include "core/diskwipe/ReformatPlan.h"

#include "core/volumes/DeviceDescription.h"
#include "core/volumes/VolumeObj.h"

namespace diskwipe {

ReformatPlan ReformatPlan::forVolume(const QString &type, const QString &name, const QString &deviceNode)
{
    ReformatPlan plan;
    if (VolumeObj::isNtfsType(type)) {
        plan.kind = Kind::NtfsToFat32;
        plan.arguments = {QStringLiteral("eraseVolume"), QStringLiteral("MS-DOS FAT32"), QStringLiteral("NEW"),
                          deviceNode};
        plan.nameAfter = QStringLiteral("NEW");
        plan.shredsLeftovers = false;
        plan.measureAgainstTotal = false;
        return plan;
    }
    plan.kind = Kind::Reformat;
    // A volume without a name: "Untitled" as macOS names it, or the name
    // this program shows for one.
    const bool unnamed = name == QLatin1String("Untitled") || name == DeviceDescription::unlabelledName();
    if (type.toLower() == QLatin1String("exfat") && unnamed) {
        plan.arguments = {QStringLiteral("eraseVolume"), QStringLiteral("ExFAT"), QStringLiteral("NEWExFAT"),
                          deviceNode};
        plan.nameAfter = QStringLiteral("NEWExFAT");
    } else {
        plan.arguments = {QStringLiteral("reformat"), deviceNode};
        plan.nameAfter = name;
    }
    return plan;
}

QString ReformatPlan::fillVolumeName(const QString &type, const QString &name)
{
    return type.toLower().contains(QLatin1String("ntfs")) ? QStringLiteral("NEW") : name;
}

bool ReformatPlan::isSystemItem(const QByteArray &name)
{
    static const QList<QByteArray> items = {".fseventsd", ".Spotlight-V100", ".TemporaryItems", ".Trashes",
                                            "lost+found"};
    return items.contains(name);
}

QList<QByteArray> ReformatPlan::leftoverItems(const QList<QByteArray> &entries)
{
    QList<QByteArray> out;
    for (const QByteArray &e : entries) {
        if (e != "." && e != ".." && !e.isEmpty() && !isSystemItem(e))
            out << e;
    }
    return out;
}

qint64 ReformatPlan::freeSizeOfDescription(const QVariantMap &description, const QString &type)
{
    const QString key = type == QLatin1String("APFS") ? QStringLiteral("APFSContainerFree") : QStringLiteral("FreeSpace");
    const QVariant v = description.value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok && n > 0 ? n : 0;
}

} // namespace diskwipe
