#include "TestSupport.h"

#include "ui/uninstall/MakeSureUninstallViewController.h"
#include "ui/uninstall/UninstallProgressViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

// What the confirmation hands to the removal (each application with its own
// ticked files, purge only when asked) and what the end page says of an
// element that went in part.
class TestUninstallPlan : public QObject
{
    Q_OBJECT

    static AMAppItem element(const QByteArray &path, OwnerKind owner = OwnerKind::Files)
    {
        AMAppItem item;
        item.path = path;
        // The last part of the path, "jot" for "/home/u/.config/jot". Without a slash
        // lastIndexOf() gives -1, and the whole path becomes the name.
        item.name = QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
        item.owner = owner;
        item.sizeBytes = 4096;
        return item;
    }

    // A picture of the widget for a person to look at, when asked for.
    static void shoot(QWidget *w, const char *name)
    {
        // An unset variable reads as empty, and then no picture is taken.
        const QByteArray dir = qgetenv("DRAVONI_SHOTS");
        if (!dir.isEmpty())
            w->grab().save(QString::fromLocal8Bit(dir + '/' + name + ".png"));
    }

private Q_SLOTS:
    void planKeepsEachApplicationWithItsFiles()
    {
        MakeSureUninstallViewController dialog;
        dialog.resize(560, 420);
        AMAppItem package = element("/usr/share/applications/scribe.desktop", OwnerKind::DebPackage);
        package.name = QStringLiteral("书写器");
        package.packageName = QStringLiteral("scribe");
        dialog.setRemovalGroups(
            {{package, element("/home/u/.config/scribe"), element("/home/u/.cache/scribe")},
             {element("/home/u/.local/share/applications/jot.desktop"), element("/home/u/.config/jot")}});
        dialog.show();
        QVERIFY(dialog.purgeBox()->isVisible());
        QVERIFY(!dialog.purgeBox()->isChecked());
        shoot(&dialog, "confirmation");

        // The first group's settings unticked, then ticked again: its files
        // keep the tick order, and its application still goes first.
        dialog.selectRemoveLanguage(0, 1);
        dialog.selectRemoveLanguage(0, 1);
        dialog.selectRemoveLanguage(1, 0); // the second application stays, its settings go
        RemovalPlan plan = dialog.removalPlan();
        QCOMPARE(plan.purgeConfiguration, false);
        QCOMPARE(plan.groups.size(), 2);
        QVERIFY(plan.groups[0].application);
        QCOMPARE(plan.groups[0].application->packageName, QStringLiteral("scribe"));
        QCOMPARE(plan.groups[0].data.size(), 2);
        QCOMPARE(plan.groups[0].data[0].path, QByteArray("/home/u/.cache/scribe"));
        QCOMPARE(plan.groups[0].data[1].path, QByteArray("/home/u/.config/scribe"));
        QVERIFY(!plan.groups[1].application);
        QCOMPARE(plan.groups[1].data.size(), 1);
        // What was left unticked travels too, for the result to name.
        QCOMPARE(plan.groups[1].kept.size(), 1);
        QCOMPARE(plan.groups[1].kept.first().path, QByteArray("/home/u/.local/share/applications/jot.desktop"));
        QVERIFY(plan.groups[0].kept.isEmpty());

        dialog.purgeBox()->setChecked(true);
        QCOMPARE(dialog.removalPlan().purgeConfiguration, true);

        // No package among the items: nothing to purge, and no box.
        dialog.setRemovalGroups({{element("/home/u/.local/share/applications/jot.desktop")}});
        QVERIFY(!dialog.purgeBox()->isVisible());
        QCOMPARE(dialog.removalPlan().purgeConfiguration, false);
    }

    void endPageSaysWhatStayed()
    {
        UninstallProgressViewController progress;
        progress.show();
        RemovalSummary summary;
        ItemRemoval gone;
        gone.item = element("/home/u/.local/share/applications/jot.desktop");
        gone.outcome = RemovalOutcome::Removed;
        gone.bytesFreed = 4096;
        ItemRemoval partly;
        partly.item = element("/home/u/.config/jot");
        partly.outcome = RemovalOutcome::PermissionDenied;
        partly.entriesRemoved = 3;
        partly.bytesFreed = 12288;
        partly.stayed = {"/home/u/.config/jot/root-owned/state"};
        partly.stayedCount = 1;
        ItemRemoval refused;
        refused.item = element("/usr/share/applications/scribe.desktop", OwnerKind::DebPackage);
        refused.outcome = RemovalOutcome::NeededByPackages;
        refused.detail = QStringLiteral("scribe-plugins");
        summary.items = {gone, partly, refused};
        progress.showEnd(summary);
        shoot(&progress, "end-page");
        QCOMPARE(progress.messageLabel()->text(),
                 QStringLiteral("有 2 项未能删除，其余已删除，释放 16.38 KB 磁盘空间。"));
        const QString list = progress.failureList()->toPlainText();
        QVERIFY2(list.contains(QStringLiteral("/home/u/.config/jot — 已部分删除（释放 12.29 KB），权限不足，未能删除")),
                 qPrintable(list));
        QVERIFY2(list.contains(QStringLiteral("留下：/home/u/.config/jot/root-owned/state")), qPrintable(list));
        QVERIFY2(list.contains(QStringLiteral("其他已安装的软件包依赖它，未卸载：scribe-plugins")), qPrintable(list));
        QVERIFY(!list.contains(QStringLiteral("jot.desktop")));
    }
};

DRAVONI_TEST_MAIN(TestUninstallPlan, QApplication)
#include "tst_uninstall_plan.moc"
