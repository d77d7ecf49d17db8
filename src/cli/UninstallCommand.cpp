// dravoni-cli apps and uninstall: the uninstaller's catalogue with sizes, and
// the removal of one item with the related files it left, through the same
// executor as the window. uninstall-helper is the executor's administrator
// side, which pkexec starts.
#include "cli/CliCommand.h"

#include "core/settings/SizeText.h"
#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/RelatedFilesScanner.h"
#include "core/uninstall/RemovalExecutor.h"
#include "core/uninstall/UninstallTexts.h"
#include "platform/UninstallProfile.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace {

QByteArray line(const QString &s)
{
    return oneLine(s).toUtf8();
}

std::optional<AppKind> kindFromName(const QString &name)
{
    if (name == QLatin1String("apps"))
        return AppKind::Applications;
    if (name == QLatin1String("widgets"))
        return AppKind::Widgets;
    if (name == QLatin1String("plugins"))
        return AppKind::Plugins;
    return std::nullopt;
}

void printItem(const AMAppItem &item)
{
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", line(item.name).constData(), line(item.bundleID).constData(),
                line(item.bundleVersion).constData(), line(item.sizeText()).constData(),
                line(UninstallTexts::ownerText(item.owner)).constData(), line(item.displayPath()).constData());
}

int runApps(const QStringList &args)
{
    AppKind kind = AppKind::Applications;
    QString search;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--kind") && i + 1 < args.size()) {
            const std::optional<AppKind> k = kindFromName(args[++i]);
            if (!k) {
                std::fprintf(stderr, "dravoni-cli apps: --kind takes apps, widgets or plugins\n");
                return 2;
            }
            kind = *k;
        } else if (args[i] == QLatin1String("--search") && i + 1 < args.size()) {
            search = args[++i];
        } else {
            std::fprintf(stderr, "dravoni-cli apps: unexpected argument '%s'\n", args[i].toLocal8Bit().constData());
            return 2;
        }
    }
    const platform::UninstallProfile profile = platform::uninstallProfile();
    QList<AMAppItem> items = AppCatalogue::search(AppCatalogue::scan(profile, kind), search);
    std::printf("%s\n", UninstallTexts::headerTitle(kind, int(items.size())).trimmed().toUtf8().constData());
    for (AMAppItem &item : items) {
        item.sizeBytes = AppCatalogue::measure(item);
        printItem(item);
    }
    return 0;
}

// The item the user named: by path, identifier, package or name, in any kind.
QList<AMAppItem> findItems(const platform::UninstallProfile &profile, const QString &what)
{
    QList<AMAppItem> found;
    for (AppKind kind : {AppKind::Applications, AppKind::Widgets, AppKind::Plugins}) {
        for (const AMAppItem &item : AppCatalogue::scan(profile, kind)) {
            if (item.displayPath() == what || item.bundleID == what || (!item.packageName.isEmpty() && item.packageName == what)
                || item.name.compare(what, Qt::CaseInsensitive) == 0)
                found << item;
        }
    }
    return found;
}

int runUninstall(const QStringList &args)
{
    QString what;
    bool yes = false;
    for (const QString &a : args) {
        if (a == QLatin1String("--yes")) {
            yes = true;
        } else if (what.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            what = a;
        } else {
            std::fprintf(stderr, "dravoni-cli uninstall: unexpected argument '%s'\n", a.toLocal8Bit().constData());
            return 2;
        }
    }
    if (what.isEmpty()) {
        std::fprintf(stderr, "dravoni-cli uninstall: name the item to remove\n");
        return 2;
    }
    const platform::UninstallProfile profile = platform::uninstallProfile();
    const QList<AMAppItem> found = findItems(profile, what);
    if (found.isEmpty()) {
        std::fprintf(stderr, "dravoni-cli uninstall: no item '%s' in the catalogue\n", what.toLocal8Bit().constData());
        return 1;
    }
    if (found.size() > 1) {
        std::fprintf(stderr, "dravoni-cli uninstall: '%s' names %d items; give one path:\n",
                     what.toLocal8Bit().constData(), int(found.size()));
        for (const AMAppItem &item : found)
            std::fprintf(stderr, "  %s\n", line(item.displayPath()).constData());
        return 2;
    }
    const QList<AMAppItem> group = RelatedFilesScanner::relatedFilesToItem(profile, found.first());
    for (const AMAppItem &element : group)
        std::printf("%s\t%s\n", line(element.sizeText()).constData(), line(element.displayPath()).constData());
    if (!yes) {
        std::printf("nothing removed: add --yes to remove these %d items\n", int(group.size()));
        return 0;
    }
    RemovalExecutor executor;
    const RemovalSummary summary = executor.run(group, {}, [](const RemovalProgress &p, const ItemRemoval &r) {
        std::printf("%3d%%\t%s\t%s\n", p.percent, line(UninstallTexts::outcomeText(r.outcome)).constData(),
                    line(p.path).constData());
        if (!r.detail.isEmpty())
            std::printf("\t%s\n", line(r.detail).constData());
        std::fflush(stdout);
    });
    std::printf("%s\n", UninstallTexts::finalMessage(summary).toUtf8().constData());
    for (const ItemRemoval &r : summary.items)
        if (!r.succeeded())
            std::printf("  %s\n", line(r.item.displayPath()).constData());
    return summary.failedCount() == 0 ? 0 : 1;
}

int runHelper(const QStringList &args)
{
    if (!args.isEmpty())
        return 2;
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    // A run holds at most a few thousand requests.
    const QByteArray answers = RemovalExecutor::runPrivilegedRequests(in.read(16 * 1024 * 1024));
    std::fwrite(answers.constData(), 1, size_t(answers.size()), stdout);
    return 0;
}

const bool appsRegistered = registerCliCommand(
    {"apps",
     "  apps [--kind apps|widgets|plugins] [--search TEXT]\n"
     "               list what the uninstaller offers (name, identifier, version, size, owner, path)",
     runApps});
const bool uninstallRegistered = registerCliCommand(
    {"uninstall",
     "  uninstall ITEM [--yes]\n"
     "               show the related files of ITEM (a path, identifier, package or name) and with --yes remove them",
     runUninstall});
const bool helperRegistered = registerCliCommand(
    {"uninstall-helper",
     "  uninstall-helper\n"
     "               the uninstaller's administrator step, started through pkexec (requests on standard input)",
     runHelper});

} // namespace
