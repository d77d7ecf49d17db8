#include "core/browser/BrowserNode.h"

BrowserNode *BrowserNode::addCategory(const QString &key, const QStringList &templates)
{
    auto node = std::make_unique<BrowserNode>();
    node->browser = this;
    node->name = key;
    node->key = this->key;
    node->appName = appName;
    node->family = family;
    node->category = BrowserKinds::categoryFromKey(key);
    node->pathTemplates = templates;
    node->isSelect = 1;
    categories.push_back(std::move(node));
    return categories.back().get();
}

namespace BrowserSelection {

void toggleBrowser(BrowserNode &browser)
{
    const int state = browser.isSelect == 1 ? 0 : 1;
    browser.isSelect = state;
    for (auto &c : browser.categories)
        c->isSelect = state;
}

void toggleCategory(BrowserNode &category)
{
    category.isSelect = category.isSelect == 1 ? 0 : 1;
    BrowserNode *browser = category.browser;
    if (!browser)
        return;
    size_t on = 0;
    for (auto &c : browser->categories)
        on += c->isSelect == 1 ? 1 : 0;
    browser->isSelect = on == 0 ? 0 : (on == browser->categories.size() ? 1 : 2);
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
        for (const auto &category : b->categories) {
            if (category->isSelect != 0)
                c.categoryKeys << category->name;
        }
        c.all = c.categoryKeys.size() == qsizetype(b->categories.size());
        if (!c.categoryKeys.isEmpty())
            list << c;
    }
    return list;
}

} // namespace BrowserSelection
