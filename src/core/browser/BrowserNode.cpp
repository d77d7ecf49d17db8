/*
 * Builds category rows under a browser and keeps the ticks of both levels in step: a browser's
 * toggle is copied down, a category's is counted up. The queries trust the browser's tick and skip
 * an unticked browser without looking at its categories.
 */
#include "core/browser/BrowserNode.h"

// Copies key, appName and family, so they must be set on the browser first. The browser's own tick
// is not updated here. The returned pointer survives later additions, since a growing vector moves
// only the owning pointers.
BrowserNode *BrowserNode::addCategory(const QString &key)
{
    auto node = std::make_unique<BrowserNode>();
    node->browser = this;
    node->name = key;
    node->key = this->key;
    node->appName = appName;
    node->family = family;
    node->category = BrowserKinds::categoryFromKey(key);
    node->tick = Tick::Ticked;
    categories.push_back(std::move(node));
    return categories.back().get();
}

namespace BrowserSelection {

void toggleBrowser(BrowserNode &browser)
{
    const Tick state = browser.tick == Tick::Ticked ? Tick::Unticked : Tick::Ticked;
    browser.tick = state;
    for (auto &c : browser.categories)
        c->tick = state;
}

void toggleCategory(BrowserNode &category)
{
    category.tick = category.tick == Tick::Ticked ? Tick::Unticked : Tick::Ticked;
    BrowserNode *browser = category.browser;
    if (!browser)
        return;
    size_t on = 0;
    for (auto &c : browser->categories)
        on += c->tick == Tick::Ticked ? 1 : 0;
    // With three categories, two ticked give Partly and three give Ticked.
    browser->tick = on == 0 ? Tick::Unticked : (on == browser->categories.size() ? Tick::Ticked : Tick::Partly);
}

bool anySelected(const BrowserTree &tree)
{
    for (const auto &b : tree) {
        if (b->tick != Tick::Unticked)
            return true;
    }
    return false;
}

bool anythingToClean(const BrowserTree &tree)
{
    for (const auto &b : tree) {
        if (b->tick == Tick::Unticked)
            continue;
        for (const auto &c : b->categories) {
            // A category not yet measured has no traces and no problem, so it counts as empty.
            if (c->tick != Tick::Unticked && !c->measure.empty())
                return true;
        }
    }
    return false;
}

QList<Chosen> chosen(const BrowserTree &tree)
{
    QList<Chosen> list;
    for (const auto &b : tree) {
        if (b->tick == Tick::Unticked)
            continue;
        Chosen c{b->name, {}};
        for (const auto &category : b->categories) {
            if (category->tick != Tick::Unticked)
                c.categoryKeys << category->name;
        }
        c.all = c.categoryKeys.size() == qsizetype(b->categories.size());
        // A browser without categories has all set, but is dropped here.
        if (!c.categoryKeys.isEmpty())
            list << c;
    }
    return list;
}

} // namespace BrowserSelection
