// dravoni-cli apps and uninstall: the uninstaller's catalogue with sizes, and
// the removal of one item with the related files it left, through the same
// executor as the window. uninstall-helper is the executor's administrator
// side, which pkexec starts.
#include "cli/CliCommand.h"
#include "cli/CliOutput.h"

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
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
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

// The names are matched exactly, including case. An empty result lets runApps report the accepted
// words instead of quietly listing applications.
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

// Fixed words for the JSON output, kept apart from the wording in UninstallTexts so that programs
// can compare them. The switch has no default, which lets a compiler warn when an outcome is added
// without a word here, and the return after it covers a value outside the list.
QString removalKey(RemovalOutcome outcome)
{
    using O = RemovalOutcome;
    switch (outcome) {
    case O::Removed: return QStringLiteral("removed");
    case O::AlreadyGone: return QStringLiteral("already-gone");
    case O::Replaced: return QStringLiteral("replaced");
    case O::PermissionDenied: return QStringLiteral("permission-denied");
    case O::AuthorizationFailed: return QStringLiteral("authorization-failed");
    case O::PackageManagerFailed: return QStringLiteral("package-manager-failed");
    case O::NeededByPackages: return QStringLiteral("needed-by-packages");
    case O::ProtectedPackage: return QStringLiteral("protected-package");
    case O::KeptWithApplication: return QStringLiteral("kept-with-application");
    case O::StillInstalled: return QStringLiteral("still-installed");
    case O::MountPointLeft: return QStringLiteral("mount-point-left");
    case O::ReadOnly: return QStringLiteral("read-only");
    case O::Failed: return QStringLiteral("failed");
    case O::Cancelled: return QStringLiteral("cancelled");
    }
    return QStringLiteral("failed");
}

QJsonObject itemJson(const AMAppItem &item)
{
    QJsonObject o{{QStringLiteral("name"), item.name},
                  {QStringLiteral("id"), item.bundleID},
                  {QStringLiteral("version"), item.bundleVersion},
                  {QStringLiteral("size"), item.sizeText()},
                  {QStringLiteral("owner"), UninstallTexts::ownerText(item.owner)},
                  {QStringLiteral("path"), cli::pathValue(item.path)}};
    // Left out when the size is unknown, so that a reader does not take a missing size for 0
    // bytes. A double holds whole numbers exactly up to 2^53, far above the size of an installed
    // item.
    if (item.sizeBytes)
        o.insert(QStringLiteral("bytes"), double(*item.sizeBytes));
    return o;
}

// Prints the same six values as itemJson, tab separated, in the order name, identifier, version,
// size, owner, path. Scripts may cut by column, so a new value belongs at the end.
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
    // An option that needs a value but comes last fails its i + 1 test and ends up in the last
    // branch as an unexpected argument.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--kind") && i + 1 < args.size()) {
            const std::optional<AppKind> k = kindFromName(args[++i]);
            if (!k) {
                cli::fail(QStringLiteral("--kind takes apps, widgets or plugins"));
                return 2;
            }
            kind = *k;
        } else if (args[i] == QLatin1String("--search") && i + 1 < args.size()) {
            search = args[++i];
        } else {
            cli::fail(QStringLiteral("unexpected argument '%1'").arg(oneLine(args[i])));
            return 2;
        }
    }
    const platform::UninstallProfile profile = platform::uninstallProfile();
    // The search narrows the list before the loop below looks up related files for each item, so
    // that work is spent just on items that will be shown. The sorting is by name, so replacing
    // the sizes afterwards does not upset the order.
    QList<AMAppItem> items = AppCatalogue::sorted(AppCatalogue::search(AppCatalogue::scan(profile, kind), search),
                                                  AppCatalogue::SortKey::Name, false);
    std::fprintf(cli::out(), "%s\n",
                 UninstallTexts::headerTitle(kind, int(items.size())).trimmed().toUtf8().constData());
    QJsonArray listed;
    // The size a removal as offered frees: the item with what is ticked at
    // first, as the window shows it.
    for (AMAppItem &item : items) {
        item.sizeBytes = RelatedFilesScanner::tickedBytes(RelatedFilesScanner::relatedFilesToItem(profile, item));
        if (cli::json())
            listed.append(itemJson(item));
        else
            printItem(item);
    }
    cli::Result result;
    // The array is filled in JSON mode alone. In readable mode the items were already printed one
    // by one and it stays empty.
    result.fields.insert(QStringLiteral("apps"), listed);
    return cli::finish(result);
}

// The item the user named: by path, identifier, package, or one of its names
// (shown, untranslated or translated Name, GenericName, Keywords, the program),
// in any kind.
QList<AMAppItem> findItems(const platform::UninstallProfile &profile, const QString &what)
{
    // Searches all three kinds to the end instead of stopping at the first hit, because
    // runUninstall has to know whether the name is ambiguous before it removes anything. The
    // argument must not be empty, as it would equal an empty identifier. runUninstall checks that
    // first.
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

// Works on the text alone: the path need not exist and symbolic links are not resolved. In
// /home/u, "../x/./y" becomes /home/x/y. The cleaned form is what the --include comparison in
// runUninstall needs, since it cleans the listed paths the same way.
QString absolute(const QString &path)
{
    return QFileInfo(path).isAbsolute() ? QDir::cleanPath(path)
                                        : QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + path);
}

// Runs in three stages: parse and find exactly one item, build and print the plan, then remove.
// Every refusal of the arguments happens in the first two, before the executor exists, so a
// mistyped option or path cannot leave a removal half done.
int runUninstall(const QStringList &args)
{
    QString what;
    // --dry-run wins when both are given, so adding it to a complete command line is enough to
    // turn the removal off.
    const bool yes = cli::options().yes && !cli::options().dryRun;
    bool purge = false;
    QStringList included;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--purge")) {
            purge = true;
        } else if (a == QLatin1String("--include") && i + 1 < args.size()) {
            // Made absolute at once, because the listed elements are compared by their full paths.
            included << absolute(args[++i]);
        } else if (what.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            // The first bare word is the item. A second one reaches the branch below and is
            // refused, so an unquoted name with a space in it does not remove whatever its first
            // word happens to match.
            what = a;
        } else {
            cli::fail(QStringLiteral("unexpected argument '%1'").arg(oneLine(a)));
            return 2;
        }
    }
    if (what.isEmpty()) {
        cli::fail(QStringLiteral("name the item to remove"));
        return 2;
    }
    const platform::UninstallProfile profile = platform::uninstallProfile();
    const QList<AMAppItem> found = findItems(profile, what);
    if (found.isEmpty()) {
        cli::fail(QStringLiteral("no item '%1' in the catalogue").arg(oneLine(what)));
        return cli::exitStatus(cli::Outcome::NotFound);
    }
    // Ambiguity is not resolved by guessing. The paths are printed so that the user can repeat the
    // command with one of them, since findItems also matches on the path.
    if (found.size() > 1) {
        cli::fail(QStringLiteral("'%1' names %2 items; give one path:").arg(oneLine(what)).arg(found.size()));
        for (const AMAppItem &item : found)
            std::fprintf(stderr, "  %s\t%s\n", line(item.name).constData(), shown(item.path).constData());
        return 2;
    }
    // A file that two search terms found is listed and removed once.
    QList<AMAppItem> group;
    // The first occurrence is the one kept, so the order of the scanner's list survives. The code
    // below treats group.first() as the item itself and therefore relies on relatedFilesToItem
    // returning a list that starts with it.
    QSet<QByteArray> listed;
    for (const AMAppItem &element : RelatedFilesScanner::relatedFilesToItem(profile, found.first()))
        if (!listed.contains(element.path)) {
            listed.insert(element.path);
            group << element;
        }
    // What goes: every certain element, and the loose ones the user named.
    QList<AMAppItem> chosen;
    QSet<QByteArray> going;
    // Starts as everything named with --include, and each listed element crosses its own path off.
    // removeAll also clears a path the user gave twice. Whatever is left at the end matched
    // nothing.
    QStringList unknown = included;
    for (const AMAppItem &element : std::as_const(group)) {
        const bool named = included.contains(QDir::cleanPath(element.displayPath()));
        unknown.removeAll(QDir::cleanPath(element.displayPath()));
        // Naming an element that would go anyway changes nothing, as it is added once either way.
        // going holds the same elements by path, for the quick lookups in the plan below.
        if (element.startsTicked() || named) {
            chosen << element;
            going.insert(element.path);
        }
    }
    // Stops the listing without --yes as well, so a wrong path shows up while the user is still
    // looking at the plan and not after part of it has gone.
    if (!unknown.isEmpty()) {
        for (const QString &u : std::as_const(unknown))
            cli::fail(QStringLiteral("--include %1 is not one of the listed items").arg(oneLine(u)));
        return 2;
    }
    // The first match decides this, since it is the one item left after the check for several.
    if (purge && found.first().owner != OwnerKind::DebPackage) {
        cli::fail(QStringLiteral("--purge applies to packages only"));
        return 2;
    }
    // SIZE, what it is, whether it goes, the path; a loose item says why.
    cli::Result result;
    result.isRun = true;
    QJsonArray planned;
    for (const AMAppItem &element : std::as_const(group)) {
        // The same set decides the printed word, the JSON action and later what lands in
        // removal.kept, so the plan shown and the plan carried out agree.
        const bool goes = going.contains(element.path);
        QJsonObject entry = itemJson(element);
        entry.insert(QStringLiteral("what"), UninstallTexts::elementText(element));
        entry.insert(QStringLiteral("action"), goes ? QStringLiteral("remove") : QStringLiteral("keep"));
        if (!element.reason.isEmpty())
            entry.insert(QStringLiteral("reason"), element.reason);
        planned.append(entry);
        std::fprintf(cli::out(), "%s\t%s\t%s\t%s\n", line(element.sizeText()).constData(),
                     line(UninstallTexts::elementText(element)).constData(), goes ? "remove" : "keep",
                     shown(element.path).constData());
        if (!element.reason.isEmpty())
            std::fprintf(cli::out(), "\t%s\n", line(element.reason).constData());
    }
    result.fields.insert(QStringLiteral("plan"), planned);
    QStringList staying;
    // These lines go out twice: printed here for a reader and added to the result as caveats for
    // JSON.
    for (const QString &stays :
         UninstallTexts::stayingLines(group.first(), [](const QByteArray &p) { return EraseTexts::displayPath(p); })) {
        std::fprintf(cli::out(), "%s\n", line(stays).constData());
        staying << stays;
    }
    result.caveats = staying;
    // Without --yes the command ends here with the plan printed and the default outcome. With 5
    // listed elements of which 3 are chosen it prints "(3)" and, as 3 is less than 5, the hint
    // about --include.
    if (!yes) {
        std::fprintf(cli::out(), "nothing removed: add --yes to remove what is marked remove (%d)", int(chosen.size()));
        if (chosen.size() < group.size())
            std::fprintf(cli::out(), " (name a kept item with --include PATH to remove it too)");
        std::fprintf(cli::out(), "\n");
        return cli::finish(result);
    }
    // The item first, as the application; the rest is its data.
    RemovalPlan plan;
    // Each element of the group ends in one of three places: application for the item itself, data
    // for the other chosen ones, kept for those that stay. The kept ones are passed along too, so
    // the executor is told about what remains and not just about what goes.
    RemovalGroup removal;
    removal.listed = group.first();
    for (const AMAppItem &element : std::as_const(chosen)) {
        // Paths tell the item from its related files. That is sound because the group was freed of
        // duplicate paths above.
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
    cli::ProgressLines progressLines;
    // The callback receives each item's result during the run and feeds three outputs: the event
    // stream, the final result and the readable line. It holds references to result and
    // progressLines, so both must be declared before this call and live until it returns.
    const RemovalSummary summary = executor.run(
        plan, {}, [&result, &progressLines](const RemovalProgress &p, const ItemRemoval &r) {
            progressLines.report({{QStringLiteral("itemsDone"), p.done}, {QStringLiteral("items"), p.total}});
            QJsonObject item{{QStringLiteral("path"), cli::pathValue(r.item.path)},
                             {QStringLiteral("outcome"), removalKey(r.outcome)},
                             {QStringLiteral("erased"), r.succeeded()},
                             {QStringLiteral("bytesFreed"), double(r.bytesFreed)}};
            // reason is present for failures alone, while detail can accompany a success too, so a
            // reader of the JSON should go by erased and not by the presence of detail.
            if (!r.succeeded())
                item.insert(QStringLiteral("reason"), UninstallTexts::outcomeText(r.outcome));
            if (!r.detail.isEmpty())
                item.insert(QStringLiteral("detail"), r.detail);
            cli::event("item", item);
            result.items.append(item);
            std::fprintf(cli::out(), "%3d%%\t%s\t%s\n", p.percent,
                         line(UninstallTexts::outcomeText(r.outcome)).constData(), shown(r.item.path).constData());
            if (!r.detail.isEmpty())
                std::fprintf(cli::out(), "\t%s\n", line(r.detail).constData());
            // Output to a pipe or file is buffered in blocks, so without the flush a program
            // following the run would see the items late and in bursts.
            std::fflush(cli::out());
        });
    std::fprintf(cli::out(), "%s\n", UninstallTexts::finalMessage(summary).toUtf8().constData());
    for (const QString &kept :
         UninstallTexts::keptLines(summary, [](const QByteArray &p) { return EraseTexts::displayPath(p); })) {
        std::fprintf(cli::out(), "  %s\n", line(kept).constData());
        result.caveats << kept;
    }
    // The progress lines above show failures as they happen. They are gathered again here below
    // the final message, where they are not lost among the successes.
    for (const ItemRemoval &r : summary.items)
        if (!r.succeeded())
            for (const QString &failure :
                 UninstallTexts::failureLines(r, [](const QByteArray &path) { return EraseTexts::displayPath(path); }))
                std::fprintf(cli::out(), "  %s\n", line(failure).constData());
    result.fields.insert(QStringLiteral("bytesFreed"), double(summary.bytesFreed()));
    // Refused as a whole before anything went: no right given, or packages
    // that others need or that are protected.
    const bool refusedWhole = !summary.items.isEmpty()
                              && std::all_of(summary.items.cbegin(), summary.items.cend(), [](const ItemRemoval &r) {
                                     return r.outcome == RemovalOutcome::AuthorizationFailed
                                            || r.outcome == RemovalOutcome::NeededByPackages
                                            || r.outcome == RemovalOutcome::ProtectedPackage
                                            || r.outcome == RemovalOutcome::KeptWithApplication;
                                 });
    // Both halves are needed: no item may have failed, and the summary must also say that
    // everything is gone.
    const bool done = summary.failedCount() == 0 && summary.allGone();
    if (!done)
        cli::fail(UninstallTexts::finalMessage(summary));
    // Success is tested first, then a refusal of the whole. Three items that all ended in
    // AuthorizationFailed give Refused, while two such items and one Removed give Failures,
    // because something has already been changed.
    result.outcome = done ? cli::Outcome::Done : refusedWhole ? cli::Outcome::Refused : cli::Outcome::Failures;
    return cli::finish(result);
}

// The administrator's side: pkexec runs it as root for the user in
// PKEXEC_UID, whose reach bounds what it removes. It takes the run's plan,
// then answers one request of it at a time so that the run decides each
// next step from what happened.
int runHelper(const QStringList &args)
{
    // Arguments are refused outright: the plan and the requests come over standard input, so
    // nothing on the command line can alter what is removed.
    if (!args.isEmpty())
        return 2;
    // One helper serves all the requests, so the plan it took from the first ones is still there
    // for those that follow. Creating it inside the callback would lose the plan between two
    // requests.
    PrivilegedHelper helper(HelperReach::ofUser(uid_t(helperCaller())));
    // The ready line goes in as an argument and the answers are written from the callback. An
    // empty optional means there is no answer yet and no line is written, so the other side must
    // not wait for a reply to each line it sends.
    serveHelperRequests(PrivilegedHelper::readyLine(), QByteArrayLiteral("bad"), [&](const QByteArray &request) {
        // Nothing is said while the plan is being read.
        if (const std::optional<QByteArray> answer = helper.answer(request))
            writeAnswerLine(*answer);
    });
    return 0;
}

const bool appsRegistered = registerCliCommand(
    {"apps",
     "  apps [--kind apps|widgets|plugins] [--search TEXT] [--json]\n"
     "               list what the uninstaller offers (name, identifier, version, size, owner, path)",
     runApps, nullptr, cli::Json});
// --yes and --dry-run are declared here and read through cli::options(). The argument loop of
// runUninstall has no case for them and would reject them as unexpected.
const bool uninstallRegistered = registerCliCommand(
    {"uninstall",
     "  uninstall ITEM [--yes|--dry-run] [--include PATH]... [--purge] [--json]\n"
     "               list what removing ITEM (a path, identifier, package or name) takes and with --yes remove\n"
     "               what is marked remove; an item marked keep (可能相关) goes only when named with --include;\n"
     "               --purge also removes a package's system-wide configuration",
     runUninstall, nullptr, cli::Json | cli::Yes | cli::DryRun});
// Registered without option flags, unlike the two commands above, as its output is a conversation
// with the run that started it and not a result to print.
const bool helperRegistered = registerCliCommand(
    {"uninstall-helper",
     "  uninstall-helper\n"
     "               the uninstaller's administrator step, started through pkexec (requests on standard input)",
     runHelper});

} // namespace
