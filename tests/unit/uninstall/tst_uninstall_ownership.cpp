/*
 * Lays out a fixture home, scans it and checks which files the uninstaller would offer with an
 * application, and which of them start ticked. The usual path is an entry in
 * ~/.local/share/applications, a catalogue scan that turns it into an item, and the related-files
 * scanner that gathers the item's group; groupOf runs all of it and returns short paths. Much of
 * each fixture is bait: files of a neighbour, a host program or the user that must stay out of the
 * group. The last test leaves ownership aside and measures disk usage, including sparse files and
 * hard links.
 */
#include "TestSupport.h"
#include "UninstallFixtures.h"

#include "core/log/Log.h"
#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/FolderSize.h"
#include "core/uninstall/LinuxCatalogue.h"
#include "core/uninstall/RelatedFilesScanner.h"
#include "core/uninstall/UninstallTexts.h"
#include "platform/UninstallProfile.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

using Fixture::write;

namespace {

// The group of the one application of a fixture home, as paths below it,
// loose ones marked with a leading "?".
QStringList groupOf(const QString &home, const QString &name, QList<AMAppItem> *elements = nullptr)
{
    // Neither system folders nor Flatpak installations are given, so the scan sees the fixture
    // home alone.
    const platform::UninstallProfile profile = platform::linuxUninstallProfile(home, {}, {});
    for (const AMAppItem &item : AppCatalogue::scan(profile, AppKind::Applications)) {
        if (item.name != name)
            continue;
        const QList<AMAppItem> group = RelatedFilesScanner::relatedFilesToItem(profile, item);
        // Hands out the full items for tests that need roles, owners or ticks. The list is left
        // untouched when no item has the name.
        if (elements)
            *elements = group;
        QStringList out;
        // Cuts off the home and the slash after it, so that expected paths do not depend on the
        // temporary folder's name.
        for (const AMAppItem &e : group)
            out << (e.isLoose() ? QStringLiteral("?") : QString()) + e.displayPath().mid(home.size() + 1);
        return out;
    }
    // No expected group looks like this, so a missing item shows up in the failed comparison
    // together with its name.
    return {QStringLiteral("<no item %1>").arg(name)};
}

// Writes a user entry. The group header and the Type are added here, so body holds only the
// remaining keys and must end its own lines.
bool entry(const QString &home, const QString &id, const QByteArray &body)
{
    return write(home + QStringLiteral("/.local/share/applications/") + id,
                 "[Desktop Entry]\nType=Application\n" + body);
}

} // namespace

// Which files belong to an application: its own names exactly, the
// program only when it owns it, nothing of a program that hosts it.
class TestUninstallOwnership : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameMatching_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<int>("match");
        // The enum travels as int, so it needs no registration as a column type.
        const int exact = int(RelatedFilesScanner::Match::Exact), loose = int(RelatedFilesScanner::Match::Loose),
                  none = int(RelatedFilesScanner::Match::None);
        QTest::newRow("same name") << "Code"
                                   << "code" << exact;
        QTest::newRow("separators ignored") << "org-example.notes"
                                            << "org.example.Notes" << exact;
        QTest::newRow("spaces ignored") << "SampleApp"
                                        << "Sample App" << exact;
        // .conf, like .desktop in the next row, is an extension that still leaves an exact match;
        // .txt further down gives only a loose one.
        QTest::newRow("own extension") << "notes.conf"
                                       << "notes" << exact;
        QTest::newRow("autostart entry") << "org.example.Notes.desktop"
                                         << "org.example.Notes" << exact;
        // The name ends at a separator and something else follows. That may be a different
        // program, so the match is loose: offered, but not ticked.
        QTest::newRow("prefix with dash") << "code-oss"
                                          << "Code" << loose;
        QTest::newRow("prefix with space") << "Code - Insiders"
                                           << "Code" << loose;
        QTest::newRow("prefix with dot") << "code.server"
                                         << "code" << loose;
        QTest::newRow("shared word") << "gnome-notes"
                                     << "Notes" << loose;
        // It works the other way round too: the entry is one whole word of an identity made of
        // two.
        QTest::newRow("one word of several") << "libreoffice"
                                             << "LibreOffice Writer" << loose;
        // The common word "app" has only three letters and says too little to count even loosely.
        QTest::newRow("short shared word") << "my-app"
                                           << "Big App" << none;
        QTest::newRow("other extension is loose") << "notes.txt"
                                                  << "notes" << loose;
        // No separator follows "Code", so this is simply another name, capital or not.
        QTest::newRow("letters continue") << "CodeRunner"
                                          << "Code" << none;
        QTest::newRow("word inside a word") << "mynotes"
                                            << "notes" << none;
        // An identity of two letters would meet too many names by chance, so it matches exactly,
        // as in the next row, or not at all.
        QTest::newRow("short identity takes nothing loosely") << "go-files"
                                                              << "go" << none;
        QTest::newRow("short identity exactly") << "go"
                                                << "Go" << exact;
        // Ignoring separators does not mean deleting them: with all dashes removed this would
        // equal "files".
        QTest::newRow("separators between letters") << "f-i-l-e-s"
                                                    << "Files" << none;
        QTest::newRow("separator inside a word") << "co.de"
                                                 << "Code" << none;
        // The separators differ, but they stand at the same place, between code and insiders, so
        // the names are equal.
        QTest::newRow("separator where the identity breaks") << "code_insiders"
                                                             << "Code - Insiders" << exact;
        // Any name begins with the empty string, so an application without a name must match
        // nothing instead of everything.
        QTest::newRow("empty identity") << "x"
                                        << "" << none;
    }

    void nameMatching()
    {
        QFETCH(QString, entry);
        QFETCH(QString, identity);
        QFETCH(int, match);
        QCOMPARE(int(RelatedFilesScanner::matchEntry(entry, identity)), match);
    }

    // Uninstalling "Code" takes ~/.config/Code and nothing of the programs
    // whose names only begin the same; documents are never searched.
    void prefixNeighboursAreLooseAndUnticked()
    {
        QTemporaryDir home;
        const QString h = home.path();
        // The program lies outside the home, so only the entry and the data folders can be in the
        // group.
        QVERIFY(entry(h, QStringLiteral("code.desktop"), "Name=Code\nExec=/usr/share/code/code --unity-launch %F\n"));
        // One folder of its own, four neighbours that share the beginning, one name that merely
        // continues the letters, and three user files in places that are not searched.
        for (const char *f : {".config/Code/User/settings.json", ".config/code-notes/n", ".config/code-oss/o",
                              ".config/Code - Insiders/i", ".config/code-server/s", ".config/CodeRunner/r",
                              "Downloads/code1.txt", "Desktop/code.txt", "Documents/code/notes.txt"})
            QVERIFY(write(h + QLatin1Char('/') + QLatin1String(f), "x"));
        QStringList got = groupOf(h, QStringLiteral("Code"));
        // The entry comes first in the group. The rest is sorted, so the test does not hang on the
        // order in which folders are read.
        QCOMPARE(got.takeFirst(), QStringLiteral(".local/share/applications/code.desktop"));
        got.sort();
        // The pattern matches only the empty string, so that one element becomes .config/Code and
        // the others stay as they are. It sorts first because '.' comes before '?'. CodeRunner and
        // the documents are absent.
        QCOMPARE(got, QStringList({"", "?.config/Code - Insiders", "?.config/code-notes", "?.config/code-oss",
                                   "?.config/code-server"})
                          .replaceInStrings(QRegularExpression("^$"), ".config/Code"));
    }

    void hostedShortcutsTakeOnlyThemselvesAndTheirIcon_data()
    {
        // Each row is a shortcut started by some host program, with its icon as the one thing
        // besides the entry that may go with it.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::newRow("steam game") << QByteArray(
            "Name=Portal\nExec=steam steam://rungameid/400\nIcon=steam_icon_400\n")
                                    << "Portal"
                                    << "steam_icon_400";
        QTest::newRow("chromium web app")
            << QByteArray("Name=Chat\nExec=/usr/bin/chromium --profile-directory=Default --app-id=abcdefgh\n"
                          "Icon=chrome-abcdefgh-Default\n")
            << "Chat"
            << "chrome-abcdefgh-Default";
        // The id after run is not that of the entry, game.desktop, so the Flatpak counts as the
        // host and not as the application.
        QTest::newRow("flatpak run of another id")
            << QByteArray("Name=Portal\nExec=flatpak run com.valvesoftware.Steam -applaunch 400\nIcon=steam_icon_400\n")
            << "Portal"
            << "steam_icon_400";
        // Each group of four backslashes in the file becomes two by the value's escapes and one by
        // Exec's quoting, which gives C:\Program Files\npp.exe. The assignment behind env has to
        // be passed over to reach wine.
        QTest::newRow("wine program") << QByteArray(
            "Name=Notepad++\nExec=env WINEPREFIX=/home/u/.wine wine \"C:\\\\\\\\Program Files\\\\\\\\npp.exe\"\n"
            "Icon=npp\n") << "Notepad++"
                                      << "npp";
        QTest::newRow("firefoxpwa site") << QByteArray(
            "Name=Mail\nExec=/usr/bin/firefoxpwa site launch 01HQZX3K4M5N6P7R8S9T0VWXYZ --protocol %u\n"
            "Icon=FFPWA-01HQZX3K4M5N6P7R8S9T0VWXYZ\n")
                                         << "Mail"
                                         << "FFPWA-01HQZX3K4M5N6P7R8S9T0VWXYZ";
        // The emulator is a program in its own right, and the game is only its argument.
        QTest::newRow("emulator game") << QByteArray("Name=Zelda\nExec=mgba-qt /home/u/roms/zelda.gba\nIcon=zelda\n")
                                       << "Zelda"
                                       << "zelda";
    }

    void hostedShortcutsTakeOnlyThemselvesAndTheirIcon()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QTemporaryDir home;
        const QString h = home.path();
        // The file name is the same for all rows and names neither the shortcut nor its host.
        QVERIFY(entry(h, QStringLiteral("game.desktop"), body));
        const QString iconFile = QStringLiteral(".local/share/icons/hicolor/48x48/apps/") + icon
                                 + QStringLiteral(".png");
        QVERIFY(write(h + QLatin1Char('/') + iconFile, "png"));
        // The host's data, named like the host or like the shortcut.
        for (const char *f : {".local/share/Steam/steamapps/common/Portal/save", ".steam/registry.vdf",
                              ".config/chromium/Default/Login Data", ".wine/drive_c/x", ".config/mgba/config.ini",
                              ".config/steam/x", ".local/share/firefoxpwa/profiles/x"})
            QVERIFY(write(h + QLatin1Char('/') + QLatin1String(f), "precious"));
        // This folder has exactly the shortcut's name, which would be an exact match for an
        // ordinary application. For a hosted one it must stay.
        QVERIFY(write(h + QStringLiteral("/.config/") + name + QStringLiteral("/save"), "the host writes here"));
        // The full group, in order: the entry and then its icon, neither of them loose.
        QCOMPARE(groupOf(h, name), QStringList({".local/share/applications/game.desktop", iconFile}));
    }

    // What two entries share is neither's: a program both start
    // (LibreOffice's settings are not Writer's alone), an icon both name.
    void sharedByTwoEntries_data()
    {
        // The group expected is that of the first entry; the second only has to exist.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("group");
        // Both entries start the same program, so its name is no identity of Writer's. The folder
        // is left with a match on one word of "LibreOffice Writer", which is loose.
        QTest::newRow("program") << QByteArray("Name=LibreOffice Writer\nExec=/usr/bin/libreoffice --writer\n")
                                 << QByteArray("Name=LibreOffice Calc\nExec=/usr/bin/libreoffice --calc\n")
                                 << ".config/libreoffice/4/user/registrymodifications.xcu"
                                 << QStringList({".local/share/applications/first.desktop", "?.config/libreoffice"});
        // Removing the icon with one entry would take it from the other, so it is not even
        // offered.
        QTest::newRow("icon") << QByteArray("Name=LibreOffice Writer\nExec=steam steam://rungameid/1\nIcon=shared\n")
                              << QByteArray("Name=Beta\nExec=steam steam://rungameid/2\nIcon=shared\n")
                              << ".local/share/icons/shared.png"
                              << QStringList({".local/share/applications/first.desktop"});
    }

    void sharedByTwoEntries()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, file);
        QFETCH(QStringList, group);
        QTemporaryDir home;
        const QString h = home.path();
        QVERIFY(entry(h, QStringLiteral("first.desktop"), first));
        QVERIFY(entry(h, QStringLiteral("second.desktop"), second));
        QVERIFY(write(h + QLatin1Char('/') + file, "both"));
        // Asks for the first entry's application only; the second one influences the result merely
        // by being in the scan.
        QCOMPARE(groupOf(h, QStringLiteral("LibreOffice Writer")), group);
    }

    // A folder of the home that is a link elsewhere: what lies behind it is
    // not the home's, however the path reads.
    void programBehindALinkedFolderStays()
    {
        // The target needs a temporary folder of its own. Inside the home, the resolved path would
        // still belong to the home.
        QTemporaryDir home, outside;
        const QString h = home.path();
        QVERIFY(write(outside.path() + QStringLiteral("/Tool-1.0.AppImage"), Fixture::appImage(100)));
        QVERIFY(QFile::link(outside.path(), h + QStringLiteral("/Tool")));
        // All else speaks for taking the file: a real AppImage header, a path that begins with the
        // home and a folder named like the application. Only resolving the link shows that it lies
        // elsewhere.
        QVERIFY(entry(h, QStringLiteral("tool.desktop"),
                      "Name=Tool\nExec=" + QFile::encodeName(h) + "/Tool/Tool-1.0.AppImage\n"));
        QCOMPARE(groupOf(h, QStringLiteral("Tool")), QStringList({".local/share/applications/tool.desktop"}));
    }

    void programFileOnlyWhenOwned_data()
    {
        // In exec, $H is replaced with the home once the test has created it.
        QTest::addColumn<QByteArray>("exec");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("program"); // what the group takes, empty for nothing
        // Neither file is taken: java is an interpreter, and the folder tools is not named like
        // the application Tool.
        QTest::newRow("jdk java") << QByteArray("$H/jdk/bin/java -jar $H/tools/tool.jar") << QByteArray() << "";
        // Even inside the application's own folder, python3 is no program of the application's,
        // and a module gives no file to take.
        QTest::newRow("venv python in the app's folder")
            << QByteArray("$H/tool/venv/bin/python3 -m tool") << QByteArray() << "";
        // The script counts as the program here, because the folder around it has the
        // application's name.
        QTest::newRow("script in the app's folder")
            << QByteArray("$H/venv/bin/python3 $H/tool/tool.py") << QByteArray() << "tool/tool.py";
        QTest::newRow("program in the app's folder")
            << QByteArray("$H/Tool/bin/tool-gui") << QByteArray() << "Tool/bin/tool-gui";
        // ~/bin is a folder for many programs, so lying there does not show that a file belongs to
        // this application.
        QTest::newRow("program in ~/bin") << QByteArray("$H/bin/tool") << QByteArray() << "";
        QTest::newRow("written with ~") << QByteArray("~/Tool/bin/tool-gui") << QByteArray() << "Tool/bin/tool-gui";
        QTest::newRow("outside the home") << QByteArray("/usr/bin/true") << QByteArray() << "";
        // The key claims an AppImage, but the file holds a shell script. The content decides.
        QTest::newRow("false AppImage") << QByteArray("$H/notes.txt") << QByteArray("X-AppImage-Version=1.0\n") << "";
        QTest::newRow("false AppImage outside")
            << QByteArray("/etc/hostname") << QByteArray("X-AppImage-Version=1\n") << "";
        QTest::newRow("ELF without the magic") << QByteArray("$H/Apps/Tool.AppImage") << QByteArray() << "";
        QTest::newRow("real AppImage") << QByteArray("$H/Apps/Tool-2.0-x86_64.AppImage") << QByteArray()
                                       << "Apps/Tool-2.0-x86_64.AppImage";
    }

    void programFileOnlyWhenOwned()
    {
        QFETCH(QByteArray, exec);
        QFETCH(QByteArray, extra);
        QFETCH(QString, program);
        QTemporaryDir home;
        const QString h = home.path();
        exec.replace("$H", QFile::encodeName(h));
        QVERIFY(entry(h, QStringLiteral("tool.desktop"), "Name=Tool\nExec=" + exec + "\n" + extra));
        // These files exist in every row, so a wrong choice would find a real file and show up in
        // the group. Note that tool and Tool are two folders.
        for (const char *f : {"jdk/bin/java", "tools/tool.jar", "tool/venv/bin/python3", "venv/bin/python3",
                              "tool/tool.py", "Tool/bin/tool-gui", "bin/tool", "notes.txt"})
            QVERIFY(Fixture::program(h + QLatin1Char('/') + QLatin1String(f), "#!/bin/sh\n"));
        // Seven bytes of ELF header followed by zeros: the name ends in .AppImage, but the bytes
        // from offset 8 on, where the magic belongs, are empty.
        QVERIFY(write(h + QStringLiteral("/Apps/Tool.AppImage"), QByteArray("\x7f"
                                                                            "ELF\x02\x01\x01",
                                                                            7)
                                                                     + QByteArray(200, 0)));
        QVERIFY(Fixture::program(h + QStringLiteral("/Apps/Tool-2.0-x86_64.AppImage"), Fixture::appImage(4000)));
        QList<AMAppItem> elements;
        const QStringList got = groupOf(h, QStringLiteral("Tool"), &elements);
        QStringList programs, looseFolders;
        // Splits the elements with the program role into those that are certain and those that are
        // only offered, which here are folders.
        for (const AMAppItem &e : elements)
            if (e.role == ElementRole::Program)
                (e.isLoose() ? looseFolders : programs) << e.displayPath().mid(h.size() + 1);
        // An empty column means that no program may be in the group at all.
        QCOMPARE(programs, program.isEmpty() ? QStringList() : QStringList{program});
        // A program in a folder of the application's name offers that folder, unticked.
        const QString folder = program.contains(QLatin1String("Apps/")) ? QString()
                                                                        : program.section(QLatin1Char('/'), 0, 0);
        // The folder is the first part of the program's path: Tool/bin/tool-gui gives Tool. An
        // AppImage in Apps brings no folder, since Apps is not named after the application.
        QCOMPARE(looseFolders, folder.isEmpty() ? QStringList() : QStringList{folder});
        // Only the entry itself and the program are outside the data folders.
        for (const QString &p : got)
            QVERIFY2(p.startsWith(QLatin1String(".local/share/applications/")) || p == program
                         || p == QLatin1Char('?') + folder,
                     qPrintable(p));
        // Only the row with the real magic is owned as an AppImage. A name or a key that merely
        // claims it leaves the entry an ordinary one of the user's.
        QCOMPARE(elements.first().owner,
                 program.endsWith(QLatin1String(".AppImage")) ? OwnerKind::AppImage : OwnerKind::UserLocal);
    }

    void appImageMagic()
    {
        QTemporaryDir dir;
        const QString d = dir.path();
        QVERIFY(write(d + QStringLiteral("/type2"), Fixture::appImage(64)));
        QByteArray type1 = Fixture::appImage(64);
        // Index 10 is the type byte: eight bytes of ELF header come first, then A and I. Types 1
        // and 2 are accepted, 3 is not.
        type1[10] = 1;
        QVERIFY(write(d + QStringLiteral("/type1"), type1));
        QByteArray type3 = Fixture::appImage(64);
        type3[10] = 3;
        QVERIFY(write(d + QStringLiteral("/type3"), type3));
        // Four bytes only, so the file ends before the place of the magic. That has to be a plain
        // no, not a read past the end.
        QVERIFY(write(d + QStringLiteral("/short"), "\x7f"
                                                    "ELF"));
        QVERIFY(QFile::link(d + QStringLiteral("/type2"), d + QStringLiteral("/link")));
        QVERIFY(LinuxCatalogue::isAppImage(QFile::encodeName(d + "/type2")));
        QVERIFY(LinuxCatalogue::isAppImage(QFile::encodeName(d + "/type1")));
        QVERIFY(!LinuxCatalogue::isAppImage(QFile::encodeName(d + "/type3")));
        QVERIFY(!LinuxCatalogue::isAppImage(QFile::encodeName(d + "/short")));
        // The link leads to a valid type 2 file and is still refused: a link is not the AppImage
        // itself.
        QVERIFY(!LinuxCatalogue::isAppImage(QFile::encodeName(d + "/link")));
        QVERIFY(!LinuxCatalogue::isAppImage(QFile::encodeName(d)));
    }

    // A menu editor's copy of a system entry: when no package owns the
    // system entry the item is only the copy, and says so; the system's
    // program and the application's data are not its to remove.
    void userCopyOfASystemEntryIsOnlyTheCopy()
    {
        QTemporaryDir home, system;
        const QString h = home.path();
        // Has the same id as the user's entry below, which is what makes that one a copy.
        QVERIFY(write(system.path() + QStringLiteral("/applications/org.example.Mail.desktop"),
                      Fixture::desktopEntry("Mail", "/usr/bin/true")));
        QVERIFY(
            entry(h, QStringLiteral("org.example.Mail.desktop"), "Name=Mail\nName[zh_CN]=邮件\nExec=/usr/bin/true\n"));
        // The folder's name equals the entry's id, an exact match for an ordinary application. It
        // must stay, since the system's program goes on using it.
        QVERIFY(write(h + QStringLiteral("/.config/org.example.Mail/accounts"), "secret"));
        const platform::UninstallProfile profile = platform::linuxUninstallProfile(h, {system.path()}, {});
        const QList<AMAppItem> apps = AppCatalogue::scan(profile, AppKind::Applications);
        // Two files with one id make one item.
        QCOMPARE(apps.size(), 1);
        QVERIFY(apps.first().userCopyOnly);
        QCOMPARE(apps.first().path,
                 QFile::encodeName(h + QStringLiteral("/.local/share/applications/org.example.Mail.desktop")));
        const QList<AMAppItem> group = RelatedFilesScanner::relatedFilesToItem(profile, apps.first());
        // Just the copy: no data folder and no program. The reason checked next is what tells the
        // user why.
        QCOMPARE(group.size(), 1);
        QVERIFY(!group.first().reason.isEmpty());
    }

    // An entry the scan passes over says why in the log.
    void skippedEntrySaysWhy()
    {
        QTemporaryDir home;
        const QString h = home.path();
        // A valid entry followed by 2 << 20 = 2097152 bytes of comment, so its size is the only
        // ground for passing it over.
        QVERIFY(entry(h, QStringLiteral("huge.desktop"), "Name=Huge\nExec=/usr/bin/true\n" + QByteArray(2 << 20, '#')));
        QStringList logged;
        // The sink keeps a reference to logged, so it must not outlive this test.
        Log::setSink([&](const QString &line) { logged << line; });
        const QList<AMAppItem> apps = AppCatalogue::scan(platform::linuxUninstallProfile(h, {}, {}),
                                                         AppKind::Applications);
        // Taken out before the checks: a failing check returns at once and would leave a sink that
        // writes to a list already destroyed.
        Log::setSink({});
        QVERIFY(apps.isEmpty());
        // One skipped entry gives one line, with the cause and the file's name both in it.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().contains(QStringLiteral("larger than"))
                     && logged.first().contains(QStringLiteral("huge.desktop")),
                 qPrintable(logged.first()));
    }

    // A copy of a Flatpak's exported entry that lost its X-Flatpak: the
    // application is still the Flatpak, and the copy goes with it.
    void userCopyOfAFlatpakEntryIsTheFlatpak()
    {
        QTemporaryDir home, flatpak;
        const QString h = home.path();
        const QString id = QStringLiteral("org.example.Paint");
        QVERIFY(write(
            flatpak.path() + QStringLiteral("/exports/share/applications/") + id + QStringLiteral(".desktop"),
            Fixture::desktopEntry("Paint", "/usr/bin/flatpak run org.example.Paint", "X-Flatpak=org.example.Paint\n")));
        // Neither the name nor the Exec nor a key points to the Flatpak any more; only the file
        // name still equals the exported one.
        QVERIFY(entry(h, id + QStringLiteral(".desktop"), "Name=My Paint\nExec=/usr/bin/paint-wrapper\n"));
        QVERIFY(write(h + QStringLiteral("/.var/app/org.example.Paint/config/x"), "the Flatpak's"));
        const platform::UninstallProfile profile = platform::linuxUninstallProfile(h, {}, {flatpak.path()});
        const QList<AMAppItem> apps = AppCatalogue::scan(profile, AppKind::Applications);
        QCOMPARE(apps.size(), 1);
        // The two entries merge into one item: the owner comes from the exported entry, the name
        // from the user's copy.
        QCOMPARE(apps.first().owner, OwnerKind::Flatpak);
        QCOMPARE(apps.first().name, QStringLiteral("My Paint"));
        const QList<AMAppItem> group = RelatedFilesScanner::relatedFilesToItem(profile, apps.first());
        QStringList got;
        // Kind and the last two parts of the path in one string, so what the user reads is checked
        // along with the files.
        for (const AMAppItem &e : group)
            got << UninstallTexts::elementText(e) + QLatin1Char(' ') + e.displayPath().section(QLatin1Char('/'), -2);
        // Three elements: the Flatpak itself, the user's copy as a menu entry, and the data folder
        // under ~/.var/app.
        QCOMPARE(got, QStringList({"Flatpak applications/org.example.Paint.desktop",
                                   "菜单项 applications/org.example.Paint.desktop", "关联文件 app/org.example.Paint"}));
    }

    // Whatever the XDG variables say, the home itself and the user's
    // documents are never searched for related files.
    void documentsAreNeverSearched()
    {
        QTemporaryDir home;
        const QString h = home.path();
        // Moves the user's folders away from their usual names: downloads go to Desktop and
        // documents to Papers. The profile has to read this file to know them.
        QVERIFY(write(h + QStringLiteral("/.config/user-dirs.dirs"),
                      "XDG_DOWNLOAD_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"));
        // The variables are set against the user: the cache is the home itself, the state folder
        // is where downloads go, and the data folder is where documents lie. Only the config
        // folder is a sound place to search.
        const QList<QPair<const char *, QString>> vars = {{"HOME", h},
                                                          {"XDG_CONFIG_HOME", h + QStringLiteral("/.config")},
                                                          {"XDG_CACHE_HOME", h},
                                                          {"XDG_STATE_HOME", h + QStringLiteral("/Desktop")},
                                                          {"XDG_DATA_HOME", h + QStringLiteral("/Papers")}};
        QList<QPair<const char *, QByteArray>> saved;
        for (const auto &[name, value] : vars) {
            // qgetenv gives a null array for a variable that is not set, which the restoring loop
            // tells apart from an empty one.
            saved.append({name, qgetenv(name)});
            qputenv(name, QFile::encodeName(value));
        }
        // Unlike the other tests, this builds the profile from the process's environment, so it
        // must run between setting the variables and putting them back.
        const platform::UninstallProfile profile = platform::uninstallProfile();
        // Restores the environment before anything is compared, since a failed comparison returns
        // at once and later tests in this process would see the wrong home.
        for (const auto &[name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        QStringList searched;
        for (const platform::RelatedSearch &search : profile.relatedSearches)
            searched << search.folders;
        // The cache, state and data folders have dropped out. What is left lies below .config and
        // .var/app.
        QCOMPARE(searched, QStringList({h + QStringLiteral("/.config"), h + QStringLiteral("/.var/app"),
                                        h + QStringLiteral("/.config/autostart")}));
    }

    void searchFindsEveryName_data()
    {
        // One text for each way to find the application: its name, part of its Chinese name, both
        // generic names, a keyword, its id, its program and another case.
        QTest::addColumn<QString>("text");
        for (const char *t :
             {"scribe", "书写", "Text Editor", "文本编辑器", "notes", "org.example.Scribe", "scribe-bin", "SCRIBE"})
            QTest::newRow(t) << QString::fromUtf8(t);
    }

    void searchFindsEveryName()
    {
        QFETCH(QString, text);
        QTemporaryDir home;
        const QString h = home.path();
        QVERIFY(entry(h, QStringLiteral("org.example.Scribe.desktop"),
                      "Name=Scribe\nName[zh_CN]=书写器\nGenericName=Text Editor\nGenericName[zh_CN]=文本编辑器\n"
                      "Keywords=write;notes;\nExec=/usr/bin/scribe-bin %F\n"));
        // A second application that no text may find, so that a search returning everything fails.
        QVERIFY(entry(h, QStringLiteral("other.desktop"), "Name=Other\nExec=/usr/bin/other\n"));
        const QList<AMAppItem> apps = AppCatalogue::scan(platform::linuxUninstallProfile(h, {}, {}),
                                                         AppKind::Applications);
        const QList<AMAppItem> hits = AppCatalogue::search(apps, text);
        QCOMPARE(hits.size(), 1);
        // Whatever text found it, the item is shown under its zh_CN name.
        QCOMPARE(hits.first().name, QStringLiteral("书写器"));
        // The file name's ".desktop" is nobody's name.
        QVERIFY(AppCatalogue::search(apps, QStringLiteral("desktop")).isEmpty());
    }

    // A launcher's or an opener's arguments are documents, addresses or
    // other applications: the entry is a shortcut, nothing else is its.
    void launchersTakeOnlyTheirEntry_data()
    {
        QTest::addColumn<QByteArray>("exec");
        QTest::addColumn<bool>("shortcut");
        QTest::addColumn<QStringList>("decoys"); // what the old reading took
        QTest::newRow("gtk-launch") << QByteArray("gtk-launch other.desktop") << true
                                    << QStringList{".config/other", ".local/share/other"};
        // Both the file and its folder are called Budget. Taken for a program, the document would
        // be removed as the application's own.
        QTest::newRow("xdg-open a spreadsheet") << QByteArray("xdg-open $H/Documents/Budget/Budget.ods") << true
                                                << QStringList{"Documents/Budget/Budget.ods", ".config/Budget"};
        QTest::newRow("xdg-open a journal") << QByteArray("xdg-open $H/journal/journal.txt") << true
                                            << QStringList{"journal/journal.txt", ".config/journal"};
        // Reading the second word as the program would give "run" an identity, and so .config/run.
        QTest::newRow("snap run") << QByteArray("snap run other") << true
                                  << QStringList{".config/run", ".config/other"};
        QTest::newRow("gio launch") << QByteArray("gio launch x") << true << QStringList{".config/launch", ".config/x"};
        QTest::newRow("browser web page") << QByteArray("firefox https://mail.example.org") << true
                                          << QStringList{".mozilla/firefox/profiles.ini", ".config/firefox"};
        // Not a shortcut: behind the wrapper a program of the home is started. Neither sudo nor
        // the user's name may become an identity.
        QTest::newRow("sudo as another user")
            << QByteArray("sudo -u other $H/tools/helper") << false << QStringList{".config/other", ".config/sudo"};
        QTest::newRow("env first") << QByteArray("env LANG=C GDK_BACKEND=x11 $H/tools/helper") << false
                                   << QStringList{".config/env", ".config/LANG=C"};
    }

    void launchersTakeOnlyTheirEntry()
    {
        QFETCH(QByteArray, exec);
        QFETCH(bool, shortcut);
        QFETCH(QStringList, decoys);
        QTemporaryDir home;
        const QString h = home.path();
        exec.replace("$H", QFile::encodeName(h));
        QVERIFY(entry(h, QStringLiteral("shortcut.desktop"), "Name=Shortcut\nExec=" + exec + "\n"));
        // Started by the two rows that are no shortcuts; the other rows ignore it.
        QVERIFY(Fixture::program(h + QStringLiteral("/tools/helper"), "#!/bin/sh\n"));
        for (const QString &d : decoys)
            QVERIFY(write(h + QLatin1Char('/') + d, "someone else's"));
        QList<AMAppItem> elements;
        const QStringList got = groupOf(h, QStringLiteral("Shortcut"), &elements);
        // Guards first() below, as groupOf leaves the list empty when it finds no item.
        QVERIFY(!elements.isEmpty());
        QCOMPARE(elements.first().shortcut, shortcut);
        // Strips the loose mark, then asks whether the decoy begins with the path. That also
        // catches a group which takes a folder above the decoy: "journal" would fail for
        // journal/journal.txt.
        for (const QString &d : decoys)
            for (const QString &p : got)
                QVERIFY2(!d.startsWith(p.mid(p.startsWith(QLatin1Char('?')) ? 1 : 0)), qPrintable(p));
        // A shortcut's group is exactly its entry, with nothing offered loosely either.
        if (shortcut)
            QCOMPARE(got, QStringList{".local/share/applications/shortcut.desktop"});
    }

    // Two entries start one program: neither takes it, each says the other
    // still uses it, and its data starts unticked while the program stays.
    void programOfTwoEntriesStays_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("program");
        // The arguments differ and the program is the same; sharing goes by the file started, not
        // by the whole command line.
        QTest::newRow("program") << QByteArray("$H/apps/foo/foo --mode=normal") << QByteArray("$H/apps/foo/foo --safe")
                                 << "apps/foo/foo";
        QTest::newRow("AppImage") << QByteArray("$H/Apps/Foo-1.0.AppImage")
                                  << QByteArray("$H/Apps/Foo-1.0.AppImage --safe") << "Apps/Foo-1.0.AppImage";
        // What the two share is the script. bash, which both name first, belongs to neither.
        QTest::newRow("script") << QByteArray("bash $H/apps/foo/launch.sh a")
                                << QByteArray("bash $H/apps/foo/launch.sh b") << "apps/foo/launch.sh";
    }

    void programOfTwoEntriesStays()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, program);
        QTemporaryDir home;
        const QString h = home.path();
        first.replace("$H", QFile::encodeName(h));
        second.replace("$H", QFile::encodeName(h));
        QVERIFY(Fixture::program(h + QLatin1Char('/') + program, program.endsWith(QLatin1String(".AppImage"))
                                                                     ? Fixture::appImage(300)
                                                                     : "#!/bin/sh\n"));
        QVERIFY(entry(h, QStringLiteral("foo.desktop"), "Name=Foo\nExec=" + first + "\n"));
        QVERIFY(entry(h, QStringLiteral("foo-safe.desktop"), "Name=Foo Safe\nExec=" + second + "\n"));
        // An exact match for Foo, which would start ticked if Foo had its program to itself.
        QVERIFY(write(h + QStringLiteral("/.config/foo/settings"), "s"));
        QList<AMAppItem> elements;
        const QStringList got = groupOf(h, QStringLiteral("Foo"), &elements);
        // Refers into elements, which must not be changed while app is in use.
        const AMAppItem &app = elements.first();
        // The program is reported as staying, by its full path, instead of being one of the
        // elements.
        QCOMPARE(app.stayingPrograms, QList<QByteArray>{QFile::encodeName(h + QLatin1Char('/') + program)});
        QCOMPARE(app.programUsers.size(), 1);
        QVERIFY2(app.programUsers.first().contains(QStringLiteral("Foo Safe")), qPrintable(app.programUsers.first()));
        for (const AMAppItem &e : elements) {
            // Not even a loose program element is allowed, so the folder around the program is not
            // offered either.
            QVERIFY2(e.role != ElementRole::Program, e.path.constData());
            // The other entry still runs the program and needs its settings, so the user has to
            // choose to delete them.
            if (e.role == ElementRole::Data)
                QVERIFY(!e.startsTicked());
        }
        // Listed without the loose mark: the name matches exactly, and it starts unticked only
        // because the program stays.
        QVERIFY(got.contains(QStringLiteral(".config/foo")));
        // The function passed in turns a path into the text to show, so the wording can be tested
        // without the window.
        const QStringList said = UninstallTexts::stayingLines(
            app, [](const QByteArray &p) { return QString::fromLocal8Bit(p); });
        QCOMPARE(said.size(), 1);
        QVERIFY(said.first().contains(QStringLiteral("Foo Safe")));
    }

    // The guard that keeps an interpreter from being an application's:
    // node is not the name of a tool it runs, and its own cache is not the
    // tool's. (Without the guard "node" is the program and an identity.)
    void interpreterIsNeverTheApplication()
    {
        QTemporaryDir home;
        const QString h = home.path();
        QVERIFY(Fixture::program(h + QStringLiteral("/apps/tool/server.js"), "console.log(1)\n"));
        // node is named without a path, so only its name can show that it is an interpreter.
        QVERIFY(entry(h, QStringLiteral("tool.desktop"),
                      "Name=Tool\nExec=node " + QFile::encodeName(h) + "/apps/tool/server.js\n"));
        // With node among the application's identities this folder would be an exact match and
        // would go with the tool.
        QVERIFY(write(h + QStringLiteral("/.cache/node/corepack/v1/pnpm"), "node's own"));
        QVERIFY(write(h + QStringLiteral("/.config/tool/tool.ini"), "the tool's"));
        QList<AMAppItem> elements;
        const QStringList got = groupOf(h, QStringLiteral("Tool"), &elements);
        QVERIFY(!elements.first().identities.contains(QStringLiteral("node")));
        // The script takes the program's place in the group, the settings match by name, and the
        // folder around the script is only offered.
        QCOMPARE(got, QStringList({".local/share/applications/tool.desktop", "apps/tool/server.js", ".config/tool",
                                   "?apps/tool"}));
    }

    // A program folder installed by hand into ~/.local/opt, named like the
    // application: whole, with its link in ~/.local/bin; not when another
    // entry starts something in it.
    void localOptFolderIsOfferedWhole_data()
    {
        QTest::addColumn<bool>("otherEntry");
        QTest::newRow("its own") << false;
        QTest::newRow("another entry starts its helper") << true;
    }

    void localOptFolderIsOfferedWhole()
    {
        QFETCH(bool, otherEntry);
        QTemporaryDir home;
        const QString h = home.path();
        const QString folder = h + QStringLiteral("/.local/opt/Brindle");
        QVERIFY(Fixture::program(folder + QStringLiteral("/bin/brindle"), "#!/bin/sh\n"));
        // A second program in the same folder. The other entry, when there is one, starts this and
        // not brindle itself.
        QVERIFY(Fixture::program(folder + QStringLiteral("/bin/brindle-helper"), "#!/bin/sh\n"));
        QVERIFY(write(folder + QStringLiteral("/plugins/a.so"), "a"));
        QVERIFY(QDir().mkpath(h + QStringLiteral("/.local/bin")));
        // A relative link is read from the folder it lies in: from ~/.local/bin it leads to
        // ~/.local/opt/Brindle/bin/brindle.
        QVERIFY(QFile::link(QStringLiteral("../opt/Brindle/bin/brindle"), h + QStringLiteral("/.local/bin/brindle")));
        // A neighbouring link that leads to another folder. It must stay although it lies beside
        // the right one.
        QVERIFY(QFile::link(QStringLiteral("../opt/Other/bin/other"), h + QStringLiteral("/.local/bin/other")));
        // Exec holds a bare name, so the entry itself says nothing about the folder.
        QVERIFY(entry(h, QStringLiteral("brindle.desktop"), "Name=Brindle\nExec=brindle %F\n"));
        if (otherEntry)
            QVERIFY(entry(h, QStringLiteral("helper.desktop"),
                          "Name=Helper\nExec=" + QFile::encodeName(folder) + "/bin/brindle-helper\n"));
        QList<AMAppItem> elements;
        const QStringList got = groupOf(h, QStringLiteral("Brindle"), &elements);
        if (otherEntry) {
            // Removing the folder would break the other entry, so the folder and its link both
            // stay and only the menu entry goes.
            QCOMPARE(got, QStringList{".local/share/applications/brindle.desktop"});
            QCOMPARE(elements.first().stayingPrograms.size(), 1);
            // The checks below hold only when no other entry uses the folder.
            return;
        }
        // The folder is one element and its contents are not listed one by one. The link to Other
        // is absent.
        QCOMPARE(got, QStringList(
                          {".local/share/applications/brindle.desktop", ".local/opt/Brindle", ".local/bin/brindle"}));
        for (const AMAppItem &e : elements)
            QVERIFY(e.startsTicked());
    }

    // A pip --user distribution: its RECORD says which files are its; a
    // file another distribution lists too, and the other distribution, stay.
    void pipDistributionGoesByItsRecord()
    {
        QTemporaryDir home;
        const QString h = home.path();
        const QString site = h + QStringLiteral("/.local/lib/python3.11/site-packages");
        QVERIFY(Fixture::program(h + QStringLiteral("/.local/bin/tool"), "#!/usr/bin/python3\n"));
        QVERIFY(Fixture::program(h + QStringLiteral("/.local/bin/dep-cli"), "#!/usr/bin/python3\n"));
        QVERIFY(write(site + QStringLiteral("/tool/__init__.py"), "x"));
        // No RECORD lists this file. It lies in the package's own folder and must not keep that
        // folder from going as a whole.
        QVERIFY(write(site + QStringLiteral("/tool/__pycache__/__init__.cpython-312.pyc"), "compiled later"));
        QVERIFY(write(site + QStringLiteral("/shared.pth"), "both list it"));
        QVERIFY(write(site + QStringLiteral("/tool-1.0.dist-info/METADATA"), "Name: tool\n"));
        // Paths in a RECORD start from site-packages: three steps up lead to ~/.local, so
        // ../../../bin/tool is ~/.local/bin/tool, and four lead to the home. The quoted line
        // checks that the file is read as CSV.
        QVERIFY(write(site + QStringLiteral("/tool-1.0.dist-info/RECORD"),
                      "../../../bin/tool,sha256=x,10\ntool/__init__.py,sha256=y,1\nshared.pth,,\n"
                      "../../../../Documents/thesis.odt,,\n\"../../../../.ssh/id_ed25519\",,\n"
                      "tool-1.0.dist-info/METADATA,,\ntool-1.0.dist-info/RECORD,,\n"));
        QVERIFY(write(site + QStringLiteral("/dep/__init__.py"), "d"));
        // Lists shared.pth as well. Removing the first distribution's copy would damage this one.
        QVERIFY(write(site + QStringLiteral("/dep-2.0.dist-info/RECORD"),
                      "../../../bin/dep-cli,,\ndep/__init__.py,,\nshared.pth,,\ndep-2.0.dist-info/RECORD,,\n"));
        QVERIFY(entry(h, QStringLiteral("tool.desktop"), "Name=Tool\nExec=tool --gui\n"));
        QVERIFY(write(h + QStringLiteral("/.config/tool/settings.toml"), "s"));
        // A RECORD that names the user's own files is not believed.
        QVERIFY(write(h + QStringLiteral("/Documents/thesis.odt"), "the user's"));
        QVERIFY(write(h + QStringLiteral("/.ssh/id_ed25519"), "the user's key"));
        QList<AMAppItem> elements;
        const QStringList got = groupOf(h, QStringLiteral("Tool"), &elements);
        // Folders that belong to the distribution alone appear whole instead of file by file. The
        // shared file, everything of dep and the user's two files are missing.
        QCOMPARE(got, QStringList({".local/share/applications/tool.desktop", ".local/bin/tool",
                                   ".local/lib/python3.11/site-packages/tool",
                                   ".local/lib/python3.11/site-packages/tool-1.0.dist-info", ".config/tool"}));
        // A RECORD is firm proof, so nothing here is left for the user to tick.
        for (const AMAppItem &e : elements)
            QVERIFY(e.startsTicked());
    }

    // A sparse file counts the blocks it holds; a hard link whose other name
    // stays frees nothing; two names both going count once.
    void sizesAreDiskUsage()
    {
        QTemporaryDir dir, outside;
        const QString d = dir.path();
        QVERIFY(QDir().mkpath(d + QStringLiteral("/app")));
        const QByteArray sparse = QFile::encodeName(d + QStringLiteral("/app/sparse"));
        const int fd = ::open(sparse.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        // Writes one byte at offset 99999999. The file is then 100000000 bytes long, but holds
        // hardly more than the block with that byte.
        QCOMPARE(::pwrite(fd, "x", 1, 100 * 1000 * 1000 - 1), ssize_t(1));
        ::close(fd);
        // Ten million bytes with a second name outside the folder. Deleting the folder leaves the
        // data on the disk, so nothing is gained.
        QVERIFY(write(d + QStringLiteral("/app/linked-out"), QByteArray(10 * 1000 * 1000, 'l')));
        QCOMPARE(::link(QFile::encodeName(d + "/app/linked-out").constData(),
                        QFile::encodeName(outside.path() + "/other-name").constData()),
                 0);
        // Here both names lie inside the folder, so its million bytes are freed, but only once.
        QVERIFY(write(d + QStringLiteral("/app/linked-in"), QByteArray(1000 * 1000, 'i')));
        QCOMPARE(::link(QFile::encodeName(d + "/app/linked-in").constData(),
                        QFile::encodeName(d + "/app/second-name").constData()),
                 0);
        const uint64_t total = FolderSize::sizeOfPath(QFile::encodeName(d + QStringLiteral("/app")));
        const uint64_t inFile = Fixture::diskUsage(d + QStringLiteral("/app/linked-in"));
        // Makes sure that the million bytes were really allocated, as the bounds below rest on it.
        QVERIFY(inFile >= 1000 * 1000);
        // The folder's own blocks, the sparse file's one block, the inner
        // pair once, the file whose other name stays not at all.
        QVERIFY2(total >= inFile && total < inFile + 200 * 1024, qPrintable(QString::number(total)));
        // The same inode reached from two elements of one group counts once.
        const QList<uint64_t> shares = FolderSize::sizesOfPaths(
            {QFile::encodeName(d + "/app/linked-in"), QFile::encodeName(d + "/app/second-name")});
        // The first path asked for is given the blocks and the second gets zero, so the order of
        // the paths decides where the size is shown.
        QCOMPARE(shares, (QList<uint64_t>{inFile, 0}));
        const QList<uint64_t> nested = FolderSize::sizesOfPaths(
            {QFile::encodeName(d + "/app/sparse"), QFile::encodeName(d + "/app")});
        // The sparse file is asked for by itself and again through its folder. Adding both up
        // gives the folder's size alone, so overlapping elements do not inflate the sum.
        QCOMPARE(nested[0] + nested[1], total);
    }
};

DRAVONI_TEST_MAIN(TestUninstallOwnership, QCoreApplication)
#include "tst_uninstall_ownership.moc"
