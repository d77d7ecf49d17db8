#pragma once

#include "core/browser/BrowerObj.h"
#include "core/jobs/CancelToken.h"
#include "platform/BrowserPlaces.h"

#include <functional>

// Finds the installed browsers and builds the measured tree: on Linux from the
// desktop entries of the XDG application folders, on macOS from the ".app"
// bundles of the Applications folders. An application whose name holds two
// browser keys gives two nodes.
namespace BrowserScan {

struct FoundApplication {
    QString name;     // the desktop entry's Name, or the bundle's folder name
    QString iconName; // the desktop entry's Icon, or the bundle's path
};

// Called on the scanning thread with each browser node once it is measured.
using ScanProgress = std::function<void(const BrowerObj &browser)>;

QList<FoundApplication> findApplications(const platform::BrowserPlaces &places);

// Blocking; run it off the main thread. A cancel stops before the next browser.
BrowserTree scan(const platform::BrowserPlaces &places, const CancelToken &cancel,
                 const ScanProgress &progress = {});

// Fills one browser node's categories from the catalogue and measures each.
void fillCategories(BrowerObj &browser, const platform::BrowserPlaces &places);
// Measures a category again and sets its size text.
void remeasure(BrowerObj &category, const platform::BrowserPlaces &places);

} // namespace BrowserScan
