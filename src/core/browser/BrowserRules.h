#pragma once

#include "core/browser/BrowserNode.h"
#include "platform/BrowserPlaces.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// How each browser family keeps each category: one record per category that
// both the scan (measure) and the cleaning (clean) walk, so that what is
// counted is what is cleaned and what is counted again afterwards.
namespace BrowserRules {

// One place where a category's traces are kept, and how they go.
struct Step {
    enum class What {
        Remove,            // a file or folder, removed whole; a database with its journal and log
        RemoveContaining,  // the entries of a folder whose names contain `match` (any case)
        RemoveAllBut,      // the entries of a folder but those whose names start with `match`
        DeleteRows,        // the rows of `tables` in a database (only those matching `where`)
        ClearTablesExcept, // every table of a database but `tables`
        JsonEntries,       // the dictionaries or lists `tables` (dotted paths) of a JSON file, emptied in place
        FirefoxHistory,    // visits and what only they needed in places.sqlite, and the icons of those pages
        FirefoxDownloads,  // download annotations and visits in places.sqlite
    };
    enum class Root { Profile, Cache, UserData };

    What what = What::Remove;
    Root root = Root::Profile;
    QString path; // relative to the root; empty: the root itself
    QStringList tables;
    QString where;
    QString match;
    bool database = false; // Remove: also its -journal, -wal and -shm
    // What the measure counts as items: rows of (table, condition) pairs; a
    // Remove step with jsonArray counts that array of the JSON file. Steps of
    // an Items rule without either count one item per file or folder present.
    QList<QPair<QString, QString>> counted;
    QString jsonArray;
    bool counts = true; // false: removed with the others but never counted (a backup of a counted file)
};

struct Rule {
    BrowserCategory category = BrowserCategory::Other;
    BrowserMeasure::Unit unit = BrowserMeasure::Unit::Bytes;
    QList<Step> steps;
};

// The categories of a family in the order they are listed; none for Safari,
// whose categories come from the macOS catalogue.
const QList<Rule> &rules(BrowserFamily family);
const Rule *rule(BrowserFamily family, BrowserCategory category);

BrowserMeasure measure(const BrowserNode &category, const platform::BrowserPlaces &places);
// Cleans one category; None when every step succeeded, else the first
// problem met (a lock, a permission, a link left alone, a failed
// statement). Measuring again tells what is left either way.
BrowserProblem clean(const BrowserNode &category, const platform::BrowserPlaces &places);

} // namespace BrowserRules
