#include "core/browser/BrowserScan.h"

#include "core/browser/BrowserCatalogue.h"
#include "core/browser/BrowserRules.h"
#include "core/browser/BrowserTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace BrowserScan {

namespace {

using platform::BrowserPlaces;

constexpr int MaxDepth = 8;

// The keys of the [Desktop Entry] group that decide whether and how it is listed.
bool readDesktopEntry(const QString &path, FoundApplication &app)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024)
        return false;
    bool inEntry = false;
    QString type;
    bool hidden = false;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Name"))
            app.name = value;
        else if (key == QLatin1String("Icon"))
            app.iconName = value;
        else if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
    }
    return !hidden && type == QLatin1String("Application") && !app.name.isEmpty();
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
        if (readDesktopEntry(fi.filePath(), app))
            found << app;
    }
}

void bundles(const QString &folder, int depth, QList<FoundApplication> &found)
{
    const QFileInfoList list = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : list) {
        if (fi.suffix() == QLatin1String("app"))
            found << FoundApplication{fi.fileName(), fi.filePath()};
        else if (depth < MaxDepth)
            bundles(fi.filePath(), depth + 1, found);
    }
}

} // namespace

QList<FoundApplication> findApplications(const BrowserPlaces &places)
{
    QList<FoundApplication> found;
    QSet<QString> seenIds;
    for (const QString &folder : places.applicationFolders) {
        const QString path = places.root + folder;
        if (places.layout == BrowserPlaces::Layout::Linux)
            desktopEntries(path, path, 0, seenIds, found);
        else
            bundles(path, 0, found);
    }
    return found;
}

void remeasure(BrowerObj &category, const BrowserPlaces &places)
{
    category.measure = BrowserRules::measure(category, places);
    category.size = BrowserTexts::sizeText(category.measure);
}

void fillCategories(BrowerObj &browser, const BrowserPlaces &places)
{
    // Read afresh for every browser, as a resource replaced meanwhile counts.
    const std::optional<BrowserCatalogue> catalogue = BrowserCatalogue::load(places.catalogue);
    if (!catalogue)
        return;
    for (const auto &[key, templates] : catalogue->entry(BrowserKinds::key(browser.kind))) {
        BrowerObj *c = browser.addCategory(key, templates);
        c->iconName = BrowserTexts::iconName(key);
        if (browser.kind == BrowserKind::Safari)
            c->isSelect = 0;
        remeasure(*c, places);
    }
}

BrowserTree scan(const BrowserPlaces &places, const CancelToken &cancel, const ScanProgress &progress)
{
    BrowserTree tree;
    for (const FoundApplication &app : findApplications(places)) {
        for (BrowserKind kind : BrowserKinds::discoveryOrder()) {
            if (cancel.isCancelled())
                return tree;
            if (!app.name.contains(BrowserKinds::key(kind)))
                continue;
            auto node = std::make_unique<BrowerObj>();
            node->name = app.name;
            node->kind = kind;
            node->iconName = app.iconName;
            node->isSelect = kind == BrowserKind::Safari ? 0 : 1;
            fillCategories(*node, places);
            if (progress)
                progress(*node);
            tree.push_back(std::move(node));
        }
    }
    return tree;
}

} // namespace BrowserScan
