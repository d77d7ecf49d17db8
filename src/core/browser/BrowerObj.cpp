/*
 * Builds the two-level browser tree and keeps its selection states in step. Toggling a browser
 * pushes its state down to its categories; toggling a category recomputes the browser's state from
 * all of them. The queries at the end rely on that, passing over a browser whose own state is 0
 * without looking at its categories.
 */
#include "core/browser/BrowerObj.h"

BrowerObj *BrowerObj::addCategory(const QString &key, const QStringList &templates)
{
    auto node = std::make_unique<BrowerObj>();
    node->parObj = this;
    node->name = key;
    node->key = this->key;
    node->appName = appName;
    node->family = family;
    node->category = BrowserKinds::categoryFromKey(key);
    node->urlStr = templates;
    node->isSelect = 1;
    // The vector holds pointers, so the returned address stays valid when more categories are
    // added.
    chrArr.push_back(std::move(node));
    return chrArr.back().get();
}

namespace BrowserSelection {

void toggleBrowser(BrowerObj &browser)
{
    const int state = browser.isSelect == 1 ? 0 : 1;
    browser.isSelect = state;
    for (auto &c : browser.chrArr)
        c->isSelect = state;
}

void toggleCategory(BrowerObj &category)
{
    category.isSelect = category.isSelect == 1 ? 0 : 1;
    BrowerObj *browser = category.parObj;
    if (!browser)
        return;
    size_t on = 0;
    for (auto &c : browser->chrArr)
        on += c->isSelect == 1 ? 1 : 0;
    // With three categories, none on gives 0, three give 1, and one or two give 2.
    browser->isSelect = on == 0 ? 0 : (on == browser->chrArr.size() ? 1 : 2);
}

bool anySelected(const BrowserTree &tree)
{
    for (const auto &b : tree) {
        if (b->isSelect != 0)
            return true;
    }
    return false;
}

QList<Chosen> chosen(const BrowserTree &tree)
{
    QList<Chosen> list;
    for (const auto &b : tree) {
        if (b->isSelect == 0)
            continue;
        Chosen c{b->name, {}};
        for (const auto &category : b->chrArr) {
            if (category->isSelect != 0)
                c.categoryKeys << category->name;
        }
        // A browser without categories would count as all here (0 == 0), but its empty key list
        // keeps it out of the result.
        c.all = c.categoryKeys.size() == qsizetype(b->chrArr.size());
        if (!c.categoryKeys.isEmpty())
            list << c;
    }
    return list;
}

} // namespace BrowserSelection
