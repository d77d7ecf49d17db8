#pragma once

#include "platform/BrowserPlaces.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The catalogue EraserHistory.plist: for each browser key, its category keys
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

    // A template filled for these places, under their root. Empty when the
    // result would not be one absolute path of the user's (no placeholder, a
    // login name that is not a plain name, "..").
    static QString fill(const QString &pathTemplate, const platform::BrowserPlaces &places);
    static QStringList fillAll(const QStringList &templates, const platform::BrowserPlaces &places);

private:
    QVariantMap m_root;
};
