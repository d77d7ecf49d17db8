#include "TestSupport.h"
#include "UninstallFixtures.h"

#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/Footprint.h"
#include "core/uninstall/RelatedFilesScanner.h"
#include "core/uninstall/RemovalExecutor.h"
#include "core/uninstall/UninstallTexts.h"
#include "platform/UninstallProfile.h"

#include <QCoreApplication>
#include <QTest>

#include <sys/stat.h>

using Fixture::write;

// The order of a run and what its results claim: an application's files go
// only after the application, and a result is what vanished.
class TestUninstallRemoval : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString d() const { return dir.path(); }

    static AMAppItem entryItem(const QString &path, const QString &id)
    {
        AMAppItem item = itemForFile(QFile::encodeName(path), AppKind::Applications);
        item.owner = OwnerKind::UserLocal;
        item.bundleID = id;
        return item;
    }

private Q_SLOTS:
    void init()
    {
        QDir(d()).removeRecursively();
        QDir().mkpath(d());
    }

    // An application whose own removal does not go through keeps its data,
    // and the run says why for each.
    void dataStaysWhenTheApplicationStays()
    {
        QVERIFY(write(d() + QStringLiteral("/apps/tool.desktop"), Fixture::desktopEntry("Tool", "/usr/bin/true")));
        QVERIFY(write(d() + QStringLiteral("/config/tool/settings"), "s"));
        const AMAppItem app = entryItem(d() + QStringLiteral("/apps/tool.desktop"), QStringLiteral("tool.desktop"));
        const AMAppItem data = itemForFile(QFile::encodeName(d() + QStringLiteral("/config/tool")),
                                           AppKind::Applications);
        // The entry is swapped for another file after it was shown.
        QVERIFY(QFile::remove(d() + QStringLiteral("/apps/tool.desktop")));
        QVERIFY(write(d() + QStringLiteral("/apps/tool.desktop"), "another"));
        RemovalPlan plan;
        plan.groups << RemovalGroup{app, {data}, {}, app};
        const RemovalSummary s = RemovalExecutor(RemovalExecutor::Options{}).run(plan);
        QCOMPARE(s.items.size(), 2);
        QCOMPARE(s.items[0].outcome, RemovalOutcome::Replaced);
        QCOMPARE(s.items[1].outcome, RemovalOutcome::KeptWithApplication);
        QVERIFY(QFileInfo::exists(d() + QStringLiteral("/config/tool/settings")));
        QVERIFY(QFileInfo::exists(d() + QStringLiteral("/apps/tool.desktop")));
        QCOMPARE(UninstallTexts::finalMessage(s), QStringLiteral("所选的 2 项均未能删除。"));
    }

    // A Flatpak that flatpak does not remove (here it cannot even run: the
    // installation is a fixture's) is still deployed, and keeps its data.
    void flatpakThatStaysKeepsItsData()
    {
        const QString installation = d() + QStringLiteral("/flatpak");
        QVERIFY(write(installation + QStringLiteral("/app/org.example.Scribe/current/active/files/bin/scribe"), "x"));
        QVERIFY(write(d() + QStringLiteral("/var/app/org.example.Scribe/config/settings"), "s"));
        AMAppItem app;
        app.owner = OwnerKind::Flatpak;
        app.packageName = QStringLiteral("org.example.Scribe");
        app.flatpakInstallation = installation;
        app.flatpakUserInstallation = true;
        app.path = QFile::encodeName(installation
                                     + QStringLiteral("/exports/share/applications/org.example.Scribe.desktop"));
        RemovalPlan plan;
        plan.groups << RemovalGroup{app,
                                    {itemForFile(QFile::encodeName(d() + QStringLiteral("/var/app/org.example.Scribe")),
                                                 AppKind::Applications)},
                                    {},
                                    app};
        const RemovalSummary s = RemovalExecutor(RemovalExecutor::Options{}).run(plan);
        QCOMPARE(s.items[0].outcome, RemovalOutcome::PackageManagerFailed);
        QCOMPARE(s.items[1].outcome, RemovalOutcome::KeptWithApplication);
        QVERIFY(QFileInfo::exists(d() + QStringLiteral("/var/app/org.example.Scribe/config/settings")));
        QCOMPARE(s.bytesFreed(), uint64_t(0));
    }

    // The user's copy of an entry that another folder also provides: the
    // copy goes, the application stays, and the run does not say success.
    void entryThatShadowedAnotherIsNotASuccess()
    {
        const QString user = d() + QStringLiteral("/user/applications");
        const QString system = d() + QStringLiteral("/system/applications");
        QVERIFY(write(user + QStringLiteral("/scribe.desktop"), Fixture::desktopEntry("Scribe", "/usr/bin/true")));
        QVERIFY(write(system + QStringLiteral("/scribe.desktop"), Fixture::desktopEntry("Scribe", "/usr/bin/true")));
        QVERIFY(write(d() + QStringLiteral("/config/scribe/notes"), "n"));
        RemovalPlan plan;
        const AMAppItem copy = entryItem(user + QStringLiteral("/scribe.desktop"), QStringLiteral("scribe.desktop"));
        plan.groups << RemovalGroup{
            copy,
            {itemForFile(QFile::encodeName(d() + QStringLiteral("/config/scribe")), AppKind::Applications)},
            {},
            copy};
        const RemovalSummary s = RemovalExecutor(RemovalExecutor::Options{{}, {user, system}}).run(plan);
        QCOMPARE(s.items[0].outcome, RemovalOutcome::StillInstalled);
        QCOMPARE(s.items[0].detail, system + QStringLiteral("/scribe.desktop"));
        QCOMPARE(s.items[1].outcome, RemovalOutcome::KeptWithApplication);
        QVERIFY(!QFileInfo::exists(user + QStringLiteral("/scribe.desktop")));
        QVERIFY(QFileInfo::exists(d() + QStringLiteral("/config/scribe/notes")));
        QVERIFY(!UninstallTexts::finalMessage(s).contains(QStringLiteral("成功")));
    }

    // An entry whose program another entry starts: the entry goes, the
    // program stays, and the run says where the application is still
    // installed instead of success. Its data goes only when the user ticks it.
    void applicationThatStaysIsNotASuccess_data()
    {
        QTest::addColumn<bool>("dataTicked");
        QTest::newRow("data as offered") << false;
        QTest::newRow("data ticked by the user") << true;
    }

    void applicationThatStaysIsNotASuccess()
    {
        QFETCH(bool, dataTicked);
        const QString h = d() + QStringLiteral("/home");
        const QString apps = h + QStringLiteral("/.local/share/applications/");
        const QString program = h + QStringLiteral("/apps/foo/foo");
        QVERIFY(Fixture::program(program, "#!/bin/sh\n"));
        QVERIFY(write(apps + QStringLiteral("foo.desktop"), Fixture::desktopEntry("Foo", QFile::encodeName(program))));
        QVERIFY(write(apps + QStringLiteral("foo-safe.desktop"),
                      Fixture::desktopEntry("Foo Safe", QFile::encodeName(program) + " --safe")));
        QVERIFY(write(h + QStringLiteral("/.config/foo/settings"), "s"));
        const platform::UninstallProfile profile = platform::linuxUninstallProfile(h, {}, {});
        const QList<AMAppItem> items = AppCatalogue::scan(profile, AppKind::Applications);
        const auto foo = std::find_if(items.begin(), items.end(), [](const AMAppItem &i) { return i.name == "Foo"; });
        QVERIFY(foo != items.end());
        const QList<AMAppItem> group = RelatedFilesScanner::relatedFilesToItem(profile, *foo);
        RemovalGroup removal{group.first(), {}, {}, group.first()};
        for (const AMAppItem &e : group.mid(1))
            (e.startsTicked() || dataTicked ? removal.data : removal.kept) << e;
        QCOMPARE(removal.data.isEmpty(), !dataTicked);
        RemovalPlan plan;
        plan.groups << removal;
        const RemovalSummary s = RemovalExecutor(RemovalExecutor::Options{{}, profile.applicationFolders}).run(plan);
        QCOMPARE(s.items.first().outcome, RemovalOutcome::StillInstalled);
        QVERIFY(!QFileInfo::exists(apps + QStringLiteral("foo.desktop")));
        QVERIFY(QFileInfo::exists(program));
        QCOMPARE(QFileInfo::exists(h + QStringLiteral("/.config/foo/settings")), !dataTicked);
        QVERIFY(!s.allGone());
        const QString message = UninstallTexts::finalMessage(s);
        QVERIFY2(message.startsWith(QStringLiteral("应用程序仍然安装在：") + program), qPrintable(message));
        QVERIFY(!message.contains(QStringLiteral("成功")));
        // Its entry is gone: the list no longer offers it.
        QVERIFY(s.withoutRemoved({*foo}).isEmpty());
    }

    // A user's copy of a Snap's exported entry: the copy goes, the Snap's
    // own entry still starts it, and the run says so.
    void copyOfASnapEntryIsNotASuccess()
    {
        const QString h = d() + QStringLiteral("/home");
        const QString snaps = d() + QStringLiteral("/snapd/applications");
        const QString id = QStringLiteral("notes_notes.desktop");
        QVERIFY(write(snaps + QLatin1Char('/') + id, Fixture::desktopEntry("Notes", "/snap/bin/notes")));
        QVERIFY(write(h + QStringLiteral("/.local/share/applications/") + id,
                      Fixture::desktopEntry("Notes", "env BAMF_DESKTOP_FILE_HINT=x /snap/bin/notes %U")));
        platform::UninstallProfile profile = platform::linuxUninstallProfile(h, {}, {});
        profile.otherEntryFolders = {snaps};
        const QList<AMAppItem> items = AppCatalogue::scan(profile, AppKind::Applications);
        QCOMPARE(items.size(), 1); // the export itself is not listed
        QVERIFY(items.first().shortcut);
        const RemovalSummary s = RemovalExecutor(RemovalExecutor::Options{
                                                     {}, profile.applicationFolders + profile.otherEntryFolders})
                                     .run(items);
        QCOMPARE(s.items.first().outcome, RemovalOutcome::StillInstalled);
        QVERIFY(!QFileInfo::exists(h + QStringLiteral("/.local/share/applications/") + id));
        QVERIFY(UninstallTexts::finalMessage(s).startsWith(QStringLiteral("应用程序仍然安装在：") + snaps));
    }

    // A Flatpak's deployed files are hard links of its repository's
    // objects: what its removal frees counts each such object once, never
    // one another installation or a user file also links, and what is freed
    // is looked at again afterwards.
    void flatpakFootprintCountsItsObjectsOnce()
    {
        const QString inst = d() + QStringLiteral("/flatpak");
        const QString deploy = inst + QStringLiteral("/app/org.example.Paint");
        const QString objects = inst + QStringLiteral("/repo/objects");
        QVERIFY(write(objects + QStringLiteral("/ab/own.file"), QByteArray(40 * 1024, 'o')));
        QVERIFY(write(objects + QStringLiteral("/cd/shared.file"), QByteArray(80 * 1024, 's')));
        QVERIFY(write(deploy + QStringLiteral("/current/metadata"), QByteArray(4 * 1024, 'm')));
        QVERIFY(QDir().mkpath(deploy + QStringLiteral("/current/files/bin")));
        QVERIFY(QDir().mkpath(inst + QStringLiteral("/app/org.example.Other")));
        const auto link = [](const QString &from, const QString &to) {
            return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        };
        QVERIFY(link(objects + QStringLiteral("/ab/own.file"), deploy + QStringLiteral("/current/files/bin/paint")));
        QVERIFY(link(objects + QStringLiteral("/cd/shared.file"), deploy + QStringLiteral("/current/files/lib.so")));
        QVERIFY(
            link(objects + QStringLiteral("/cd/shared.file"), inst + QStringLiteral("/app/org.example.Other/lib.so")));
        const auto blocks = [](const QString &p) {
            struct stat st;
            return ::lstat(QFile::encodeName(p).constData(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : 0;
        };
        uint64_t own = 0;
        for (const QString &p :
             {deploy, deploy + QStringLiteral("/current"), deploy + QStringLiteral("/current/files"),
              deploy + QStringLiteral("/current/files/bin"), deploy + QStringLiteral("/current/metadata"),
              objects + QStringLiteral("/ab/own.file")})
            own += blocks(p);
        const Footprint f = Footprint::ofFlatpak(QFile::encodeName(deploy), QFile::encodeName(objects));
        QCOMPARE(f.bytes(), own);
        QVERIFY(f.bytes() > 40 * 1024); // the object only the deployment links counts
        // The deployment gone but its object not pruned: that much is not freed.
        QVERIFY(QDir(deploy).removeRecursively());
        QCOMPARE(f.freedNow(), own - blocks(objects + QStringLiteral("/ab/own.file")));
        QVERIFY(QFile::remove(objects + QStringLiteral("/ab/own.file")));
        QCOMPARE(f.freedNow(), own);
    }

    // Freed bytes are the blocks given back: a sparse file counts what it
    // holds, not its length, and content another name still reaches is not
    // freed at all.
    void freedBytesAreWhatTheDiskGotBack()
    {
        const QString folder = d() + QStringLiteral("/cache");
        QVERIFY(write(folder + QStringLiteral("/dense"), QByteArray(64 * 1024, 'd')));
        QFile sparse(folder + QStringLiteral("/sparse"));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(100 * 1024 * 1024));
        sparse.close();
        QVERIFY(write(folder + QStringLiteral("/shared"), QByteArray(32 * 1024, 's')));
        QVERIFY(::link(QFile::encodeName(folder + QStringLiteral("/shared")).constData(),
                       QFile::encodeName(d() + QStringLiteral("/outside-link")).constData())
                == 0);
        uint64_t expected = 0;
        for (const QString &p : {folder, folder + QStringLiteral("/dense"), folder + QStringLiteral("/sparse")}) {
            struct stat st;
            QCOMPARE(::lstat(QFile::encodeName(p).constData(), &st), 0);
            expected += uint64_t(st.st_blocks) * 512;
        }
        const RemovalSummary s = RemovalExecutor(RemovalExecutor::Options{})
                                     .run({itemForFile(QFile::encodeName(folder), AppKind::Applications)});
        QCOMPARE(s.items[0].outcome, RemovalOutcome::Removed);
        QCOMPARE(s.bytesFreed(), expected);
        QVERIFY(s.bytesFreed() < 1024 * 1024);
        QVERIFY(QFileInfo::exists(d() + QStringLiteral("/outside-link")));
    }
};

DRAVONI_TEST_MAIN(TestUninstallRemoval, QCoreApplication)
#include "tst_uninstall_removal.moc"
