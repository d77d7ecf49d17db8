// dravoni-cli browsers: the browser cleaner's scanned tree, and cleaning it.
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"

#include "core/browser/BrowserCleaner.h"
#include "core/browser/BrowserCleanerWorkflow.h"
#include "core/browser/BrowserScan.h"
#include "core/browser/BrowserTexts.h"
#include "core/browser/RunningBrowsers.h"
#include "platform/BrowserPlaces.h"
#include "platform/RunningProcesses.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

namespace {

// Browsers get this long to write their files and exit after the signal.
constexpr int CloseWaitMs = 15000;

// Starts one step of the workflow and waits here until it has ended.
template<typename Signal, typename Start>
void runStep(BrowserCleanerWorkflow &workflow, Signal ended, Start start)
{
    // The signal is connected before the step starts, so its end cannot be missed. A quit that
    // comes before exec has no effect, though, so a step must emit its signal from the event loop
    // and not from inside start().
    QEventLoop loop;
    QObject::connect(&workflow, ended, &loop, &QEventLoop::quit);
    // A false from start() means nothing began; waiting for a signal then could last for ever.
    if (start())
        loop.exec();
}

// These words are part of the JSON output that scripts read, so they must stay stable. The switch
// has no default, which lets the compiler point out a unit added later; None and any value outside
// the enum end as "none".
QString unitKey(BrowserMeasure::Unit unit)
{
    using U = BrowserMeasure::Unit;
    switch (unit) {
    case U::Bytes: return QStringLiteral("bytes");
    case U::Visits: return QStringLiteral("visits");
    case U::Sites: return QStringLiteral("sites");
    case U::Downloads: return QStringLiteral("downloads");
    case U::Logins: return QStringLiteral("logins");
    case U::Entries: return QStringLiteral("entries");
    case U::None: break;
    }
    return QStringLiteral("none");
}

QJsonObject measureJson(const BrowserMeasure &m)
{
    // As a double the value is exact for whole numbers up to 2^53.
    return {{QStringLiteral("unit"), unitKey(m.unit)},
            {QStringLiteral("value"), double(m.value)},
            {QStringLiteral("readable"), m.readable()}};
}

// The tree as a script reads it: one entry per profile, each with its categories.
QJsonArray treeJson(const BrowserTree &tree)
{
    // "selected" is the number of the Tick value and not a boolean, so a partly ticked profile can
    // be told from a ticked one. Reordering Tick would change what scripts read.
    QJsonArray profiles;
    for (const auto &b : tree) {
        QJsonArray categories;
        for (const auto &c : b->categories)
            categories.append(QJsonObject{{QStringLiteral("category"), c->name},
                                          {QStringLiteral("label"), BrowserTexts::label(c->name)},
                                          {QStringLiteral("size"), c->size},
                                          {QStringLiteral("measure"), measureJson(c->measure)},
                                          {QStringLiteral("selected"), int(c->tick)}});
        profiles.append(QJsonObject{{QStringLiteral("browser"), b->name},
                                    {QStringLiteral("key"), b->key},
                                    {QStringLiteral("profile"), b->profileId},
                                    {QStringLiteral("profilePath"), b->profilePath},
                                    {QStringLiteral("selected"), int(b->tick)},
                                    {QStringLiteral("categories"), categories}});
    }
    return profiles;
}

void printTree(const BrowserTree &tree)
{
    // With --json the tree travels in the result's "profiles" field instead, so callers print and
    // insert it side by side without asking for the mode.
    if (cli::json())
        return;
    for (const auto &b : tree) {
        // A record is one line and tabs part its fields, which is why names pass through oneLine.
        // The category lines below begin with a tab and belong to the last browser line before
        // them.
        std::printf("browser=%s\tkey=%s\tprofile=%s\tselected=%d\n", oneLine(b->name).toUtf8().constData(),
                    oneLine(b->key).toUtf8().constData(), oneLine(b->profileId).toUtf8().constData(), int(b->tick));
        for (const auto &c : b->categories) {
            std::printf("\tcategory=%s\tlabel=%s\tsize=%s\tselected=%d\n", oneLine(c->name).toUtf8().constData(),
                        BrowserTexts::label(c->name).toUtf8().constData(), c->size.toUtf8().constData(), int(c->tick));
        }
    }
}

// "--only BROWSER/CATEGORY": BROWSER is a row's name ("Chromium — 个人资料 2"),
// a browser's key (all its profiles) or a key and a profile ("Chromium:Profile 1");
// CATEGORY is a category key.
bool namesBrowser(const BrowserNode &b, const QString &browser)
{
    // The match is exact and minds case: for key "Chromium" and profile "Profile 1", both
    // "Chromium" and "Chromium:Profile 1" fit, "chromium" does not.
    return b.name == browser || b.key == browser || b.key + QLatin1Char(':') + b.profileId == browser;
}

// Replaces the scan's own selection with what the items name: all ticks are cleared, the named
// categories ticked, and the browsers' ticks worked out last. It stops at the first item that
// matches nothing, with the tree half changed, so the caller must not clean after a false.
bool applyOnly(BrowserTree &tree, const QStringList &only)
{
    for (auto &b : tree) {
        for (auto &c : b->categories)
            c->tick = Tick::Unticked;
        b->tick = Tick::Unticked;
    }
    for (const QString &item : only) {
        // Profile names and folders may hold a slash; category keys never do.
        const int slash = item.lastIndexOf(QLatin1Char('/'));
        QString browser = slash < 0 ? item : item.left(slash);
        QString category = slash < 0 ? QString() : item.mid(slash + 1);
        // The text after the last slash may belong to a profile's name. For "Chromium:a/b" the
        // first split gives category "b"; if that is no known key, the whole item is taken as a
        // browser name. A mistyped category therefore ends as "nothing found". "Chromium/" leaves
        // the category empty and means the same as "Chromium".
        if (!category.isEmpty() && BrowserKinds::categoryFromKey(category) == BrowserCategory::Other) {
            browser = item;
            category.clear();
        }
        // Set only when a category is ticked, so a browser that exists but lacks the named
        // category does not count. For a key shared by several profiles, one profile with the
        // category is enough.
        bool matched = false;
        for (auto &b : tree) {
            if (!namesBrowser(*b, browser))
                continue;
            for (auto &c : b->categories) {
                if (category.isEmpty() || c->name == category) {
                    c->tick = Tick::Ticked;
                    matched = true;
                }
            }
        }
        if (!matched) {
            cli::fail(QStringLiteral("nothing found for --only '%1'").arg(oneLine(item)));
            return false;
        }
    }
    // Category ticks were set directly, so each browser's tick is derived again: of 5 categories,
    // 0 on gives Unticked, 5 Ticked and 2 Partly. Testing for zero first keeps a browser without
    // categories Unticked.
    for (auto &b : tree) {
        size_t on = 0;
        for (auto &c : b->categories)
            on += c->tick != Tick::Unticked ? 1 : 0;
        b->tick = on == 0 ? Tick::Unticked : (on == b->categories.size() ? Tick::Ticked : Tick::Partly);
    }
    return true;
}

int runBrowsers(const QStringList &args)
{
    bool clean = false, closeBrowsers = false;
    QString home;
    QStringList only;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // "clean" counts only as the first word, and --only and --close-browsers only after it, so
        // a plain listing refuses them. An option at the end without its value falls through to
        // the last branch and is refused too.
        if (i == 0 && a == QLatin1String("clean"))
            clean = true;
        else if (clean && a == QLatin1String("--close-browsers"))
            closeBrowsers = true;
        else if (clean && a == QLatin1String("--only") && i + 1 < args.size())
            only << args[++i];
        else if (a == QLatin1String("--home") && i + 1 < args.size())
            home = args[++i];
        else {
            cli::fail(QStringLiteral("unexpected argument '%1'").arg(oneLine(a)));
            return 2;
        }
    }
    // Asked before the scan, so a missing --yes costs no time. A dry run removes nothing and needs
    // no confirmation.
    if (clean && !cli::options().yes && !cli::options().dryRun) {
        cli::fail(QStringLiteral("clean removes browser data for good; confirm with --yes"),
                  QStringLiteral("confirmation-missing"));
        return cli::exitStatus(cli::Outcome::Refused);
    }
    BrowserCleanerWorkflow::Dependencies deps;
    deps.places = platform::browserPlacesForThisUser(home);
    deps.closeWaitMs = CloseWaitMs;
    BrowserCleanerWorkflow workflow(deps);
    runStep(workflow, &BrowserCleanerWorkflow::scanFinished, [&] { return workflow.startScan(); });
    // A reference to the workflow's own tree: startClean is given no selection, so the ticks that
    // applyOnly sets here are what reaches it.
    BrowserTree &tree = workflow.tree();
    cli::Result result;
    if (!clean) {
        printTree(tree);
        result.fields.insert(QStringLiteral("profiles"), treeJson(tree));
        return cli::finish(result);
    }
    result.isRun = true;
    if (!only.isEmpty() && !applyOnly(tree, only))
        return cli::exitStatus(cli::Outcome::NotFound);
    // Comes after --only, so the listing shows the selection a real run would start from, and
    // before the check for running browsers, so a dry run never closes one.
    if (cli::options().dryRun) {
        printTree(tree);
        result.fields.insert(QStringLiteral("profiles"), treeJson(tree));
        return cli::finish(result);
    }
    const QList<RunningBrowsers::Running> running = workflow.runningBeforeClean();
    if (!running.isEmpty()) {
        for (const auto &r : running)
            std::fprintf(stderr, "running: %s (%s, pid %lld)\n", r.program.toUtf8().constData(),
                         r.name.toUtf8().constData(), qlonglong(r.pid));
        if (!closeBrowsers) {
            cli::fail(QStringLiteral("close the browsers first, or give --close-browsers"),
                      QStringLiteral("browser-running"));
            return cli::exitStatus(cli::Outcome::Refused);
        }
        // Starts as false so that a close that could not even begin is refused like one that timed
        // out.
        bool closed = false;
        QObject::connect(&workflow, &BrowserCleanerWorkflow::closeFinished, [&closed](bool all) { closed = all; });
        runStep(workflow, &BrowserCleanerWorkflow::closeFinished, [&] { return workflow.startClose(running); });
        if (!closed) {
            cli::fail(QStringLiteral("the browsers did not exit; nothing was cleaned"),
                      QStringLiteral("browser-running"));
            return cli::exitStatus(cli::Outcome::Refused);
        }
    }
    // A browser that exited while we waited may have written more: it is measured anew.
    const bool remeasure = !running.isEmpty();
    // Reached with nothing ticked only when the scan's own selection is empty, as a successful
    // --only has ticked something. There is nothing to clean, so the tree is listed and the run
    // ends without a failure.
    if (!BrowserSelection::anySelected(tree)) {
        printTree(tree);
        result.fields.insert(QStringLiteral("profiles"), treeJson(tree));
        return cli::finish(result);
    }
    runStep(workflow, &BrowserCleanerWorkflow::cleanFinished, [&] { return workflow.startClean(remeasure); });
    const BrowserCleaner::Report &report = workflow.lastReport();
    printTree(tree);
    for (const BrowserCleaner::CategoryResult &r : report.categories) {
        const bool cleared = r.outcome == BrowserCleaner::Outcome::Cleared;
        // The last branch takes whatever outcome is not named before it, so a new Outcome value
        // would read as "left" until it gets a word here.
        const char *outcome = cleared                                            ? "cleared"
                              : r.outcome == BrowserCleaner::Outcome::Cancelled  ? "cancelled"
                              : r.outcome == BrowserCleaner::Outcome::Unreadable ? "unreadable"
                                                                                 : "left";
        QJsonObject item{{QStringLiteral("browser"), r.browser},
                         {QStringLiteral("category"), r.category},
                         {QStringLiteral("outcome"), QLatin1String(outcome)},
                         {QStringLiteral("erased"), cleared},
                         {QStringLiteral("before"), measureJson(r.before)},
                         {QStringLiteral("after"), measureJson(r.after)}};
        if (!cleared)
            item.insert(QStringLiteral("reason"), BrowserTexts::leftText(r.after, r.reason));
        // One object serves both the event and the final result, so the two cannot disagree about
        // a category.
        cli::event("item", item);
        result.items.append(item);
        if (cleared)
            continue;
        const QString text = r.outcome == BrowserCleaner::Outcome::Cancelled
                                 ? QStringLiteral("已取消，未清理")
                                 : BrowserTexts::leftText(r.after, r.reason);
        std::fprintf(stderr, "%s / %s: %s\n", r.browser.toUtf8().constData(),
                     BrowserTexts::label(r.category).toUtf8().constData(), text.toUtf8().constData());
    }
    result.fields.insert(QStringLiteral("profiles"), treeJson(tree));
    // A single category left over is enough for Failures; the items above already say which one
    // and why.
    result.outcome = report.allCleared() ? cli::Outcome::Done : cli::Outcome::Failures;
    if (!report.allCleared())
        cli::fail(QStringLiteral("仍有残留"));
    return cli::finish(result);
}

// The initialiser does the registering at program start, so no other code has to name this
// command. The flags at the end list the shared options it takes; --yes and --dry-run are read
// through cli::options() and not from args.
const bool registered = registerCliCommand(
    {"browsers",
     "  browsers [--home DIR] [--json]\n"
     "               list the browsers found with their categories, sizes and selection\n"
     "  browsers clean --yes|--dry-run [--only BROWSER/CATEGORY]... [--close-browsers] [--home DIR] [--json]\n"
     "               clean every profile of every browser, or what --only names, then list what is left;\n"
     "               BROWSER is a row's name, a key (all its profiles) or KEY:PROFILE (\"Chromium:Profile 1\")",
     runBrowsers, nullptr, cli::Json | cli::Yes | cli::DryRun});

} // namespace
