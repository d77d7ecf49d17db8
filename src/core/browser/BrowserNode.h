#pragma once

#include "core/browser/BrowserKind.h"
#include "core/browser/BrowserProblem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// What measuring a category found: a byte size or an item count, and whether
// all of it could be read. With a problem, value counts only what was read.
struct BrowserMeasure {
    enum class Unit { Bytes, Items, None };
    Unit unit = Unit::None;
    qint64 value = 0;
    BrowserProblem problem = BrowserProblem::None; // why some of it could not be read
    bool readable() const { return problem == BrowserProblem::None; }
};

// Whether a row is ticked. The numbers are what `dravoni-cli browsers list`
// prints and what the screen's rows carry.
enum class Tick : int { Unticked = 0, Ticked = 1, Partly = 2 };

// One node of the browser tree: a browser with its categories, or one category.
class BrowserNode
{
public:
    BrowserNode *browser = nullptr; // the browser of a category; none for a browser
    QString name;    // browser: its display name ("Chromium — 个人资料 1"); category: the category key
    QString appName; // the browser's own name ("Chromium"), without its profile
    QString key;     // the catalogue's browser key ("Chromium", "Firefox ESR"); a category's is its browser's
    BrowserFamily family = BrowserFamily::Chromium;    // whose rules measure and clean it
    BrowserCategory category = BrowserCategory::Other; // a category's type; the rules go by it
    // A profile's places: its folder, its cache folder beside the cache home
    // (may not exist), and its name inside the profile root ("Default",
    // "Profile 1", "abcd.default-esr"). Empty for the macOS layout, whose
    // categories carry their own paths.
    QString profileId;
    QString rootPath; // the folder of all its profiles (Chromium's user data folder)
    QString profilePath;
    QString cachePath;
    QStringList programs; // the executables of its processes, for the running-browser check
    std::vector<std::unique_ptr<BrowserNode>> categories; // a browser's categories, owned
    QString size;                                         // a category's size or count text
    QStringList pathTemplates;                            // a category's path templates from the catalogue
    QString iconName;           // browser: the application's icon; category: the image resource name
    Tick tick = Tick::Unticked; // Partly only for a browser, some of whose categories are ticked
    BrowserMeasure measure;     // what the size text says, as a value

    bool isBrowser() const { return browser == nullptr; }
    BrowserNode *addCategory(const QString &key, const QStringList &templates);
};

using BrowserTree = std::vector<std::unique_ptr<BrowserNode>>;

namespace BrowserSelection {

// Selects what was not or partly selected and deselects the rest; a browser's
// categories follow it.
void toggleBrowser(BrowserNode &browser);
// The browser becomes selected when all its categories are, partly when some are.
void toggleCategory(BrowserNode &category);
// The clean button's rule: some browser is not deselected.
bool anySelected(const BrowserTree &tree);

// What a clean would touch: each row with a ticked category, with its ticked
// category keys in list order.
struct Chosen {
    QString browser;
    QStringList categoryKeys;
    bool all = false; // every category of the row is ticked
};
QList<Chosen> chosen(const BrowserTree &tree);

} // namespace BrowserSelection
