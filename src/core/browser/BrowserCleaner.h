#pragma once

#include "core/browser/BrowserNode.h"
#include "core/jobs/CancelToken.h"

#include <QList>

#include <functional>

// The cleaning walk: every selected category of every selected browser, in
// list order, each measured again afterwards so that its size text says what
// is really left.
namespace BrowserCleaner {

enum class Outcome {
    Cleared,    // every step succeeded and, measured again, nothing is left
    Left,       // "仍有残留": a step failed (reason says why) or, measured again, items or bytes remain
    Unreadable, // "仍有残留": measured again, it could not be read, so nothing is known to be gone
    Cancelled,  // the walk was cancelled before this category
};

struct CategoryResult {
    QString browser;  // the browser node's name
    QString category; // the category key
    BrowserMeasure before;
    BrowserMeasure after;
    Outcome outcome = Outcome::Cleared;
    // Why something is left: the first problem of the cleaning's steps, else
    // the one that kept the measuring from reading it; None when items simply remain.
    BrowserProblem reason = BrowserProblem::None;
};

struct Report {
    // The ticked categories in list order, and for every row of a browser
    // cleaned what an interrupted cleaning had left in its folders, finished
    // with it.
    QList<CategoryResult> categories;
    bool allCleared() const;
    // The kinds of category ticked (cleared or not), and the rows they were ticked in.
    int kinds() const;
    int rows() const;
};

// Called on the walking thread before each category, with its place in the walk.
using CleanProgress = std::function<void(int index, int count, const BrowserNode &category)>;

// Blocking; changes the tree in place (size texts, ticks cleared for what was
// cleaned and for every visited browser). A category with something left
// shows "仍有残留" and its reason as its size text; what an interrupted
// cleaning left is a category only while something of it is left, and goes
// with the cleaning of any profile of the same browser. The caller closes
// the browsers first.
Report clean(BrowserTree &tree, const CancelToken &cancel, const CleanProgress &progress = {});

} // namespace BrowserCleaner
