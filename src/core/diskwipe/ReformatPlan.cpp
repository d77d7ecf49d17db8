#include "core/diskwipe/ReformatPlan.h"

namespace diskwipe {

ReformatPlan ReformatPlan::forVolume(const QString &type, const QString &name, const QString &deviceNode)
{
    ReformatPlan plan;
    // Exactly these two spellings: a type like "Ntfs" goes the reformat way.
    if (type.contains(QLatin1String("ntfs")) || type.contains(QLatin1String("NTFS"))) {
        plan.kind = Kind::NtfsToFat32;
        plan.arguments = {QStringLiteral("eraseVolume"), QStringLiteral("MS-DOS FAT32"), QStringLiteral("NEW"),
                          deviceNode};
        plan.nameAfter = QStringLiteral("NEW");
        plan.measureAgainstTotal = false;
        return plan;
    }
    plan.kind = Kind::Reformat;
    if (type.toLower() == QLatin1String("exfat") && name == QLatin1String("Untitled")) {
        plan.arguments = {QStringLiteral("eraseVolume"), QStringLiteral("ExFAT"), QStringLiteral("NEWExFAT"),
                          deviceNode};
        plan.nameAfter = QStringLiteral("NEWExFAT");
    } else {
        plan.arguments = {QStringLiteral("reformat"), deviceNode};
        plan.nameAfter = name;
    }
    return plan;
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

} // namespace diskwipe
