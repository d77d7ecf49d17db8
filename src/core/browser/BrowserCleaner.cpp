/*
 * Cleans the ticked categories of the tree and reports what each still holds. The first pass runs
 * the rules of each category and notes their problems, while one batch spans the whole pass and is
 * told which report entry each category has. Once the batch has finished, the second pass adds its
 * late problems, measures each cleaned category again and settles the outcome. Results start as
 * Cancelled and keep that value when the walk was cancelled before their turn.
 */
#include "core/browser/BrowserCleaner.h"

#include "core/browser/BrowserCatalogue.h"
#include "core/browser/BrowserFiles.h"
#include "core/browser/BrowserRules.h"
#include "core/browser/BrowserScan.h"
#include "core/browser/BrowserTexts.h"

#include <QFile>

#include <unistd.h>

namespace BrowserCleaner {

bool Report::allCleared() const
{
    for (const CategoryResult &c : categories) {
        if (c.outcome != Outcome::Cleared)
            return false;
    }
    return !safariNotice;
}

namespace {

// False also when fill yields no folder for this login name, and when the folder does not exist,
// as access then fails.
bool safariWritable(const platform::BrowserPlaces &places)
{
    const QString folder = BrowserCatalogue::fill(QStringLiteral("/Users/%@/Library/Safari"), places);
    return !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

} // namespace

Report clean(BrowserTree &tree, const platform::BrowserPlaces &places, const CancelToken &cancel,
             const CleanProgress &progress)
{
    Report report;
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
        if (b->family == BrowserFamily::Safari && places.layout == platform::BrowserPlaces::Layout::MacOS
            && !safariWritable(places)) {
            report.safariNotice = true;
            for (const auto &c : b->categories) {
                if (b->tick != Tick::Unticked && c->tick != Tick::Unticked)
                    report.categories << CategoryResult{b->name, c->name, c->measure, c->measure, Outcome::NotWritable};
            }
            continue;
        }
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
                // Must precede the append below: the list's size is the index r is about to get,
                // and the batch's problems are looked up by that number after finish.
                batch.setOwner(int(report.categories.size()));
                cleaned << Cleaned{c.get(), report.categories.size(), BrowserRules::clean(*c, places)};
                report.categories << r;
            }
        }
        // After a cancel the browser keeps its tick, while the categories that were cleaned lose
        // theirs in the last loop.
        if (!cancel.isCancelled())
            b->tick = Tick::Unticked;
    }
    // What was begun is finished, cancelled or not.
    const QMap<int, BrowserProblem> late = batch.finish();
    for (Cleaned &done : cleaned) {
        BrowserNode &c = *done.category;
        // The reference holds because nothing is appended to the report in this loop.
        CategoryResult &r = report.categories[done.result];
        BrowserProblems::note(done.problem, late.value(int(done.result), BrowserProblem::None));
        BrowserScan::remeasure(c, places);
        r.after = c.measure;
        r.reason = done.problem != BrowserProblem::None ? done.problem : c.measure.problem;
        // Unreadable comes first because a value of 0 from an incomplete reading proves nothing. A
        // step that failed gives Left even when 0 is measured.
        if (!c.measure.readable())
            r.outcome = Outcome::Unreadable;
        else if (done.problem != BrowserProblem::None || c.measure.value != 0)
            r.outcome = Outcome::Left;
        else
            r.outcome = Outcome::Cleared;
        if (r.outcome != Outcome::Cleared)
            c.size = BrowserTexts::leftText(r.after, r.reason);
        c.tick = Tick::Unticked;
    }
    return report;
}

} // namespace BrowserCleaner
