#include "ui/widgets/Fonts.h"

#include "core/settings/SettingsFile.h"

#include <QFontDatabase>

#include <mutex>

namespace {

// The families are written at every start, before the first window, and not
// again: each is read and resolved once, not for each of the hundreds of
// fonts a window's labels and buttons ask for.
struct Families {
    QString regular, light, bold;
};

const Families &families()
{
    static std::once_flag once;
    static Families resolved;
    std::call_once(once, [] {
        resolved.regular = Fonts::resolvedFamily(SettingsFile::regularFontName());
        resolved.light = Fonts::resolvedFamily(SettingsFile::lightFontName());
        resolved.bold = Fonts::resolvedFamily(SettingsFile::boldFontName());
    });
    return resolved;
}

QFont makeFont(const QString &family, QFont::Weight weight, qreal pixelSize)
{
    QFont font(family);
    font.setWeight(weight);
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
    return makeFont(families().regular, QFont::Normal, pixelSize);
}

QFont Fonts::light(qreal pixelSize)
{
    return makeFont(families().light, QFont::Light, pixelSize);
}

QFont Fonts::bold(qreal pixelSize)
{
    return makeFont(families().bold, QFont::Bold, pixelSize);
}
