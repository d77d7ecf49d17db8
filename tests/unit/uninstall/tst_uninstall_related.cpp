/*
 * Runs the search for an application's related files and their removal against files made in
 * temporary folders. The search tests write a desktop entry into a made-up home, let the catalogue
 * scan list it, and hand that item to the related-files scanner, whose answer is compared in exact
 * order. The removal tests list items first, then change or keep what is on disk, and run the
 * executor on the earlier items. So the moment an item is built matters: it records what the path
 * held then, and a later swap has to show up in the outcome.
 */
#include "TestSupport.h"
#include "UninstallFixtures.h"

#include "core/settings/SizeText.h"
#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/RelatedFilesScanner.h"
#include "core/uninstall/RemovalExecutor.h"
#include "core/uninstall/TreeRemover.h"
#include "core/uninstall/UninstallTexts.h"
#include "platform/UninstallProfile.h"

#include <QCoreApplication>

#include <sys/stat.h>

using Fixture::write;

namespace {

// Cuts the base and the slash after it, so each path must lie below base: with base "/tmp/x" (6
// characters), mid(7) turns "/tmp/x/.config/notes" into ".config/notes". The order of the items is
// kept, which lets callers check the order of a result as well as its content.
QStringList relativePaths(const QList<AMAppItem> &items, const QString &base)
{
    QStringList out;
    for (const AMAppItem &i : items)
        out << i.displayPath().mid(base.size() + 1);
    return out;
}

// The item remembers which file stood at the path when this is called, so tests that swap a file
// must call it before the swap.
AMAppItem filesItem(const QString &path)
{
    return itemForFile(QFile::encodeName(path), AppKind::Applications);
}

} // namespace

// Each slot makes its own temporary folders, so no test depends on what another left behind.
class TestUninstallRelated : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows pin one rule: the term must open the entry's name, ignoring case and blanks, and
    // the character after it must not be a letter or digit. A name that ends with the term also
    // matches.
    void matching_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("term");
        QTest::addColumn<bool>("matches");
        QTest::newRow("id then .plist") << "I.plist"
                                        << "I" << true;
        QTest::newRow("name without blanks") << "SampleApp"
                                             << "Sample App" << true;
        QTest::newRow("name then blank") << "Sample App Helper"
                                         << "Sample App" << true;
        QTest::newRow("case ignored") << "SAMPLE APP.log"
                                      << "Sample App" << true;
        QTest::newRow("term later in the name") << "MySample App"
                                                << "Sample App" << false;
        QTest::newRow("Code is not CodeRunner") << "CodeRunner"
                                                << "Code" << false;
        QTest::newRow("Go is not Google") << "Google"
                                          << "Go" << false;
        QTest::newRow("digit continues the name") << "app2"
                                                  << "app" << false;
        // 插 follows the term and counts as a letter, so a boundary check that knew just ASCII
        // letters would wrongly accept this row.
        QTest::newRow("Chinese letter continues the name") << "编辑器插件"
                                                           << "编辑器" << false;
        QTest::newRow("dash ends it") << "code-oss"
                                      << "code" << true;
        QTest::newRow("exact") << "org.example.Paint"
                               << "org.example.paint" << true;
        // An empty term opens every name, so unless it is refused an application without a name
        // would claim whole folders.
        QTest::newRow("empty term") << "anything"
                                    << "" << false;
    }

    void matching()
    {
        QFETCH(QString, entry);
        QFETCH(QString, term);
        QFETCH(bool, matches);
        QCOMPARE(RelatedFilesScanner::entryMatchesTerm(entry, term), matches);
    }

    void linuxFoldersInOrder()
    {
        QTemporaryDir home;
        const QString h = home.path();
        // This entry yields two terms, the id org.example.Notes and the name Notes. The files
        // below match one or the other: .cache/org.example.Notes by id, .config/notes by name with
        // case ignored.
        QVERIFY(write(h + QStringLiteral("/.local/share/applications/org.example.Notes.desktop"),
                      Fixture::desktopEntry("Notes", h.toUtf8() + "/bin/notes")));
        QVERIFY(write(h + QStringLiteral("/bin/notes"), "#!/bin/sh\n"));
        QVERIFY(write(h + QStringLiteral("/.config/notes/settings.ini"), "s"));
        QVERIFY(write(h + QStringLiteral("/.config/notes-extra.conf"), "s"));
        // The "a" after "notes" continues the word, so this folder must be missing from the
        // result.
        QVERIFY(write(h + QStringLiteral("/.config/notesapp/x"), "another program's"));
        QVERIFY(write(h + QStringLiteral("/.cache/org.example.Notes/c"), "c"));
        QVERIFY(write(h + QStringLiteral("/.local/state/notes/history"), "h"));
        QVERIFY(write(h + QStringLiteral("/.local/share/notes/db"), "d"));
        QVERIFY(write(h + QStringLiteral("/.var/app/org.example.Notes/data"), "v"));
        QVERIFY(write(h + QStringLiteral("/.config/autostart/org.example.Notes.desktop"), "[Desktop Entry]\n"));
        // The name would match, since a dot ends the term; its absence from the result shows that
        // Downloads is not searched.
        QVERIFY(write(h + QStringLiteral("/Downloads/notes.tar.gz"), "t"));
        const platform::UninstallProfile profile = platform::linuxUninstallProfile(h, {}, {});
        const QList<AMAppItem> apps = AppCatalogue::scan(profile, AppKind::Applications);
        // A failed comparison leaves the test here, before first() is called on an empty list.
        QCOMPARE(apps.size(), 1);
        const QList<AMAppItem> got = RelatedFilesScanner::relatedFilesToItem(profile, apps.first());
        // The application's own entry leads, then the folders follow in a fixed sequence. The
        // autostart entry comes last although it lies below .config, so it is not found as part of
        // the .config pass.
        QCOMPARE(relativePaths(got, h),
                 QStringList({".local/share/applications/org.example.Notes.desktop", ".config/notes",
                              ".config/notes-extra.conf", ".cache/org.example.Notes", ".local/state/notes",
                              ".local/share/notes", ".var/app/org.example.Notes",
                              ".config/autostart/org.example.Notes.desktop"}));
        // Of the eight results one is loose: a plain file lying directly in .config. The matching
        // folders are not, and neither are the two desktop entries, although they are files too.
        QStringList loose;
        for (const AMAppItem &e : got)
            if (e.isLoose())
                loose << e.displayPath().mid(h.size() + 1);
        QCOMPARE(loose, QStringList({".config/notes-extra.conf"}));
        for (const AMAppItem &e : got)
            QCOMPARE(e.applicationPath, apps.first().path);
    }

    void sharedFoldersAreNeverOffered()
    {
        QTemporaryDir home;
        const QString h = home.path();
        // A program named like a shared folder must not take it; its own
        // file, which both of its names match, is listed once.
        QVERIFY(write(h + QStringLiteral("/.local/share/applications/icons.desktop"),
                      Fixture::desktopEntry("Icons", h.toUtf8() + "/bin/icons")));
        QVERIFY(write(h + QStringLiteral("/.local/share/icons/hicolor/x.png"), "i"));
        // Shows that the term does match here, so the missing icons folder is due to its being
        // shared and not to a failed search.
        QVERIFY(write(h + QStringLiteral("/.config/icons.conf"), "c"));
        const platform::UninstallProfile profile = platform::linuxUninstallProfile(h, {}, {});
        const QList<AMAppItem> got = RelatedFilesScanner::relatedFilesToItem(
            profile, AppCatalogue::scan(profile, AppKind::Applications).first());
        QCOMPARE(relativePaths(got, h), QStringList({".local/share/applications/icons.desktop", ".config/icons.conf"}));
    }

    void removalFollowsNoLink()
    {
        QTemporaryDir dir, outside;
        const QString d = dir.path();
        QVERIFY(write(outside.path() + QStringLiteral("/keep"), "precious"));
        QVERIFY(write(d + QStringLiteral("/app/data/file"), "x"));
        // One link sits inside the tree and points to a folder, the other is itself a chosen item
        // and points to a file. Following either would delete "keep".
        QVERIFY(QFile::link(outside.path(), d + QStringLiteral("/app/data/link")));
        QVERIFY(QFile::link(outside.path() + QStringLiteral("/keep"), d + QStringLiteral("/top-link")));
        RemovalExecutor executor(RemovalExecutor::Options{});
        const RemovalSummary s = executor.run(
            {filesItem(d + QStringLiteral("/app")), filesItem(d + QStringLiteral("/top-link"))});
        QCOMPARE(s.failedCount(), 0);
        QCOMPARE(s.items[0].outcome, RemovalOutcome::Removed);
        QVERIFY(!QFileInfo::exists(d + QStringLiteral("/app")));
        // Asks about the link itself: exists() follows links, so it would also report false for a
        // link left behind with its target deleted.
        QVERIFY(!QFileInfo(d + QStringLiteral("/top-link")).isSymLink());
        QVERIFY(QFileInfo::exists(outside.path() + QStringLiteral("/keep")));
    }

    void replacedPathIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString p = dir.path() + QStringLiteral("/cache");
        QVERIFY(write(p + QStringLiteral("/a"), "a"));
        const AMAppItem shown = filesItem(p);
        // Between the dialog and the removal another folder takes the name.
        QVERIFY(write(dir.path() + QStringLiteral("/other/b"), "b"));
        // "other" was made while "cache" still existed, so the two cannot share an inode number. A
        // folder created after this deletion might be given the freed number and pass for the old
        // one.
        QVERIFY(QDir(p).removeRecursively());
        QVERIFY(QDir(dir.path()).rename(QStringLiteral("other"), QStringLiteral("cache")));
        const RemovalSummary s = RemovalExecutor(RemovalExecutor::Options{}).run({shown});
        QCOMPARE(s.items[0].outcome, RemovalOutcome::Replaced);
        QVERIFY(QFileInfo::exists(p + QStringLiteral("/b")));
        // A replaced path counts as a failure and frees nothing, even though the run deliberately
        // left it alone.
        QCOMPARE(s.failedCount(), 1);
        QCOMPARE(s.bytesFreed(), uint64_t(0));
    }

    void catalogueKeepsWhatIsNotGone()
    {
        QTemporaryDir dir;
        QVERIFY(write(dir.path() + QStringLiteral("/gone"), "g"));
        QVERIFY(write(dir.path() + QStringLiteral("/kept/f"), "k"));
        // "untouched" is never created on disk; its item still gets a name from the path, which is
        // what the last comparison reads.
        const QList<AMAppItem> catalogue = {filesItem(dir.path() + QStringLiteral("/gone")),
                                            filesItem(dir.path() + QStringLiteral("/kept")),
                                            filesItem(dir.path() + QStringLiteral("/untouched"))};
        // "kept" fails: it changed identity after it was listed.
        QVERIFY(write(dir.path() + QStringLiteral("/new/f"), "new"));
        QVERIFY(QDir(dir.path() + QStringLiteral("/kept")).removeRecursively());
        QVERIFY(QDir(dir.path()).rename(QStringLiteral("new"), QStringLiteral("kept")));
        const RemovalSummary s = RemovalExecutor(RemovalExecutor::Options{}).run({catalogue[0], catalogue[1]});
        QCOMPARE(s.failedCount(), 1);
        QStringList left;
        // An item is dropped when its result says it went. "kept" has a result but stayed,
        // "untouched" was not part of the run and has none, so both remain in their old order.
        for (const AMAppItem &i : s.withoutRemoved(catalogue))
            left << i.name;
        QCOMPARE(left, QStringList({"kept", "untouched"}));
    }

    void progressAndFinalMessage()
    {
        QTemporaryDir dir;
        QList<AMAppItem> items;
        uint64_t allocated = 0;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(write(dir.path() + QStringLiteral("/f%1").arg(i), QByteArray(1000, 'x')));
            items << filesItem(dir.path() + QStringLiteral("/f%1").arg(i));
            struct stat st;
            // Measured before the run, as the files are gone afterwards. st_blocks counts units of
            // 512 bytes, so a 1000-byte file that occupies 8 of them adds 4096 to the sum.
            QCOMPARE(::lstat(QFile::encodeName(dir.path() + QStringLiteral("/f%1").arg(i)).constData(), &st), 0);
            allocated += uint64_t(st.st_blocks) * 512;
        }
        // The same path twice is one element: listed, removed and counted once.
        items << filesItem(dir.path() + QStringLiteral("/f0"));
        QList<int> percents;
        const RemovalSummary s = RemovalExecutor(RemovalExecutor::Options{})
                                     .run(items, {}, [&](const RemovalProgress &p, const ItemRemoval &) {
                                         percents << p.percent;
                                     });
        // One report per finished element, rounded down: 100/3 is 33 and 200/3 is 66. Had the
        // repeated f0 counted as a fourth, the values would be 25, 50, 75 and 100.
        QCOMPARE(percents, QList<int>({33, 66, 100}));
        QCOMPARE(s.items.size(), 3);
        // What the disk got back, not what the files claimed to hold.
        QCOMPARE(s.bytesFreed(), allocated);
        QCOMPARE(UninstallTexts::finalMessage(s),
                 QStringLiteral("Dravoni 已成功删除所选应用程序和所有关联文件。释放 %1 磁盘空间。")
                     .arg(SizeText::convertVolSpace(allocated)));
        // Turns a copy of the full success into a partial one. The bytes of the second item are
        // saved before they are zeroed, because the message must name the total without them.
        RemovalSummary partly = s;
        partly.items[1].outcome = RemovalOutcome::PermissionDenied;
        const uint64_t kept = partly.items[1].bytesFreed;
        partly.items[1].bytesFreed = 0;
        QCOMPARE(UninstallTexts::finalMessage(partly), QStringLiteral("有 1 项未能删除，其余已删除，释放 %1 磁盘空间。")
                                                           .arg(SizeText::convertVolSpace(allocated - kept)));
    }
};

// The slots are found through the meta-object, and with Q_OBJECT in a source file the moc output
// has to be included after the class.
DRAVONI_TEST_MAIN(TestUninstallRelated, QCoreApplication)
#include "tst_uninstall_related.moc"
