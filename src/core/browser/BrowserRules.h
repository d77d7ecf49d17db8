#pragma once

#include "core/browser/BrowserNode.h"

#include <QList>
#include <QString>
#include <QStringList>

// How each browser family keeps each category: one record per category that
// both the scan (measure) and the cleaning (clean) walk, so that what is
// counted is what is cleaned and what is counted again afterwards.
namespace BrowserRules {

// Rows of one table a measure counts, as traces and, when shown, as the
// value a user counts the category by.
struct Counted {
    QString table;
    QString where; // one of our own conditions, or none
    bool shown = false;
    QString distinct; // shown: the distinct values of this expression are counted, not the rows
};

// One place where a category's traces are kept, and how they go.
struct Step {
    enum class What {
        Remove,            // a file or folder, removed whole; a database with its journal and log
        RemoveContaining,  // the entries of a folder whose names contain `match` (any case)
        RemoveAllBut,      // the entries of a folder but those whose names start with `match`
        RemoveUnfinished,  // the folders a cleaning stopped halfway left in a root, with what they hold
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
    // The rows a database step leaves nothing of; a Remove step with
    // jsonArray counts that array of the JSON file. File steps count each
    // file present as a trace (and a Bytes rule its bytes as its value).
    QList<Counted> counted;
    QString jsonArray;
    bool shown = false; // jsonArray and JsonEntries: the entries count towards the value
    bool counts = true; // false: removed with the others but never counted (a backup of a counted file)
};

struct Rule {
    BrowserCategory category = BrowserCategory::Other;
    BrowserMeasure::Unit unit = BrowserMeasure::Unit::Bytes;
    QList<Step> steps;
};

// The categories of a family in the order they are listed. What an
// interrupted cleaning left is not among them: a row has it only while it is
// there (unfinished()).
const QList<Rule> &rules(BrowserFamily family);
// The rule of a category, the unfinished one included; none for Other.
const Rule *rule(BrowserFamily family, BrowserCategory category);
const Rule &unfinished();

BrowserMeasure measure(const BrowserNode &category);
// Cleans one category; None when every step succeeded, else the first
// problem met (a lock, a permission, a link left alone, a failed
// statement). Measuring again tells what is left either way.
BrowserProblem clean(const BrowserNode &category);

} // namespace BrowserRules
