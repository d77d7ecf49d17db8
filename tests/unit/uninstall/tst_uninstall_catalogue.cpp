/*
 * Builds small homes, system folders and Flatpak installations in temporary directories, scans
 * them through a profile made for exactly those roots, and compares the list that comes back with
 * the files written. The same items are then passed on to the related-files scanner, so that the
 * size shown in the list can be held against what du reports. Search, sorting and the window's
 * texts need no files and work on items made in memory. A slot whose name ends in _data fills the
 * table for the slot of the same name, which runs once per row.
 */
#include "TestSupport.h"
#include "UninstallFixtures.h"

#include "core/desktop/DesktopEntry.h"
#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/FolderSize.h"
#include "core/uninstall/RelatedFilesScanner.h"
#include "core/uninstall/UninstallTexts.h"
#include "platform/UninstallProfile.h"

#include <QCoreApplication>

#include <sys/stat.h>

using Fixture::write;

namespace {

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
QStringList names(const QList<AMAppItem> &items)
{
    QStringList out;
    for (const AMAppItem &i : items)
        out << i.name;
    return out;
}

// Points into the caller's list, so the result is valid only while that list lives unchanged. A
// missing name gives null; linuxApplications can use the pointers unchecked because it compares
// the whole list of names first, and a failed QCOMPARE leaves the test.
const AMAppItem *byName(const QList<AMAppItem> &items, const QString &name)
{
    for (const AMAppItem &i : items)
        if (i.name == name)
            return &i;
    return nullptr;
}

// The size the list shows: what the confirmation ticks at first.
uint64_t sizeAsListed(const platform::UninstallProfile &profile, const AMAppItem &item)
{
    // Goes through the whole related group instead of the entry alone, so a program or data folder
    // that starts ticked is part of the sum.
    return RelatedFilesScanner::tickedBytes(RelatedFilesScanner::relatedFilesToItem(profile, item));
}

// An item with nothing but a name and a size, which is all the search and sort tests look at.
AMAppItem sized(const QString &name, uint64_t bytes)
{
    AMAppItem i;
    i.name = name;
    i.sizeBytes = bytes;
    return i;
}

} // namespace

class TestUninstallCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linuxApplications()
    {
        // Three separate roots, so that the applications installed on the machine running the test
        // stay out of the list.
        QTemporaryDir home, system, flatpak;
        const QString h = home.path();
        const QString user = h + QStringLiteral("/.local/share/applications");
        const QString sys = system.path() + QStringLiteral("/applications");
        QVERIFY(
            write(user + QStringLiteral("/editor.desktop"),
                  Fixture::desktopEntry("Editor", h.toUtf8() + "/bin/editor %F", "Name[zh_CN]=编辑器\nIcon=editor\n")));
        QVERIFY(Fixture::program(h + QStringLiteral("/bin/editor"), QByteArray(300, 'e')));
        // Hidden and NoDisplay are two different keys, and either one has to keep its entry out of
        // the list.
        QVERIFY(write(user + QStringLiteral("/hidden.desktop"), Fixture::desktopEntry("Hidden", "x", "Hidden=true\n")));
        QVERIFY(write(user + QStringLiteral("/nodisplay.desktop"),
                      Fixture::desktopEntry("NoDisplay", "x", "NoDisplay=true\n")));
        // A link entry has a name too; only its Type tells it from an application.
        QVERIFY(write(user + QStringLiteral("/link.desktop"), "[Desktop Entry]\nType=Link\nName=L\nURL=x\n"));
        // The path is quoted in Exec and followed by a field code, so the AppImage is found only
        // if both are read properly.
        QVERIFY(write(user + QStringLiteral("/Obsidian.desktop"),
                      Fixture::desktopEntry("Obsidian", "\"" + h.toUtf8() + "/Apps/Obsidian-1.4.16.AppImage\" %U",
                                            "X-AppImage-Version=1.4.16\n")));
        QVERIFY(Fixture::program(h + QStringLiteral("/Apps/Obsidian-1.4.16.AppImage"), Fixture::appImage(1000)));
        // A user entry shadows the system one with the same id; a user's
        // Hidden entry hides the system one.
        QVERIFY(write(sys + QStringLiteral("/editor.desktop"), Fixture::desktopEntry("System Editor", "/usr/bin/ed")));
        // This entry carries no Hidden key of its own. It would be listed if the user's
        // hidden.desktop did not take its place.
        QVERIFY(write(sys + QStringLiteral("/hidden.desktop"), Fixture::desktopEntry("Shown?", "/usr/bin/x")));
        // Lies one folder down, which becomes part of its id, and has only a plain zh name, which
        // must do when zh_CN is missing.
        QVERIFY(write(sys + QStringLiteral("/kde/viewer.desktop"),
                      Fixture::desktopEntry("Viewer", "/usr/local/bin/viewer", "Name[zh]=查看器\n")));
        // A Flatpak with its metainfo, exported into the installation.
        const QString fp = flatpak.path();
        const QString id = QStringLiteral("org.example.Paint");
        QVERIFY(write(
            fp + QStringLiteral("/exports/share/applications/") + id + QStringLiteral(".desktop"),
            Fixture::desktopEntry("Paint", "/usr/bin/flatpak run org.example.Paint", "X-Flatpak=org.example.Paint\n")));
        // Two releases, newest first: the version expected further down is 4.2, from the first
        // element.
        QVERIFY(write(fp + QStringLiteral("/app/") + id + QStringLiteral("/current/active/files/share/metainfo/") + id
                          + QStringLiteral(".metainfo.xml"),
                      "<component><releases><release version=\"4.2\" date=\"2024-01-01\"/>"
                      "<release version=\"4.1\"/></releases></component>"));
        // Gives the application a known content of 500 bytes, the lower bound for its size below.
        QVERIFY(write(fp + QStringLiteral("/app/") + id + QStringLiteral("/current/active/files/bin/paint"),
                      QByteArray(500, 'p')));

        const platform::UninstallProfile profile = platform::linuxUninstallProfile(h, {system.path()}, {fp});
        const QList<AMAppItem> items = AppCatalogue::scan(profile, AppKind::Applications);
        QStringList got = names(items);
        // Not sorted by name: the user's two entries come first, then the Flatpak, then the
        // system's viewer. The shadowed, hidden and link entries are missing.
        QCOMPARE(got, QStringList({"Obsidian", "编辑器", "Paint", "查看器"}));

        const AMAppItem *editor = byName(items, QStringLiteral("编辑器"));
        QCOMPARE(editor->owner, OwnerKind::UserLocal);
        QCOMPARE(editor->bundleID, QStringLiteral("editor.desktop"));
        QCOMPARE(editor->iconName, QStringLiteral("editor"));
        // Only the user's copy of the system's entry: nothing of the program.
        QCOMPARE(editor->removalPaths.size(), 1);
        // The program exists in the home at bin/editor, yet the item does not claim it, because a
        // system entry has the same id.
        QVERIFY(editor->userCopyOnly);
        QVERIFY(editor->programPaths.isEmpty());
        // Only the blocks of the .desktop file count; the 300 bytes of bin/editor would show up
        // here as a difference.
        QCOMPARE(sizeAsListed(profile, *editor), Fixture::diskUsage(user + QStringLiteral("/editor.desktop")));

        const AMAppItem *obsidian = byName(items, QStringLiteral("Obsidian"));
        QCOMPARE(obsidian->owner, OwnerKind::AppImage);
        QCOMPARE(obsidian->bundleVersion, QStringLiteral("1.4.16"));
        QCOMPARE(obsidian->removalPaths.size(), 1); // the entry; the AppImage is its program
        QCOMPARE(obsidian->programPaths,
                 QList<QByteArray>{QFile::encodeName(h + QStringLiteral("/Apps/Obsidian-1.4.16.AppImage"))});
        // The program and its entry are both ticked at first, so the size is the sum of the two.
        QCOMPARE(sizeAsListed(profile, *obsidian),
                 Fixture::diskUsage(h + QStringLiteral("/Apps/Obsidian-1.4.16.AppImage"))
                     + Fixture::diskUsage(user + QStringLiteral("/Obsidian.desktop")));

        const AMAppItem *paint = byName(items, QStringLiteral("Paint"));
        QCOMPARE(paint->owner, OwnerKind::Flatpak);
        QCOMPARE(paint->bundleID, id);
        QCOMPARE(paint->bundleVersion, QStringLiteral("4.2"));
        QCOMPARE(paint->flatpakInstallation, fp);
        QVERIFY(paint->removalPaths.isEmpty()); // flatpak removes it, not we
        // Only a lower bound, since the installation also holds the metainfo and file sizes are
        // rounded up to blocks.
        QVERIFY(sizeAsListed(profile, *paint) >= 500);

        const AMAppItem *viewer = byName(items, QStringLiteral("查看器"));
        // The desktop entry format joins the subfolders with dashes: kde/viewer.desktop has the id
        // kde-viewer.desktop.
        QCOMPARE(viewer->bundleID, QStringLiteral("kde-viewer.desktop"));
        QCOMPARE(viewer->owner, OwnerKind::Files); // no package owns the fixture
    }

    void linuxWidgetsAndPlugins()
    {
        QTemporaryDir home;
        const QString d = home.path() + QStringLiteral("/.local/share");
        // The version is a JSON number here, not a string, and is still expected as the text "7".
        QVERIFY(write(d + QStringLiteral("/gnome-shell/extensions/dash@example.org/metadata.json"),
                      R"({"uuid":"dash@example.org","name":"Dash","version":7})"));
        // This format keeps its fields inside a KPlugin object and translates the name in a key of
        // its own, which wins over "Clock".
        QVERIFY(write(d + QStringLiteral("/plasma/plasmoids/org.kde.clock/metadata.json"),
                      R"({"KPlugin":{"Id":"org.kde.clock","Name":"Clock","Name[zh_CN]":"时钟","Version":"1.2"}})"));
        QVERIFY(write(d + QStringLiteral("/nautilus/scripts/Resize images"), "#!/bin/sh\n"));
        // A pipe under a description's name must not stall the scan.
        QVERIFY(QDir().mkpath(d + QStringLiteral("/gnome-shell/extensions/pipe@example.org")));
        // Opening a pipe for reading blocks until someone writes to it, so a scan that simply
        // opened metadata.json would hang here.
        QCOMPARE(
            ::mkfifo(QFile::encodeName(d + QStringLiteral("/gnome-shell/extensions/pipe@example.org/metadata.json"))
                         .constData(),
                     0600),
            0);
        QVERIFY(write(d + QStringLiteral("/thumbnailers/webp.thumbnailer"), "[Thumbnailer Entry]\n"));
        QVERIFY(write(home.path() + QStringLiteral("/.mozilla/plugins/libflash.so"), "so"));
        const platform::UninstallProfile profile = platform::linuxUninstallProfile(home.path(), {}, {});
        const QList<AMAppItem> widgets = AppCatalogue::scan(profile, AppKind::Widgets);
        // The extension whose description cannot be read is still listed, under the name of its
        // folder.
        QCOMPARE(names(widgets), QStringList({"Dash", "pipe@example.org", "时钟"}));
        QCOMPARE(widgets[0].bundleID, QStringLiteral("dash@example.org"));
        QCOMPARE(widgets[0].bundleVersion, QStringLiteral("7"));
        QCOMPARE(widgets[2].bundleVersion, QStringLiteral("1.2"));
        // Scripts, thumbnailers and browser plugins share one kind. Each is a single file shown
        // under its file name, extension included.
        QCOMPARE(names(AppCatalogue::scan(profile, AppKind::Plugins)),
                 QStringList({"Resize images", "webp.thumbnailer", "libflash.so"}));
    }

    void desktopEntryFields_data()
    {
        // Each row holds a whole entry, the arguments expected from its Exec and the name a
        // Chinese user should see.
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QStringList>("exec");
        QTest::addColumn<QString>("name");
        QTest::newRow("quoted program") << QByteArray("[Desktop Entry]\nExec=\"/opt/My App/run\" --new %U\nName=A\n")
                                        << QStringList({"/opt/My App/run", "--new"}) << "A";
        QTest::newRow("escaped quote") << QByteArray("[Desktop Entry]\nExec=\"/bin/say \\\\\"hi\\\\\"\"\nName=B\n")
                                       << QStringList({"/bin/say \"hi\""}) << "B";
        // zh_TW comes first in the file, so taking the first Chinese name would give the wrong
        // one.
        QTest::newRow("zh over zh_TW") << QByteArray("[Desktop Entry]\nExec=x\nName=C\nName[zh_TW]=繁\nName[zh]=简\n")
                                       << QStringList({"x"}) << "简";
        // Here the better match comes last: zh_CN beats zh whatever their order.
        QTest::newRow("zh_CN first") << QByteArray("[Desktop Entry]\nName[zh]=简\nName[zh_CN]=中\nExec=y %f\n")
                                     << QStringList({"y"}) << "中";
        // An action has its own Name and Exec. Neither may leak into the entry, which therefore
        // has no arguments at all.
        QTest::newRow("other groups ignored")
            << QByteArray("[Desktop Action new]\nName=N\nExec=z\n[Desktop Entry]\nName=D\n") << QStringList() << "D";
    }

    void desktopEntryFields()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QStringList, exec);
        QFETCH(QString, name);
        const std::optional<DesktopEntry> e = DesktopEntry::parse(entry);
        QVERIFY(e);
        QCOMPARE(e->execArguments(), exec);
        QCOMPARE(e->chineseValue(QStringLiteral("Name")), name);
        // Without a [Desktop Entry] group there is no entry, rather than one with empty fields.
        QVERIFY(!DesktopEntry::parse("[Other]\nName=x\n"));
    }

    void searchIgnoresCase()
    {
        const QList<AMAppItem> items = {sized("Chromium", 1), sized("chess", 2), sized("Vim", 3)};
        QCOMPARE(names(AppCatalogue::search(items, QStringLiteral("CH"))), QStringList({"Chromium", "chess"}));
        // An empty search text filters nothing and leaves the order alone.
        QCOMPARE(names(AppCatalogue::search(items, QString())), QStringList({"Chromium", "chess", "Vim"}));
    }

    // Names compare by character code, so capitals come before small letters: A, B, a, b.
    // Descending is the exact reverse.
    void menuSort()
    {
        // Sizes compare as the shown texts read back; names literally.
        const QList<AMAppItem> items = {sized("b", 5000), sized("A", 2000000), sized("a", 0), sized("B", 70000)};
        QCOMPARE(names(AppCatalogue::sorted(items, AppCatalogue::SortKey::Name, false)),
                 QStringList({"A", "B", "a", "b"}));
        QCOMPARE(names(AppCatalogue::sorted(items, AppCatalogue::SortKey::Name, true)),
                 QStringList({"b", "a", "B", "A"}));
        QCOMPARE(names(AppCatalogue::sorted(items, AppCatalogue::SortKey::Size, true)),
                 QStringList({"A", "B", "b", "a"}));
        QList<AMAppItem> unsized = items;
        unsized[1].sizeBytes.reset(); // "0KB" until measured
        // A now ties with a at zero and stays ahead of it, as in the list that went in.
        QCOMPARE(names(AppCatalogue::sorted(unsized, AppCatalogue::SortKey::Size, false)),
                 QStringList({"A", "a", "b", "B"}));
    }

    void headerSortAlternatesFromDescending()
    {
        const QList<AMAppItem> items = {sized("small", 10), sized("large", 9000000), sized("mid", 50000)};
        // Remembers the direction from click to click, so one object has to serve the whole test.
        AppCatalogue::HeaderSort header;
        // The last argument says that the first scan is still running. The list comes back as it
        // was and the click does not count: the next one still sorts descending.
        QCOMPARE(names(header.click(items, AppCatalogue::SortKey::Size, true)),
                 names(items)); // ignored during the first scan
        QCOMPARE(names(header.click(items, AppCatalogue::SortKey::Size, false)),
                 QStringList({"large", "mid", "small"}));
        QVERIFY(!header.lastClickAscending());
        QCOMPARE(names(header.click(items, AppCatalogue::SortKey::Size, false)),
                 QStringList({"small", "mid", "large"}));
        QVERIFY(header.lastClickAscending());
    }

    void texts()
    {
        QCOMPARE(UninstallTexts::headerTitle(AppKind::Applications, 5), QStringLiteral("   应用程序（共 5 个程序）"));
        QCOMPARE(UninstallTexts::headerTitle(AppKind::Plugins, 3), QStringLiteral("   项（共 3 项）"));
        QString bold;
        // The last argument receives the part to be set in bold, here the number selected.
        QCOMPARE(UninstallTexts::countLabel(2, 5, &bold), QStringLiteral("已选择：2/5 个程序"));
        QCOMPARE(bold, QStringLiteral("2"));
        // With nothing selected the label falls back to the total alone.
        QCOMPARE(UninstallTexts::countLabel(0, 5, &bold), QStringLiteral("共 5 个程序"));
        QCOMPARE(UninstallTexts::selectAllTitle(2, 5), QStringLiteral("全选"));
        QCOMPARE(UninstallTexts::selectAllTitle(5, 5), QStringLiteral("取消全选"));
        QCOMPARE(UninstallTexts::sortTitle(true, true), QStringLiteral("大小、降序"));
    }

    void folderSizeIsDiskUsageWithoutFollowingLinks()
    {
        QTemporaryDir dir, outside;
        const QString d = dir.path();
        QVERIFY(write(d + QStringLiteral("/a"), QByteArray(1000, 'a')));
        QVERIFY(write(d + QStringLiteral("/sub/deeper/b"), QByteArray(23456, 'b')));
        QVERIFY(write(outside.path() + QStringLiteral("/big"), QByteArray(100000, 'c')));
        // The link leads to a folder holding 100000 bytes. Following it would break the upper
        // bound below.
        QVERIFY(QFile::link(outside.path(), d + QStringLiteral("/sub/out")));
        // du, the peer, agrees where no file has a second name.
        QCOMPARE(FolderSize::sizeOfPath(QFile::encodeName(d)), Fixture::diskUsage(d));
        QVERIFY(FolderSize::sizeOfPath(QFile::encodeName(d)) < 100000); // the link's target is not counted
        QCOMPARE(FolderSize::sizeOfPath(QFile::encodeName(d + QStringLiteral("/a"))), Fixture::diskUsage(d + "/a"));
        // A path that does not exist counts as zero instead of failing.
        QCOMPARE(FolderSize::sizeOfPath("/nonexistent/dravoni"), uint64_t(0));
    }
};

// A class with Q_OBJECT in a .cpp file needs moc's output included after it, or its meta-object is
// undefined at link time.
DRAVONI_TEST_MAIN(TestUninstallCatalogue, QCoreApplication)
#include "tst_uninstall_catalogue.moc"
