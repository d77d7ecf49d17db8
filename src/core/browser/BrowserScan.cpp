#include "core/browser/BrowserScan.h"

#include "core/browser/BrowserCatalogue.h"
#include "core/browser/BrowserFiles.h"
#include "core/browser/BrowserRules.h"
#include "core/browser/BrowserTexts.h"
#include "core/browser/ChromiumProfiles.h"
#include "core/browser/FirefoxProfiles.h"
#include "core/desktop/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>

namespace BrowserScan {

namespace {

using platform::BrowserPlaces;

constexpr int MaxDepth = 8;

// The keys of the [Desktop Entry] group that decide whether and how it is
// listed. The name is the entry's Chinese one, as the uninstaller shows it.
bool readDesktopEntry(const QString &path, FoundApplication &app)
{
    const std::optional<DesktopEntry> e = DesktopEntry::read(QFile::encodeName(path));
    if (!e || e->isTrue(QStringLiteral("Hidden")) || e->value(QStringLiteral("Type")) != QLatin1String("Application"))
        return false;
    app.name = e->chineseValue(QStringLiteral("Name"));
    app.iconName = e->value(QStringLiteral("Icon"));
    const QStringList exec = e->execArguments();
    if (!exec.isEmpty())
        app.program = QFileInfo(exec.first()).fileName();
    return !app.name.isEmpty();
}

void desktopEntries(const QString &root, const QString &folder, int depth, QSet<QString> &seenIds,
                    QList<FoundApplication> &found)
{
    const QFileInfoList list = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : list) {
        if (fi.isDir()) {
            if (depth < MaxDepth)
                desktopEntries(root, fi.filePath(), depth + 1, seenIds, found);
            continue;
        }
        if (fi.suffix() != QLatin1String("desktop"))
            continue;
        // An entry in an earlier folder hides one of the same id in a later one.
        const QString id = QDir(root).relativeFilePath(fi.filePath()).replace(QLatin1Char('/'), QLatin1Char('-'));
        if (seenIds.contains(id))
            continue;
        seenIds.insert(id);
        FoundApplication app;
        app.id = fi.completeBaseName();
        if (readDesktopEntry(fi.filePath(), app))
            found << app;
    }
}

} // namespace

QList<FoundApplication> findApplications(const BrowserPlaces &places)
{
    QList<FoundApplication> found;
    QSet<QString> seenIds;
    for (const QString &folder : places.applicationFolders) {
        const QString path = places.root + folder;
        desktopEntries(path, path, 0, seenIds, found);
    }
    return found;
}

void remeasure(BrowserNode &category)
{
    category.measure = BrowserRules::measure(category);
    category.size = BrowserTexts::sizeText(category.measure);
}

namespace {

std::optional<BrowserCatalogue> catalogueOf(const BrowserPlaces &places)
{
    return BrowserCatalogue::load(places.catalogue);
}

bool installed(const BrowserEntry &e, const BrowserPlaces &places)
{
    for (const QString &exe : e.executables) {
        if (exe.startsWith(QLatin1Char('/')) && QFileInfo::exists(places.root + exe))
            return true;
    }
    return false;
}

// The name a browser is shown by: its desktop entry's Chinese name, as the
// uninstaller lists it, found by the entry's file name or icon being the
// catalogue's program or icon; the catalogue's name when none is installed.
QString shownName(const BrowserEntry &e, const QList<FoundApplication> &apps)
{
    for (const FoundApplication &app : apps) {
        if (app.id == e.icon || e.programs.contains(app.id))
            return app.name;
    }
    // An entry of another file name that starts the browser under its icon
    // (a distribution's own launcher).
    for (const FoundApplication &app : apps) {
        if (!e.icon.isEmpty() && app.iconName == e.icon && e.programs.contains(app.program))
            return app.name;
    }
    return e.name;
}

std::unique_ptr<BrowserNode> profileNode(const BrowserEntry &e, const QString &shown, const QString &root,
                                         const QString &id, const QString &profileName, int number, const QString &path,
                                         const QString &cache)
{
    auto node = std::make_unique<BrowserNode>();
    node->appName = shown;
    node->name = BrowserTexts::profileName(shown, profileName, number);
    node->key = e.key;
    node->family = e.family;
    node->iconName = e.icon;
    node->programs = e.programs;
    node->profileId = id;
    node->rootPath = root;
    node->profilePath = path;
    node->cachePath = cache;
    node->tick = Tick::Ticked;
    return node;
}

BrowserTree scanProfiles(const BrowserPlaces &places, const CancelToken &cancel, const ScanProgress &progress)
{
    BrowserTree tree;
    const std::optional<BrowserCatalogue> catalogue = catalogueOf(places);
    if (!catalogue)
        return tree;
    const QList<BrowserEntry> entries = catalogue->browsers();
    // A root two browsers share (Firefox and Firefox ESR both use
    // ~/.mozilla/firefox) is listed once, under the one installed here.
    QList<BrowserEntry> claimOrder = entries;
    std::stable_partition(claimOrder.begin(), claimOrder.end(),
                          [&places](const BrowserEntry &e) { return installed(e, places); });
    QHash<QString, QString> owner; // root folder -> browser key
    for (const BrowserEntry &e : claimOrder) {
        for (const BrowserEntry::Root &root : e.roots) {
            const QString folder = BrowserCatalogue::fill(root.profiles, places);
            if (!folder.isEmpty() && !owner.contains(QDir::cleanPath(folder)))
                owner.insert(QDir::cleanPath(folder), e.key);
        }
    }
    const QList<FoundApplication> apps = findApplications(places);
    for (const BrowserEntry &e : entries) {
        const QString shown = shownName(e, apps);
        for (const BrowserEntry::Root &root : e.roots) {
            if (cancel.isCancelled())
                return tree;
            const QString folder = BrowserCatalogue::fill(root.profiles, places);
            const QString cacheRoot = root.cache.isEmpty() ? QString() : BrowserCatalogue::fill(root.cache, places);
            if (folder.isEmpty())
                continue;
            const QString key = QDir::cleanPath(folder);
            if (owner.value(key) != e.key)
                continue;
            // A root that is a link could lead the cleaning anywhere, and one
            // this user cannot read hides its profiles: either is listed as
            // one row whose categories say why (measured through the same
            // rules, which reach nothing behind it), never left out as if
            // there were nothing.
            BrowserProblem unreachable = BrowserProblem::None;
            int error = 0;
            if (!BrowserFiles::openFolder(key, &unreachable, &error).valid()) {
                if (error == ENOENT || error == ENOTDIR || unreachable == BrowserProblem::None)
                    continue;
                tree.push_back(profileNode(e, shown, key, QString(), QString(), 1, key, cacheRoot));
                fillCategories(*tree.back());
                if (progress)
                    progress(*tree.back());
                continue;
            }
            if (e.family == BrowserFamily::Chromium) {
                for (const ChromiumProfiles::Profile &p : ChromiumProfiles::all(key)) {
                    const QString cache = cacheRoot.isEmpty()
                                              ? QString()
                                              : (p.id.isEmpty() ? cacheRoot : cacheRoot + QLatin1Char('/') + p.id);
                    tree.push_back(profileNode(e, shown, key, p.id, p.name, p.number, p.path, cache));
                    fillCategories(*tree.back());
                    if (progress)
                        progress(*tree.back());
                }
            } else {
                int number = 0;
                for (const FirefoxProfiles::Profile &p : FirefoxProfiles::all(key + QLatin1Char('/'))) {
                    ++number;
                    // Firefox keeps a relative profile's cache at the same place under
                    // the cache root. An absolute profile's is not there: a folder of
                    // its name under the cache root may be another profile's.
                    const QString cache = cacheRoot.isEmpty() || p.relative.isEmpty()
                                              ? QString()
                                              : cacheRoot + QLatin1Char('/') + p.relative;
                    tree.push_back(profileNode(e, shown, key, p.relative.isEmpty() ? p.path : p.relative, p.name,
                                               number, p.path, cache));
                    fillCategories(*tree.back());
                    if (progress)
                        progress(*tree.back());
                }
            }
        }
    }
    return tree;
}

} // namespace

QList<RunningBrowsers::Watched> watchedBrowsers(const BrowserPlaces &places)
{
    QList<RunningBrowsers::Watched> list;
    if (const std::optional<BrowserCatalogue> catalogue = catalogueOf(places)) {
        for (const BrowserEntry &e : catalogue->browsers())
            list << RunningBrowsers::Watched{e.name, e.programs};
    }
    return list;
}

BrowserNode *addUnfinished(BrowserNode &browser)
{
    for (const auto &c : browser.categories) {
        if (c->category == BrowserCategory::Unfinished)
            return c.get();
    }
    BrowserNode probe;
    probe.browser = &browser;
    probe.family = browser.family;
    probe.category = BrowserCategory::Unfinished;
    // Only what is there to see: a profile folder that cannot be read says
    // so in its own categories already.
    const BrowserMeasure left = BrowserRules::measure(probe);
    if (!left.readable() || left.traces == 0)
        return nullptr;
    BrowserNode *c = browser.addCategory(BrowserKinds::categoryKey(BrowserCategory::Unfinished));
    c->iconName = BrowserTexts::iconName(c->name);
    c->measure = left;
    c->size = BrowserTexts::sizeText(left);
    return c;
}

void fillCategories(BrowserNode &browser)
{
    for (const BrowserRules::Rule &rule : BrowserRules::rules(browser.family)) {
        const QString key = BrowserKinds::categoryKey(rule.category);
        BrowserNode *c = browser.addCategory(key);
        c->iconName = BrowserTexts::iconName(key);
        remeasure(*c);
    }
    addUnfinished(browser);
}

BrowserTree scan(const BrowserPlaces &places, const CancelToken &cancel, const ScanProgress &progress)
{
    return scanProfiles(places, cancel, progress);
}

} // namespace BrowserScan
