#pragma once

#include "core/browser/BrowserKind.h"
#include "core/browser/BrowserProblem.h"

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

// One node of the browser tree: a browser with its categories, or one category.
class BrowerObj
{
public:
    BrowerObj *parObj = nullptr;  // the browser of a category; none for a browser
    QString name;                 // browser: its display name; category: the category key
    BrowserKind kind = BrowserKind::GoogleChrome; // the key the node was made for (a category's is its browser's)
    std::vector<std::unique_ptr<BrowerObj>> chrArr; // a browser's categories, owned
    QString size;                 // a category's size or count text
    QStringList urlStr;           // a category's path templates from the catalogue
    QString iconName;             // browser: the application's icon; category: the image resource name
    int isSelect = 0;             // 0 not selected, 1 selected, 2 partly (browsers only)
    BrowserMeasure measure;       // what the size text says, as a value

    bool isBrowser() const { return parObj == nullptr; }
    BrowerObj *addCategory(const QString &key, const QStringList &templates);
};

using BrowserTree = std::vector<std::unique_ptr<BrowerObj>>;

namespace BrowserSelection {

// Selects what was not or partly selected and deselects the rest; a browser's
// categories follow it.
void toggleBrowser(BrowerObj &browser);
// The browser becomes selected when all its categories are, partly when some are.
void toggleCategory(BrowerObj &category);
// The clean button's rule: some browser is not deselected.
bool anySelected(const BrowserTree &tree);

} // namespace BrowserSelection
