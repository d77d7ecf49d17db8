#include "core/disktools/DiskToolsRules.h"

namespace disktools {

bool isVolumeMounted(const VolumeObj &v)
{
    if (v.volumeFreeSizeNum != 0 && v.diskType != QLatin1String("APFS"))
        return true;
    return !v.volumeMountPoint.isEmpty();
}

ButtonStates buttonStates(const VolumeObj &v, bool renameMode)
{
    ButtonStates s;
    const bool mounted = isVolumeMounted(v);
    s.mountShowsUnmount = mounted;
    s.open = !renameMode && mounted;
    s.mount = !renameMode && v.bCanEject;
    s.firstAid = !renameMode && mounted;
    s.rename = !renameMode && mounted;
    s.format = !renameMode && mounted && v.volumeMountPoint != QLatin1String("/");
    s.eject = !renameMode && v.bCanEject;
    s.saveVisible = renameMode;
    return s;
}

bool isFatName(const QString &filesystemName)
{
    const QString n = filesystemName.toLower();
    // The disk utility names FAT volumes "MS-DOS FAT32" (FAT16, FAT12 for small
    // ones); "fat32" is the short form some tools print.
    return n == QLatin1String("fat32") || n.startsWith(QLatin1String("ms-dos fat"));
}

namespace {
bool isBlank(const QString &s)
{
    return s.isEmpty() || s == QLatin1String(" ");
}
QString fatLabel(const QString &s)
{
    return s.toUpper().left(11);
}
} // namespace

std::optional<QString> renameTarget(const std::optional<QString> &typed, const QString &filesystemName)
{
    if (!typed || isBlank(*typed))
        return std::nullopt;
    return isFatName(filesystemName) ? fatLabel(*typed) : *typed;
}

namespace {
QList<platform::FormatChoice> &fixedChoices()
{
    static QList<platform::FormatChoice> choices;
    return choices;
}
} // namespace

QList<platform::FormatChoice> formatChoices()
{
    return fixedChoices().isEmpty() ? platform::formatChoices() : fixedChoices();
}

void setFormatChoices(const QList<platform::FormatChoice> &choices)
{
    fixedChoices() = choices;
}

QString formatLabel(const QString &type)
{
    for (const platform::FormatChoice &c : formatChoices()) {
        if (c.type == type)
            return c.label;
    }
    return type;
}

bool isApfs(const QString &filesystemName)
{
    return filesystemName.toLower().contains(QLatin1String("apfs"));
}

bool canChangeType(const QString &filesystemName)
{
    return !isApfs(filesystemName) && !filesystemName.toLower().contains(QLatin1String("ntfs"));
}

QString formatName(const QString &typed, const QString &type)
{
    const QString name = isBlank(typed) ? QStringLiteral("NEW") : typed;
    return type == QLatin1String("MS-DOS FAT32") ? fatLabel(name) : name;
}

QString typeText(const QString &filesystemName)
{
    if (filesystemName.isEmpty() || filesystemName.contains(QLatin1String("null")))
        return QStringLiteral("未知格式");
    return filesystemName;
}

QString sizeLineFree(const VolumeObj &v)
{
    return v.freeSizeText();
}

QString sizeLineRest(const VolumeObj &v)
{
    return QStringLiteral(" 可用, 共 %1").arg(v.totalSizeText());
}

int firstAidProgress(int chunksReceived)
{
    return qBound(0, chunksReceived * 5, 99);
}

QString firstAidRow(const QString &chunk)
{
    return chunk.endsWith(QLatin1Char('\n')) ? chunk.chopped(1) : chunk;
}

int firstAidRowHeight(int textHeight)
{
    const int h = qMax(20, textHeight);
    return h > 30 && h < 36 ? 36 : h;
}

} // namespace disktools
