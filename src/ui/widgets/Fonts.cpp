#include "ui/widgets/Fonts.h"

#include "core/settings/CommUti.h"

#include <QFontDatabase>

namespace {
QFont makeFont(const QString &storedName, QFont::Weight weight, qreal pointSize)
{
    QFont font(Fonts::resolvedFamily(storedName));
    font.setWeight(weight);
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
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

QFont Fonts::regular(qreal pointSize)
{
    return makeFont(CommUti::getRegularFontName(), QFont::Normal, pointSize);
}

QFont Fonts::light(qreal pointSize)
{
    return makeFont(CommUti::getLightFontName(), QFont::Light, pointSize);
}

QFont Fonts::bold(qreal pointSize)
{
    return makeFont(CommUti::getBoldFontName(), QFont::Bold, pointSize);
}
