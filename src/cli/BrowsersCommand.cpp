// dravoni-cli browsers: the browser cleaner's scanned tree, and cleaning it.
#include "cli/CliCommand.h"

#include "core/browser/BrowserCleaner.h"
#include "core/browser/BrowserCleanerWorkflow.h"
#include "core/browser/BrowserScan.h"
#include "core/browser/BrowserTexts.h"
#include "core/browser/RunningBrowsers.h"
#include "platform/BrowserPlaces.h"
#include "platform/RunningProcesses.h"

#include <QEventLoop>

#include <cstdio>

namespace {

// Browsers get this long to write their files and exit after the signal.
constexpr int CloseWaitMs = 15000;

// Starts one step of the workflow and waits here until it has ended.
template<typename Signal, typename Start>
void runStep(BrowserCleanerWorkflow &workflow, Signal ended, Start start)
{
    QEventLoop loop;
    QObject::connect(&workflow, ended, &loop, &QEventLoop::quit);
    if (start())
        loop.exec();
}

void printTree(const BrowserTree &tree)
{
    for (const auto &b : tree) {
        std::printf("browser=%s\tkey=%s\tselected=%d\n", oneLine(b->name).toUtf8().constData(),
                    BrowserKinds::key(b->kind).toUtf8().constData(), b->isSelect);
        for (const auto &c : b->chrArr) {
            std::printf("\tcategory=%s\tlabel=%s\tsize=%s\tselected=%d\n", oneLine(c->name).toUtf8().constData(),
                        BrowserTexts::label(c->name).toUtf8().constData(), c->size.toUtf8().constData(), c->isSelect);
        }
    }
}

// "--only BROWSER/CATEGORY": BROWSER is a node's name or its key, CATEGORY a key.
bool applyOnly(BrowserTree &tree, const QStringList &only)
{
    for (auto &b : tree) {
        for (auto &c : b->chrArr)
            c->isSelect = 0;
        b->isSelect = 0;
    }
    for (const QString &item : only) {
        const int slash = item.indexOf(QLatin1Char('/'));
        const QString browser = slash < 0 ? item : item.left(slash);
        const QString category = slash < 0 ? QString() : item.mid(slash + 1);
        bool matched = false;
        for (auto &b : tree) {
            if (b->name != browser && BrowserKinds::key(b->kind) != browser)
                continue;
            for (auto &c : b->chrArr) {
                if (category.isEmpty() || c->name == category) {
                    c->isSelect = 1;
                    matched = true;
                }
            }
        }
        if (!matched) {
            std::fprintf(stderr, "dravoni-cli browsers: nothing found for --only '%s'\n", item.toLocal8Bit().constData());
            return false;
        }
    }
    for (auto &b : tree) {
        size_t on = 0;
        for (auto &c : b->chrArr)
            on += c->isSelect ? 1 : 0;
        b->isSelect = on == 0 ? 0 : (on == b->chrArr.size() ? 1 : 2);
    }
    return true;
}

int runBrowsers(const QStringList &args)
{
    bool clean = false, yes = false, closeBrowsers = false;
    QString home;
    QStringList only;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (i == 0 && a == QLatin1String("clean"))
            clean = true;
        else if (clean && a == QLatin1String("--yes"))
            yes = true;
        else if (clean && a == QLatin1String("--close-browsers"))
            closeBrowsers = true;
        else if (clean && a == QLatin1String("--only") && i + 1 < args.size())
            only << args[++i];
        else if (a == QLatin1String("--home") && i + 1 < args.size())
            home = args[++i];
        else {
            std::fprintf(stderr, "dravoni-cli browsers: unexpected argument '%s'\n", a.toLocal8Bit().constData());
            return 2;
        }
    }
    if (clean && !yes) {
        std::fprintf(stderr, "dravoni-cli browsers clean: removes browser data for good; confirm with --yes\n");
        return 2;
    }
    BrowserCleanerWorkflow::Dependencies deps;
    deps.places = platform::browserPlacesForThisUser(home);
    deps.closeWaitMs = CloseWaitMs;
    BrowserCleanerWorkflow workflow(deps);
    runStep(workflow, &BrowserCleanerWorkflow::scanFinished, [&] { return workflow.startScan(); });
    BrowserTree &tree = workflow.tree();
    if (!clean) {
        printTree(tree);
        return 0;
    }
    if (!only.isEmpty() && !applyOnly(tree, only))
        return 2;
    const QList<RunningBrowsers::Running> running = workflow.runningBeforeClean();
    if (!running.isEmpty()) {
        for (const auto &r : running)
            std::fprintf(stderr, "running: %s (pid %lld)\n", r.program.toUtf8().constData(), qlonglong(r.pid));
        if (!closeBrowsers) {
            std::fprintf(stderr, "dravoni-cli browsers clean: close the browsers first, or give --close-browsers\n");
            return 3;
        }
        bool closed = false;
        QObject::connect(&workflow, &BrowserCleanerWorkflow::closeFinished, [&closed](bool all) { closed = all; });
        runStep(workflow, &BrowserCleanerWorkflow::closeFinished, [&] { return workflow.startClose(running); });
        if (!closed) {
            std::fprintf(stderr, "dravoni-cli browsers clean: the browsers did not exit; nothing was cleaned\n");
            return 3;
        }
    }
    // A browser that exited while we waited may have written more: it is measured anew.
    const bool remeasure = !running.isEmpty();
    if (!BrowserSelection::anySelected(tree)) {
        printTree(tree);
        return 0;
    }
    runStep(workflow, &BrowserCleanerWorkflow::cleanFinished, [&] { return workflow.startClean(remeasure); });
    const BrowserCleaner::Report &report = workflow.lastReport();
    printTree(tree);
    for (const BrowserCleaner::CategoryResult &r : report.categories) {
        if (r.outcome != BrowserCleaner::Outcome::Cleared)
            std::fprintf(stderr, "%s / %s: %s\n", r.browser.toUtf8().constData(),
                         BrowserTexts::label(r.category).toUtf8().constData(),
                         BrowserTexts::leftText(r.after).toUtf8().constData());
    }
    return report.allCleared() ? 0 : 1;
}

const bool registered = registerCliCommand(
    {"browsers",
     "  browsers [--home DIR]\n"
     "               list the browsers found with their categories, sizes and selection\n"
     "  browsers clean --yes [--only BROWSER/CATEGORY]... [--close-browsers] [--home DIR]\n"
     "               clean the default selection or the listed categories, then list what is left",
     runBrowsers});

} // namespace
