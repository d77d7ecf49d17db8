#pragma once

#include <QString>

// The interface language. The program always speaks Simplified Chinese: our
// own texts are Chinese literals, and Qt's standard dialogs and context menus
// get Qt's own zh_CN translations.
class ZZLanguage
{
public:
    // Loads the Simplified Chinese translations once per process, whatever the
    // language asked for; an empty argument does nothing. False when Qt's
    // translation file could not be loaded (the program runs on regardless).
    static bool ZZSetLanguage(const QString &language);
    // Where Debian keeps Qt's translations (qt6-translations-l10n).
    static QString translationsDir();
};
