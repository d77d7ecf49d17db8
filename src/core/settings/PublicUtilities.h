#pragma once

#include "core/jobs/CancelToken.h"

#include <QString>

// What the settings layer knows beyond the settings file's own keys
// (SettingsFile): the system version, the maker's pages and whether the
// maker's site answers.
class PublicUtilities
{
public:
    // major × 100 + minor: 10.14 gives 1014. On Linux the kernel's release;
    // 10.0.0 when the system cannot say.
    static int getSystemVersion();
    static void getSystemVersionMajorMinorBugFix(unsigned *major, unsigned *minor, unsigned *bugFix);

    // Whether the maker's site answers one request within 5 s; blocks, never
    // on the main thread, and gives up soon after cancel is set.
    static bool canReachMakerSite(const CancelToken &cancel = CancelToken());

    // The maker's web site, a setting (link "Home" of the settings file).
    static QString makerSite();
    // A page of the maker's site: the site without its trailing slashes, then
    // path ("/support/faq.html"); empty while the site is not set.
    static QString makerPage(const QString &path = QString());
};
