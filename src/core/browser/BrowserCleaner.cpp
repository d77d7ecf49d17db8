#include "core/browser/BrowserCleaner.h"

#include "core/browser/BrowserFiles.h"
#include "core/browser/BrowserRules.h"
#include "core/browser/BrowserScan.h"
#include "core/browser/BrowserTexts.h"

#include <QSet>

#include <algorithm>

namespace BrowserCleaner {

bool Report::allCleared() const
{
    return std::all_of(categories.cbegin(), categories.cend(),
                       [](const CategoryResult &c) { return c.outcome == Outcome::Cleared; });
}

int Report::kinds() const
{
    QSet<QString> keys;
    for (const CategoryResult &c : categories) {
        if (BrowserKinds::categoryFromKey(c.category) != BrowserCategory::Unfinished)
            keys.insert(c.category);
    }
    return int(keys.size());
}

int Report::rows() const
{
    // A row whose only work was finishing an interrupted cleaning was not
    // one the user ticked.
    QSet<QString> names;
    for (const CategoryResult &c : categories) {
        if (BrowserKinds::categoryFromKey(c.category) != BrowserCategory::Unfinished)
            names.insert(c.browser);
    }
    return int(names.size());
}

namespace {

bool anyTicked(const BrowserNode &b)
{
    return b.tick != Tick::Unticked && std::any_of(b.categories.cbegin(), b.categories.cend(), [](const auto &c) {
               return c->tick != Tick::Unticked;
           });
}

} // namespace

Report clean(BrowserTree &tree, const CancelToken &cancel, const CleanProgress &progress)
{
    Report report;
    // What an interrupted cleaning left in a profile's folders goes with any
    // cleaning of that browser, whichever of its profiles is ticked: it was
    // meant to be erased, only that profile's data is in it, and the browser
    // is closed for the cleaning. Another browser's stays.
    QSet<QString> browsers;
    for (const auto &b : tree) {
        if (anyTicked(*b))
            browsers.insert(b->key);
    }
    for (const auto &b : tree) {
        if (!browsers.contains(b->key))
            continue;
        if (BrowserNode *left = BrowserScan::addUnfinished(*b)) {
            left->tick = Tick::Ticked;
            if (b->tick == Tick::Unticked)
                b->tick = Tick::Partly;
        }
    }
    int count = 0;
    for (const auto &b : tree) {
        if (b->tick == Tick::Unticked)
            continue;
        for (const auto &c : b->categories)
            count += c->tick != Tick::Unticked ? 1 : 0;
    }
    int index = 0;
    // The categories cleaned, measured again only once the batch has
    // finished: until then their files are not yet erased.
    struct Cleaned {
        BrowserNode *category;
        qsizetype result;
        BrowserProblem problem;
    };
    QList<Cleaned> cleaned;
    BrowserFiles::Batch batch;
    for (const auto &b : tree) {
        if (b->tick != Tick::Unticked) {
            for (const auto &c : b->categories) {
                if (c->tick == Tick::Unticked)
                    continue;
                CategoryResult r{b->name, c->name, c->measure, c->measure, Outcome::Cancelled};
                if (cancel.isCancelled()) {
                    report.categories << r;
                    continue;
                }
                if (progress)
                    progress(index, count, *c);
                ++index;
                batch.setOwner(int(report.categories.size()));
                cleaned << Cleaned{c.get(), report.categories.size(), BrowserRules::clean(*c)};
                report.categories << r;
            }
        }
        if (!cancel.isCancelled())
            b->tick = Tick::Unticked;
    }
    // What was begun is finished, cancelled or not.
    const QMap<int, BrowserProblem> late = batch.finish();
    for (Cleaned &done : cleaned) {
        BrowserNode &c = *done.category;
        CategoryResult &r = report.categories[done.result];
        BrowserProblems::note(done.problem, late.value(int(done.result), BrowserProblem::None));
        BrowserScan::remeasure(c);
        r.after = c.measure;
        r.reason = done.problem != BrowserProblem::None ? done.problem : c.measure.problem;
        if (!c.measure.readable())
            r.outcome = Outcome::Unreadable;
        else if (done.problem != BrowserProblem::None || c.measure.traces != 0)
            r.outcome = Outcome::Left;
        else
            r.outcome = Outcome::Cleared;
        if (r.outcome != Outcome::Cleared)
            c.size = BrowserTexts::leftText(r.after, r.reason);
        c.tick = Tick::Unticked;
    }
    // An unfinished cleaning that is finished now is no longer a category.
    for (const auto &b : tree) {
        auto &cs = b->categories;
        cs.erase(std::remove_if(
                     cs.begin(), cs.end(),
                     [](const auto &c) { return c->category == BrowserCategory::Unfinished && c->measure.empty(); }),
                 cs.end());
    }
    return report;
}

} // namespace BrowserCleaner
