#pragma once

#include "core/browser/BrowserKind.h"
#include "core/browser/BrowserProblem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// What measuring a category found: a value in the unit a user counts that
// category by (bytes, visits, sites...), and every trace the cleaning would
// remove (rows of each table it empties, each file and name it removes), so
// that a category whose count is 0 but which still holds something is not
// taken for empty. With a problem, both count only what could be read.
struct BrowserMeasure {
    enum class Unit {
        Bytes,
        Visits,    // pages visited, each visit once
        Sites,     // the sites that set cookies
        Downloads, // files downloaded
        Logins,    // saved user names with their passwords
        Entries,   // what was typed into forms, and saved addresses
        None,
    };
    Unit unit = Unit::None;
    qint64 value = 0;
    qint64 traces = 0;
    BrowserProblem problem = BrowserProblem::None; // why some of it could not be read
    bool readable() const { return problem == BrowserProblem::None; }
    // Measured completely, and nothing at all is there to clean.
    bool empty() const { return readable() && traces == 0; }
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
    // "Profile 1", "abcd.default-esr").
    QString profileId;
    QString rootPath; // the folder of all its profiles (Chromium's user data folder)
    QString profilePath;
    QString cachePath;
    QStringList programs; // the executables of its processes, for the running-browser check
    std::vector<std::unique_ptr<BrowserNode>> categories; // a browser's categories, owned
    QString size;                                         // a category's size or count text
    QString iconName;           // browser: the application's icon; category: the image resource name
    Tick tick = Tick::Unticked; // Partly only for a browser, some of whose categories are ticked
    BrowserMeasure measure;     // what the size text says, as a value

    bool isBrowser() const { return browser == nullptr; }
    BrowserNode *addCategory(const QString &key);
};

using BrowserTree = std::vector<std::unique_ptr<BrowserNode>>;

namespace BrowserSelection {

// Selects what was not or partly selected and deselects the rest; a browser's
// categories follow it.
void toggleBrowser(BrowserNode &browser);
// The browser becomes selected when all its categories are, partly when some are.
void toggleCategory(BrowserNode &category);
// Some browser is not deselected.
bool anySelected(const BrowserTree &tree);
// The clean button's rule: a ticked category holds something, or could not
// be measured completely (then nothing is known to be empty).
bool anythingToClean(const BrowserTree &tree);

// What a clean would touch: each row with a ticked category, with its ticked
// category keys in list order.
struct Chosen {
    QString browser;
    QStringList categoryKeys;
    bool all = false; // every category of the row is ticked
};
QList<Chosen> chosen(const BrowserTree &tree);

} // namespace BrowserSelection
