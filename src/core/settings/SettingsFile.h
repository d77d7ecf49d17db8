#pragma once

#include <QString>
#include <QVariant>

// The settings file DravoniBase.plist among the resources, through typed
// accessors. Every read loads the file afresh; every write loads it, sets one
// key and saves the whole file so that a failure leaves the old one intact.
// Writes happen on the main thread.
class SettingsFile
{
public:
    static QString path();

    // The value under key, or an invalid QVariant when the file or the key is
    // missing or the file is corrupt (which is logged).
    static QVariant value(const QString &key);
    // False (and a log line) when the file cannot be read or written.
    static bool setValue(const QString &key, const QVariant &value);
    // The integer value of a key's value, also when it is stored as text
    // ("12abc" is 12); 0 when absent or not a number.
    static qint64 integerValue(const QVariant &value);

    static qint64 versionCheck();
    // The address under name in the "Link" table; empty for none.
    static QString link(const QString &name);

    static QString regularFontName();
    static QString lightFontName();
    static QString boldFontName();
    static bool setRegularFontName(const QString &family);
    static bool setLightFontName(const QString &family);
    static bool setBoldFontName(const QString &family);

    // Whether a module has history entries the user has not looked at.
    static bool wipeFileHistory();
    static bool setWipeFileHistory(bool unseen);
    static bool wipeVolumeHistory();
    static bool setWipeVolumeHistory(bool unseen);

    // The login name whose folders stand in for root's (set at installation).
    static QString redirectUserName();
};
