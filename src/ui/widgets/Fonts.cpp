/*
 * Builds each face from the family name in the settings, read at each call, with a fixed weight
 * and a size in pixels.
 */
#include "ui/widgets/Fonts.h"

#include "core/settings/SettingsFile.h"

#include <QFontDatabase>

namespace {
QFont makeFont(const QString &storedName, QFont::Weight weight, qreal pixelSize)
{
    QFont font(Fonts::resolvedFamily(storedName));
    font.setWeight(weight);
    // Qt accepts only pixel sizes above zero, so 0.3 is raised to 1. A size of zero or less leaves
    // the font's default size.
    if (pixelSize > 0)
        font.setPixelSize(qMax(1, qRound(pixelSize)));
    return font;
}
} // namespace

QString Fonts::defaultFamily()
{
    return QStringLiteral("Noto Sans CJK SC");
}

QString Fonts::resolvedFamily(const QString &storedName)
{
    if (!storedName.isEmpty() && QFontDatabase::hasFamily(storedName))
        return storedName;
    return defaultFamily();
}

QFont Fonts::regular(qreal pixelSize)
{
    return makeFont(SettingsFile::regularFontName(), QFont::Normal, pixelSize);
}

QFont Fonts::light(qreal pixelSize)
{
    return makeFont(SettingsFile::lightFontName(), QFont::Light, pixelSize);
}

QFont Fonts::bold(qreal pixelSize)
{
    return makeFont(SettingsFile::boldFontName(), QFont::Bold, pixelSize);
}
