#pragma once

#include "core/browser/BrowserKind.h"
#include "platform/BrowserPlaces.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// One browser of the Linux catalogue: a member of a family with the folders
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

// The catalogue EraserHistory.plist. On Linux its "Browsers" list holds one
// BrowserEntry per browser; the categories and how each is cleaned are the
// family's rules. The macOS layout has for each browser key its category keys
// and the path templates of each. A template is one path (or, where a browser
// keeps a category in more than one place, a list of them) with one
// placeholder: "%@" (the login name on macOS, the home folder on Linux), or on
// Linux a leading "$XDG_CONFIG_HOME" or "$XDG_CACHE_HOME".
class BrowserCatalogue
{
public:
    using Entry = QList<QPair<QString, QStringList>>; // category key, templates

    // Nothing when the file is missing or is not a dictionary.
    static std::optional<BrowserCatalogue> load(const QString &path);
    // The categories of one browser key, in key order; empty when it has no entry.
    Entry entry(const QString &browserKey) const;
    // The Linux list, in its order; an entry without a known family or any
    // root is left out.
    QList<BrowserEntry> browsers() const;

    // A template filled for these places, under their root. Empty when the
    // result would not be one absolute path of the user's (no placeholder, a
    // login name that is not a plain name, "..").
    static QString fill(const QString &pathTemplate, const platform::BrowserPlaces &places);
    static QStringList fillAll(const QStringList &templates, const platform::BrowserPlaces &places);

private:
    QVariantMap m_root;
};
