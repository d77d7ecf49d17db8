#pragma once

#include <QString>

// Named web addresses from the "Link" table of the settings file.
class LinkLookup
{
public:
    // The address, or an empty text when the file, the table or the name is
    // missing or the value is empty.
    static QString GetUrl(const QString &name);
    // Opens the named link in the default browser; nothing for a missing link.
    static bool open(const QString &name);
    // Opens a web address in the default browser (a help page built from the
    // maker's site, a link in a notice's text).
    static bool openAddress(const QString &address);
};
