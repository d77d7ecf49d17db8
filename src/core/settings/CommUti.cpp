/*
 * Forwards size conversions to SizeText and font names to SettingsFile, keeping no state of its
 * own; the font writers drop the success flag the setters return.
 */
#include "core/settings/CommUti.h"

#include "core/settings/SettingsFile.h"
#include "core/settings/SizeText.h"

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
    // BlankAndUnit cuts three characters, so the blank must be there: "15 GB" reads as 15 GB, but
    // "15GB" as 1 GB.
    return SizeText::sizeFromText(text, SizeText::BlankAndUnit);
}

QString CommUti::getRegularFontName() { return SettingsFile::regularFontName(); }
QString CommUti::getLightFontName() { return SettingsFile::lightFontName(); }
QString CommUti::getBoldFontName() { return SettingsFile::boldFontName(); }
void CommUti::writRegularFont(const QString &family) { SettingsFile::setRegularFontName(family); }
void CommUti::writLightFont(const QString &family) { SettingsFile::setLightFontName(family); }
void CommUti::writBoldFont(const QString &family) { SettingsFile::setBoldFontName(family); }
