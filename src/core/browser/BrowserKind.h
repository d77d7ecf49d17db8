#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// How a browser keeps its data. Every member of a family (Google Chrome,
// Brave, Edge... are all Chromium) is measured and cleaned by the family's
// rules; which members exist and where they keep their profiles is data of
// the catalogue.
enum class BrowserFamily { Chromium, Firefox };

// The kinds of trace a user can tick. The stored keys ("Browsing History",
// "Caches"...) are those of the catalogue and the command line; the rules
// are chosen by this type, never by a text.
enum class BrowserCategory {
    History,  // visited addresses: history databases, sessions, per-site lists
    Caches,   // images and files kept to load pages faster
    SiteData, // what sites stored themselves: IndexedDB, local storage, service workers
    Cookies,
    Downloads,
    Passwords,  // saved logins and what describes them
    Autofill,   // typed form entries offered again
    Unfinished, // what a cleaning that was stopped halfway had gathered to erase
    Other,      // a key this program does not know
};

namespace BrowserKinds {

BrowserFamily familyFromKey(const QString &familyKey, bool *ok = nullptr);
QString familyKey(BrowserFamily family);

BrowserCategory categoryFromKey(const QString &key);
// The key a category is listed and named by on the command line.
QString categoryKey(BrowserCategory category);

} // namespace BrowserKinds
