#pragma once

#include "core/browser/BrowserKind.h"
#include "platform/BrowserPlaces.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// One browser of the catalogue: a member of a family with the folders
// that may hold its profiles and the programs it runs as.
struct BrowserEntry {
    QString key;  // "Google Chrome", "Firefox ESR": names it on the command line
    QString name; // shown before the profile's name
    BrowserFamily family = BrowserFamily::Chromium;
    QString icon;            // an icon theme name
    QStringList programs;    // executable file names of its running processes
    QStringList executables; // where it is installed; an installed one claims a shared root first
    struct Root {
        QString profiles; // template: the folder with "Local State" or "profiles.ini"
        QString cache;    // template: the cache folder beside it, per profile
    };
    QList<Root> roots;
};

// The catalogue EraserHistory.plist: its "Browsers" list holds one
// BrowserEntry per browser; the categories and how each is cleaned are the
// family's rules. A template is one path with one placeholder: "%@" (the
// home folder), or a leading "$XDG_CONFIG_HOME" or "$XDG_CACHE_HOME".
class BrowserCatalogue
{
public:
    // Nothing when the file is missing or is not a dictionary.
    static std::optional<BrowserCatalogue> load(const QString &path);
    // The list, in its order; an entry without a known family or any root
    // is left out.
    QList<BrowserEntry> browsers() const;

    // A template filled for these places, under their root. Empty when the
    // result would not be one absolute path of the user's (no placeholder,
    // "..").
    static QString fill(const QString &pathTemplate, const platform::BrowserPlaces &places);

private:
    QVariantMap m_root;
};
