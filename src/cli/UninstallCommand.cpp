// dravoni-cli apps and uninstall: the uninstaller's catalogue with sizes, and
// the removal of one item with the related files it left, through the same
// executor as the window. uninstall-helper is the executor's administrator
// side, which pkexec starts.
#include "cli/CliCommand.h"

#include "core/erasure/EraseTexts.h"
#include "core/settings/SizeText.h"
#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/PrivilegedHelper.h"
#include "core/uninstall/RelatedFilesScanner.h"
#include "core/uninstall/RemovalExecutor.h"
#include "core/uninstall/UninstallTexts.h"
#include "platform/UninstallProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QByteArray line(const QString &s)
{
    return oneLine(s).toUtf8();
}

// A path as the erase output writes it: one line, control characters escaped.
QByteArray shown(const QByteArray &path)
{
    return EraseTexts::displayPath(path).toUtf8();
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
    QList<AMAppItem> items = AppCatalogue::sorted(AppCatalogue::search(AppCatalogue::scan(profile, kind), search),
                                                  AppCatalogue::SortKey::Name, false);
    std::printf("%s\n", UninstallTexts::headerTitle(kind, int(items.size())).trimmed().toUtf8().constData());
    // The size a removal as offered frees: the item with what is ticked at
    // first, as the window shows it.
    for (AMAppItem &item : items) {
        item.sizeBytes = RelatedFilesScanner::tickedBytes(RelatedFilesScanner::relatedFilesToItem(profile, item));
        printItem(item);
    }
    return 0;
}

// The item the user named: by path, identifier, package, or one of its names
// (shown, untranslated or translated Name, GenericName, Keywords, the program),
// in any kind.
QList<AMAppItem> findItems(const platform::UninstallProfile &profile, const QString &what)
{
    QList<AMAppItem> found;
    for (AppKind kind : {AppKind::Applications, AppKind::Widgets, AppKind::Plugins}) {
        for (const AMAppItem &item : AppCatalogue::scan(profile, kind)) {
            if (item.displayPath() == what || item.bundleID == what
                || (!item.packageName.isEmpty() && item.packageName == what)
                || AppCatalogue::matchesName(item, what, true))
                found << item;
        }
    }
    return found;
}

QString absolute(const QString &path)
{
    return QFileInfo(path).isAbsolute() ? QDir::cleanPath(path)
                                        : QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + path);
}

int runUninstall(const QStringList &args)
{
    QString what;
    bool yes = false;
    bool purge = false;
    QStringList included;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--yes")) {
            yes = true;
        } else if (a == QLatin1String("--purge")) {
            purge = true;
        } else if (a == QLatin1String("--include") && i + 1 < args.size()) {
            included << absolute(args[++i]);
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
            std::fprintf(stderr, "  %s\t%s\n", line(item.name).constData(), shown(item.path).constData());
        return 2;
    }
    // A file that two search terms found is listed and removed once.
    QList<AMAppItem> group;
    QSet<QByteArray> listed;
    for (const AMAppItem &element : RelatedFilesScanner::relatedFilesToItem(profile, found.first()))
        if (!listed.contains(element.path)) {
            listed.insert(element.path);
            group << element;
        }
    // What goes: every certain element, and the loose ones the user named.
    QList<AMAppItem> chosen;
    QSet<QByteArray> going;
    QStringList unknown = included;
    for (const AMAppItem &element : std::as_const(group)) {
        const bool named = included.contains(QDir::cleanPath(element.displayPath()));
        unknown.removeAll(QDir::cleanPath(element.displayPath()));
        if (element.startsTicked() || named) {
            chosen << element;
            going.insert(element.path);
        }
    }
    if (!unknown.isEmpty()) {
        for (const QString &u : std::as_const(unknown))
            std::fprintf(stderr, "dravoni-cli uninstall: --include %s is not one of the listed items\n",
                         u.toLocal8Bit().constData());
        return 2;
    }
    if (purge && found.first().owner != OwnerKind::DebPackage) {
        std::fprintf(stderr, "dravoni-cli uninstall: --purge applies to packages only\n");
        return 2;
    }
    // SIZE, what it is, whether it goes, the path; a loose item says why.
    for (const AMAppItem &element : std::as_const(group)) {
        const bool goes = going.contains(element.path);
        std::printf("%s\t%s\t%s\t%s\n", line(element.sizeText()).constData(),
                    line(UninstallTexts::elementText(element)).constData(), goes ? "remove" : "keep",
                    shown(element.path).constData());
        if (!element.reason.isEmpty())
            std::printf("\t%s\n", line(element.reason).constData());
    }
    for (const QString &stays :
         UninstallTexts::stayingLines(group.first(), [](const QByteArray &p) { return EraseTexts::displayPath(p); }))
        std::printf("%s\n", line(stays).constData());
    if (!yes) {
        std::printf("nothing removed: add --yes to remove what is marked remove (%d)", int(chosen.size()));
        if (chosen.size() < group.size())
            std::printf(" (name a kept item with --include PATH to remove it too)");
        std::printf("\n");
        return 0;
    }
    // The item first, as the application; the rest is its data.
    RemovalPlan plan;
    RemovalGroup removal;
    removal.listed = group.first();
    for (const AMAppItem &element : std::as_const(chosen)) {
        if (element.path == group.first().path)
            removal.application = element;
        else
            removal.data << element;
    }
    for (const AMAppItem &element : std::as_const(group))
        if (!going.contains(element.path))
            removal.kept << element;
    plan.groups << removal;
    plan.purgeConfiguration = purge;
    RemovalExecutor executor(
        {RemovalExecutor::defaultHelperProgram(), profile.applicationFolders + profile.otherEntryFolders});
    const RemovalSummary summary = executor.run(plan, {}, [](const RemovalProgress &p, const ItemRemoval &r) {
        std::printf("%3d%%\t%s\t%s\n", p.percent, line(UninstallTexts::outcomeText(r.outcome)).constData(),
                    shown(r.item.path).constData());
        if (!r.detail.isEmpty())
            std::printf("\t%s\n", line(r.detail).constData());
        std::fflush(stdout);
    });
    std::printf("%s\n", UninstallTexts::finalMessage(summary).toUtf8().constData());
    for (const QString &kept :
         UninstallTexts::keptLines(summary, [](const QByteArray &p) { return EraseTexts::displayPath(p); }))
        std::printf("  %s\n", line(kept).constData());
    for (const ItemRemoval &r : summary.items)
        if (!r.succeeded())
            for (const QString &failure :
                 UninstallTexts::failureLines(r, [](const QByteArray &path) { return EraseTexts::displayPath(path); }))
                std::printf("  %s\n", line(failure).constData());
    return summary.failedCount() == 0 && summary.allGone() ? 0 : 1;
}

// The administrator's side: pkexec runs it as root for the user in
// PKEXEC_UID, whose reach bounds what it removes. It takes the run's plan,
// then answers one request of it at a time so that the run decides each
// next step from what happened.
int runHelper(const QStringList &args)
{
    if (!args.isEmpty())
        return 2;
    PrivilegedHelper helper(HelperReach::ofUser(uid_t(helperCaller())));
    serveHelperRequests(PrivilegedHelper::readyLine(), QByteArrayLiteral("bad"), [&](const QByteArray &request) {
        // Nothing is said while the plan is being read.
        if (const std::optional<QByteArray> answer = helper.answer(request))
            writeAnswerLine(*answer);
    });
    return 0;
}

const bool appsRegistered = registerCliCommand(
    {"apps",
     "  apps [--kind apps|widgets|plugins] [--search TEXT]\n"
     "               list what the uninstaller offers (name, identifier, version, size, owner, path)",
     runApps});
const bool uninstallRegistered = registerCliCommand(
    {"uninstall",
     "  uninstall ITEM [--yes] [--include PATH]... [--purge]\n"
     "               list what removing ITEM (a path, identifier, package or name) takes and with --yes remove\n"
     "               what is marked remove; an item marked keep (可能相关) goes only when named with --include;\n"
     "               --purge also removes a package's system-wide configuration",
     runUninstall});
const bool helperRegistered = registerCliCommand(
    {"uninstall-helper",
     "  uninstall-helper\n"
     "               the uninstaller's administrator step, started through pkexec (requests on standard input)",
     runHelper});

} // namespace
