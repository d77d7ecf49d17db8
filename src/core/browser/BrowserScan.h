#pragma once

#include "core/browser/BrowserNode.h"
#include "core/browser/RunningBrowsers.h"
#include "core/jobs/CancelToken.h"
#include "platform/BrowserPlaces.h"

#include <functional>

// Finds the browsers' profiles and builds the measured tree. On Linux every
// profile of every browser of the catalogue is a node of its own (a profile
// root shared by two browsers, as Firefox and Firefox ESR share theirs, is
// listed once, under the one installed here); on macOS the ".app" bundles of
// the Applications folders are the nodes, and an application whose name
// holds two browser keys gives two.
namespace BrowserScan {

struct FoundApplication {
    QString name;     // the desktop entry's Chinese Name (DesktopEntry::chineseValue), or the bundle's folder name
    QString iconName; // the desktop entry's Icon, or the bundle's path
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

// Fills one browser node's categories (its family's, or on macOS the
// catalogue's) and measures each.
void fillCategories(BrowserNode &browser, const platform::BrowserPlaces &places);
// Measures a category again and sets its size text.
void remeasure(BrowserNode &category, const platform::BrowserPlaces &places);

} // namespace BrowserScan
