#include "core/settings/CommUti.h"

#include "core/settings/PublicUtilities.h"
#include "core/settings/SizeText.h"

#include <cstdlib>

QString CommUti::longlongDiskSize(int64_t bytes)
{
    return SizeText::longlongDiskSize(bytes);
}

QString CommUti::convertVolSpace(uint64_t bytes)
{
    return SizeText::convertVolSpace(bytes);
}

uint64_t CommUti::volSpaceFromString(const QString &text)
{
    if (text.size() < 3)
        return 0;
    const float value = std::strtof(text.left(text.size() - 3).toUtf8().constData(), nullptr);
    if (value == 0.0f)
        return 0;
    const QString unitText = text.right(2);
    // Single precision throughout, as the sizes were shown: "0.51 KB" is 510.
    float factor = 0;
    if (unitText == QLatin1String("KB"))
        factor = 1000.0f;
    else if (unitText == QLatin1String("MB"))
        factor = 1000000.0f;
    else if (unitText == QLatin1String("GB"))
        factor = 1000000000.0f;
    else if (unitText == QLatin1String("TB"))
        factor = 1e12f;
    const float product = value * factor;
    return product > 0 ? uint64_t(product) : 0;
}

namespace {
QString fontName(const char *key)
{
    const QVariant v = PublicUtilities::getUpDataHistoryStr(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}
} // namespace

QString CommUti::getRegularFontName() { return fontName("FontRegular"); }
QString CommUti::getLightFontName() { return fontName("FontLight"); }
QString CommUti::getBoldFontName() { return fontName("FontBold"); }

void CommUti::writRegularFont(const QString &family)
{
    PublicUtilities::writeUpDataHistoryStr(QStringLiteral("FontRegular"), family);
}

void CommUti::writLightFont(const QString &family)
{
    PublicUtilities::writeUpDataHistoryStr(QStringLiteral("FontLight"), family);
}

void CommUti::writBoldFont(const QString &family)
{
    PublicUtilities::writeUpDataHistoryStr(QStringLiteral("FontBold"), family);
}
