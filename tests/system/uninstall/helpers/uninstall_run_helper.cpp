// Runs the removal executor over the paths given, as whoever starts it, with
// the polkit front end named by --pkexec; prints each outcome and the final
// message. The permission tests start it as nobody; with --package NAME the
// paths are that package's data.
#include "core/uninstall/RemovalExecutor.h"
#include "core/uninstall/UninstallTexts.h"
#include "core/uninstall/UninstallTools.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 4 || args[0] != QLatin1String("--pkexec") || args[2] != QLatin1String("--helper"))
        return 2;
    UninstallTools::setPkexecProgram(args[1]);
    RemovalExecutor::Options options{args[3], {}};
    // "--package NAME": that package is the application, the paths its data.
    QString package;
    if (args.size() >= 6 && args[4] == QLatin1String("--package")) {
        package = args[5];
        args.remove(4, 2);
    }
    QList<AMAppItem> items;
    for (const QString &p : args.mid(4))
        items << itemForFile(QFile::encodeName(p), AppKind::Applications);
    RemovalPlan plan = RemovalPlan::ofItems(items);
    if (!package.isEmpty()) {
        AMAppItem app;
        app.owner = OwnerKind::DebPackage;
        app.packageName = package;
        app.path = "/usr/share/applications/" + package.toUtf8() + ".desktop";
        plan.groups = {RemovalGroup{app, items, {}, app}};
    }
    const RemovalSummary s = RemovalExecutor(options).run(plan);
    for (const ItemRemoval &r : s.items)
        std::printf("%d %s\n", int(r.outcome), r.item.path.constData());
    std::printf("%s\n", UninstallTexts::finalMessage(s).toUtf8().constData());
    for (const ItemRemoval &r : s.items)
        if (!r.succeeded())
            for (const QString &line :
                 UninstallTexts::failureLines(r, [](const QByteArray &p) { return QString::fromLocal8Bit(p); }))
                std::printf("%s\n", line.toUtf8().constData());
    return s.failedCount() == 0 ? 0 : 1;
}
