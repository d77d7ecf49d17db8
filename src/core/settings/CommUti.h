#pragma once

#include <QString>

#include <cstdint>

// Shared conversions and the interface font names of the settings file.
class CommUti
{
public:
    static QString longlongDiskSize(int64_t bytes);
    static QString convertVolSpace(uint64_t bytes);
    // "1.50 GB" back to 1,500,000,000; anything unreadable gives 0.
    static uint64_t volSpaceFromString(const QString &text);

    static QString getRegularFontName();
    static QString getLightFontName();
    static QString getBoldFontName();
    // The writers take a font family's name; they store it in the settings file.
    static void writRegularFont(const QString &family);
    static void writLightFont(const QString &family);
    static void writBoldFont(const QString &family);
};
