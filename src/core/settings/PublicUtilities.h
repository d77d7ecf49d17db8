#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>

// The shared helpers of the settings layer that are not the settings file's
// own accessors (SettingsFile): the system version, the network probe, the
// maker's pages, and the forms the callers have always used.
class PublicUtilities
{
public:
    // The settings file's path among the resources.
    static QString settingsFilePath();
    // The value stored under key in the settings file, or an invalid QVariant.
    static QVariant settingsValue(const QString &key);
    // Stores one value, leaving every other key as it was. False (and a log
    // line) when the file cannot be read or written; the file is then as it
    // was. Main thread only.
    static bool setSettingsValue(const QString &key, const QVariant &value);
    // The integer value of a key, also when it is stored as text; 0 when absent.
    static qint64 integerValue(const QVariant &value);

    // major × 100 + minor: 10.14 gives 1014. On Linux the kernel's release;
    // 10.0.0 when the system cannot say.
    static int getSystemVersion();
    static void getSystemVersionMajorMinorBugFix(unsigned *major, unsigned *minor, unsigned *bugFix);

    // One request to the maker's site, 5 s at most; blocks, never on the main thread.
    static bool isCanBeUseNetWork();

    // The maker's web site, a setting (link "Home" of the settings file).
    static QString makerSite();
    // A page of the maker's site: the site without its trailing slashes, then
    // path ("/support/faq.html"); empty while the site is not set.
    static QString makerPage(const QString &path = QString());

    // The size-menu form of size-from-text: cuts off the two-letter unit only.
    static uint64_t volSpaceFromString(const QString &text);
};
