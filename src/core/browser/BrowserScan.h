#pragma once

#include "core/browser/BrowserNode.h"
#include "core/browser/RunningBrowsers.h"
#include "core/jobs/CancelToken.h"
#include "platform/BrowserPlaces.h"

#include <functional>

// Finds the browsers' profiles and builds the measured tree. Every profile of
// every browser of the catalogue is a node of its own (a profile root shared
// by two browsers, as Firefox and Firefox ESR share theirs, is listed once,
// under the one installed here).
namespace BrowserScan {

struct FoundApplication {
    QString name;     // the desktop entry's Chinese Name (DesktopEntry::chineseValue)
    QString iconName; // the desktop entry's Icon
    QString id;       // the desktop entry's file name without ".desktop"
    QString program;  // the file name of the program its Exec starts
};

// Called on the scanning thread with each browser node once it is measured.
using ScanProgress = std::function<void(const BrowserNode &browser)>;

QList<FoundApplication> findApplications(const platform::BrowserPlaces &places);

// Blocking; run it off the main thread. A cancel stops before the next browser.
BrowserTree scan(const platform::BrowserPlaces &places, const CancelToken &cancel, const ScanProgress &progress = {});

// Every browser the running-browser check before a scan looks for.
QList<RunningBrowsers::Watched> watchedBrowsers(const platform::BrowserPlaces &places);

// Fills one browser node's categories (its family's) and measures each; what
// an interrupted cleaning left in its folders is one more category, there
// only while something is left.
void fillCategories(BrowserNode &browser);
// The row's category of what an interrupted cleaning left, added when
// something is left and it has none yet; none when nothing is left.
BrowserNode *addUnfinished(BrowserNode &browser);
// Measures a category again and sets its size text.
void remeasure(BrowserNode &category);

} // namespace BrowserScan
