/*
 * Turns a volume's type and name into disk utility arguments before the reformat, and afterwards
 * filters the listing of its top folder; both work on their inputs alone, and an empty filtered
 * list makes the workflow skip shredding.
 */
#include "core/diskwipe/ReformatPlan.h"

#include "core/volumes/VolumeObj.h"

namespace diskwipe {

ReformatPlan ReformatPlan::forVolume(const QString &type, const QString &name, const QString &deviceNode)
{
    ReformatPlan plan;
    // Tested before the name is looked at, so an NTFS volume called "Untitled" also comes back as
    // "NEW".
    if (VolumeObj::isNtfsType(type)) {
        plan.kind = Kind::NtfsToFat32;
        plan.arguments = {QStringLiteral("eraseVolume"), QStringLiteral("MS-DOS FAT32"), QStringLiteral("NEW"),
                          deviceNode};
        plan.nameAfter = QStringLiteral("NEW");
        plan.measureAgainstTotal = false;
        return plan;
    }
    plan.kind = Kind::Reformat;
    // A volume without a name: "Untitled" as macOS names it, or the name
    // this program shows for one.
    const bool unnamed = name == QLatin1String("Untitled") || name == VolumeObj::unlabelledName();
    // The type matches in any case, the name only exactly: "ExFAT" with "untitled" takes the plain
    // reformat and keeps its name.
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

bool ReformatPlan::isSystemItem(const QByteArray &name)
{
    static const QList<QByteArray> items = {".fseventsd", ".Spotlight-V100", ".TemporaryItems", ".Trashes",
                                            "lost+found"};
    // Whole names are compared byte for byte, so ".trashes" counts as a leftover.
    return items.contains(name);
}

QList<QByteArray> ReformatPlan::leftoverItems(const QList<QByteArray> &entries)
{
    QList<QByteArray> out;
    for (const QByteArray &e : entries) {
        // {"lost+found", "a.txt"} gives {"a.txt"}.
        if (e != "." && e != ".." && !e.isEmpty() && !isSystemItem(e))
            out << e;
    }
    return out;
}

} // namespace diskwipe
