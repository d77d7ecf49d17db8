#include "TestSupport.h"

#include "core/settings/SizeText.h"
#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/RelatedFilesScanner.h"
#include "core/uninstall/RemovalExecutor.h"
#include "core/uninstall/UninstallTools.h"
#include "platform/UninstallProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPackage = QStringLiteral("dravoni-test-app");
const QString kDependent = QStringLiteral("dravoni-test-needs-app");

bool write(const QString &path, const QByteArray &content, QFile::Permissions perms = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    return perms ? QFile::setPermissions(path, perms) : true;
}

int runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    // Other builds on this machine install packages too: wait for dpkg's lock.
    for (int attempt = 0;; ++attempt) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(300000))
            return -1;
        const QByteArray text = p.readAll();
        if (out)
            *out = text;
        if (program != QLatin1String("dpkg") || p.exitCode() != 2 || !text.contains("lock") || attempt == 60)
            return p.exitCode();
        QThread::sleep(2);
    }
}

QString packageStatus(const QString &name)
{
    QProcess p;
    p.start(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status}"), name});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A package of our own: a program, its desktop entry and its icon.
bool buildPackage(const QString &dir, const QString &name, const QByteArray &depends, QString *deb,
                  const QByteArray &priority = "optional", const QByteArray &extraControl = {})
{
    const QString root = dir + QLatin1Char('/') + name;
    const QByteArray n = name.toUtf8();
    QByteArray control = "Package: " + n + "\nVersion: 1.2-3\nArchitecture: all\nMaintainer: Dravoni tests "
                         "<tests@dravoni.invalid>\nPriority: " + priority + "\nDescription: uninstaller test package\n";
    if (!depends.isEmpty())
        control += "Depends: " + depends + "\n";
    control += extraControl;
    if (!write(root + QStringLiteral("/DEBIAN/control"), control))
        return false;
    if (!write(root + QStringLiteral("/usr/bin/") + name, "#!/bin/sh\necho hello\n",
               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther))
        return false;
    if (depends.isEmpty()) {
        if (!write(root + QStringLiteral("/usr/share/applications/") + name + QStringLiteral(".desktop"),
                   "[Desktop Entry]\nType=Application\nName=Dravoni Test App\nName[zh_CN]=测试程序\nExec=/usr/bin/" + n
                       + " %F\nIcon=" + n + "\n"))
            return false;
        if (!write(root + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/") + name + QStringLiteral(".svg"),
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" "
                   "height=\"16\" rx=\"3\" fill=\"#1273ef\"/></svg>\n"))
            return false;
    }
    *deb = dir + QLatin1Char('/') + name + QStringLiteral(".deb");
    return runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), root, *deb})
           == 0;
}

// Builds the test package in dir and installs it.
bool installTestPackage(const QString &dir)
{
    QString deb;
    return buildPackage(dir, kPackage, {}, &deb) && runTool(QStringLiteral("dpkg"), {QStringLiteral("-i"), deb}) == 0;
}

const AMAppItem *findById(const QList<AMAppItem> &items, const QString &id)
{
    for (const AMAppItem &i : items)
        if (i.bundleID == id)
            return &i;
    return nullptr;
}

// A home that belongs to nobody, for runs of the command line as nobody.
struct NobodyHome {
    QTemporaryDir dir{QStringLiteral("/tmp/dravoni-uninstall-XXXXXX")};
    QString path() const { return dir.path(); }

    bool make(const QString &rel, const QByteArray &content, bool ownedByNobody = true)
    {
        if (!write(path() + QLatin1Char('/') + rel, content))
            return false;
        return !ownedByNobody || chownAll();
    }
    bool chownAll()
    {
        return runTool(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), path()}) == 0;
    }
    // dravoni-cli as nobody in this home; XDG_DATA_DIRS points nowhere so only
    // the fixture's entries are listed.
    int cli(const QStringList &args, QByteArray *out)
    {
        QStringList cmd{QStringLiteral("env"),
                        QStringLiteral("HOME=") + path(),
                        QStringLiteral("XDG_DATA_HOME=") + path() + QStringLiteral("/.local/share"),
                        QStringLiteral("XDG_CONFIG_HOME=") + path() + QStringLiteral("/.config"),
                        QStringLiteral("XDG_CACHE_HOME=") + path() + QStringLiteral("/.cache"),
                        QStringLiteral("XDG_STATE_HOME=") + path() + QStringLiteral("/.local/state"),
                        QStringLiteral("XDG_DATA_DIRS=") + path() + QStringLiteral("/no-system"),
                        TestSupport::binary(QStringLiteral("dravoni-cli"))};
        return TestSupport::runAsNobody(cmd + args, out);
    }
};

// Every name below a folder with its inode and size, as find sees it: what a
// run may change is compared with it before and after.
QSet<QString> listing(const QString &root)
{
    QProcess p;
    p.start(QStringLiteral("find"), {root, QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("-printf"),
                                     QStringLiteral("%P\t%i\t%s\t%y\n")});
    p.waitForFinished(120000);
    QSet<QString> out;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            out.insert(QString::fromUtf8(line));
    return out;
}

// The paths of listing lines.
QStringList pathsOf(const QSet<QString> &lines)
{
    QStringList out;
    for (const QString &l : lines)
        out << l.section(QLatin1Char('\t'), 0, 0);
    out.sort();
    return out;
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

class TestUninstallSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        for (const QString &p : {kDependent, kPackage})
            if (!packageStatus(p).isEmpty() && packageStatus(p) != QLatin1String("not-installed"))
                runTool(QStringLiteral("dpkg"), {QStringLiteral("--force-remove-protected"), QStringLiteral("--purge"), p});
    }

    void packageAppRemovedThroughDpkg()
    {
        if (!TestSupport::isRoot())
            QSKIP("installing the test package needs root");
        QTemporaryDir work;
        QVERIFY(installTestPackage(work.path()));
        QCOMPARE(packageStatus(kPackage), QStringLiteral("installed"));

        const platform::UninstallProfile profile = platform::uninstallProfile();
        const QList<AMAppItem> apps = AppCatalogue::scan(profile, AppKind::Applications);
        const AMAppItem *item = findById(apps, kPackage + QStringLiteral(".desktop"));
        QVERIFY(item);
        QCOMPARE(item->owner, OwnerKind::DebPackage);
        QCOMPARE(item->packageName, kPackage);
        QCOMPARE(item->name, QStringLiteral("测试程序"));
        QCOMPARE(item->bundleVersion, QStringLiteral("1.2-3"));
        QCOMPARE(item->iconName, kPackage);
        QVERIFY(item->removalPaths.isEmpty()); // never file by file
        // The desktop itself is not offered.
        for (const AMAppItem &a : apps)
            QVERIFY2(a.packageName != QLatin1String("dpkg") && a.packageName != QLatin1String("coreutils"),
                     qPrintable(a.packageName));

        const QString config = TestSupport::homeDir() + QStringLiteral("/.config/") + kPackage;
        QVERIFY(write(config + QStringLiteral("/settings.ini"), "x=1\n"));
        const QList<AMAppItem> group = RelatedFilesScanner::relatedFilesToItem(profile, *item);
        QCOMPARE(group.size(), 2); // the package, and its settings: named like it, listed once
        QCOMPARE(group[1].displayPath(), config);
        QVERIFY(!group[1].isLoose());

        const RemovalSummary s = RemovalExecutor().run(group);
        QCOMPARE(s.failedCount(), 0);
        QCOMPARE(s.items[0].outcome, RemovalOutcome::Removed);
        QCOMPARE(s.items[1].outcome, RemovalOutcome::Removed);
        // dpkg forgets a removed package that left no configuration files.
        QVERIFY2(QStringList({"", "not-installed", "config-files"}).contains(packageStatus(kPackage)),
                 qPrintable(packageStatus(kPackage)));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/bin/") + kPackage));
        QVERIFY(!QFileInfo::exists(config));
        QVERIFY(!findById(AppCatalogue::scan(profile, AppKind::Applications), kPackage + QStringLiteral(".desktop")));
    }

    void packageThatOthersNeedIsKept()
    {
        if (!TestSupport::isRoot())
            QSKIP("installing the test package needs root");
        QTemporaryDir work;
        QString deb, dependent;
        QVERIFY(buildPackage(work.path(), kPackage, {}, &deb));
        QVERIFY(buildPackage(work.path(), kDependent, kPackage.toUtf8(), &dependent));
        QCOMPARE(runTool(QStringLiteral("dpkg"), {QStringLiteral("-i"), deb, dependent}), 0);
        const AMAppItem *item = nullptr;
        const QList<AMAppItem> apps = AppCatalogue::scan(platform::uninstallProfile(), AppKind::Applications);
        item = findById(apps, kPackage + QStringLiteral(".desktop"));
        QVERIFY(item);
        const RemovalSummary s = RemovalExecutor().run({*item});
        QCOMPARE(s.items[0].outcome, RemovalOutcome::PackageManagerFailed);
        QVERIFY2(s.items[0].detail.contains(kDependent), qPrintable(s.items[0].detail));
        QCOMPARE(packageStatus(kPackage), QStringLiteral("installed"));
        QCOMPARE(packageStatus(kDependent), QStringLiteral("installed"));
    }

    // A home with neighbours of every kind, uninstalled from as nobody: each
    // run removes exactly the chosen application's own files, compared name
    // by name, with inodes, before and after.
    void onlyTheApplicationsOwnFilesGo()
    {
        NobodyHome home;
        const QByteArray h = QFile::encodeName(home.path());
        const QString apps = QStringLiteral(".local/share/applications/");
        QVERIFY(home.make(apps + QStringLiteral("code.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Code\nExec=/usr/share/code/code %F\n"));
        QVERIFY(home.make(apps + QStringLiteral("portal.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Portal\nExec=steam steam://rungameid/400\n"
                          "Icon=steam_icon_400\n"));
        QVERIFY(home.make(apps + QStringLiteral("chrome-abcdefgh-Default.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Chat\nExec=/usr/bin/chromium "
                          "--profile-directory=Default --app-id=abcdefgh\nIcon=chrome-abcdefgh-Default\n"));
        QVERIFY(home.make(apps + QStringLiteral("tool.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + h + "/jdk/bin/java -jar " + h
                              + "/tools/tool.jar\n"));
        QVERIFY(home.make(apps + QStringLiteral("fake.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Fake\nX-AppImage-Version=1.0\nExec=" + h
                              + "/Documents/thesis.odt\n"));
        for (const char *f : {".config/Code/User/settings.json", ".config/code-notes/n", ".config/code-oss/o",
                              ".config/Code - Insiders/i", ".config/code-server/s", "Downloads/code1.txt",
                              "Downloads/code-review.txt", ".local/share/icons/hicolor/32x32/apps/steam_icon_400.png",
                              ".local/share/Steam/steamapps/common/Portal/save.dat", ".steam/registry.vdf",
                              ".config/chromium/Default/Login Data",
                              ".local/share/icons/hicolor/128x128/apps/chrome-abcdefgh-Default.png",
                              "jdk/bin/java", "tools/tool.jar", ".config/tool/tool.ini", "Documents/thesis.odt",
                              ".config/fake/f"})
            QVERIFY(home.make(QString::fromLatin1(f), "data"));
        QVERIFY(home.chownAll());

        QByteArray out;
        QCOMPARE(home.cli({QStringLiteral("uninstall"), QStringLiteral("Code")}, &out), 0);
        QVERIFY2(out.contains("可能相关\tkeep\t" + h + "/.config/code-oss\n"), out.constData());
        QVERIFY2(out.contains("应用程序\tremove\t" + h + "/.local/share/applications/code.desktop\n"), out.constData());
        QVERIFY2(!out.contains("Downloads"), out.constData());

        const struct {
            const char *name;
            QStringList gone;
        } runs[] = {
            {"Code", {".config/Code", ".config/Code/User", ".config/Code/User/settings.json", ".local/share/applications/code.desktop"}},
            {"Portal", {".local/share/applications/portal.desktop", ".local/share/icons/hicolor/32x32/apps/steam_icon_400.png"}},
            {"Chat", {".local/share/applications/chrome-abcdefgh-Default.desktop",
                      ".local/share/icons/hicolor/128x128/apps/chrome-abcdefgh-Default.png"}},
            {"Tool", {".config/tool", ".config/tool/tool.ini", ".local/share/applications/tool.desktop"}},
            {"Fake", {".config/fake", ".config/fake/f", ".local/share/applications/fake.desktop"}},
        };
        for (const auto &run : runs) {
            const QSet<QString> before = listing(home.path());
            QVERIFY2(home.cli({QStringLiteral("uninstall"), QString::fromLatin1(run.name), QStringLiteral("--yes")}, &out) == 0,
                     out.constData());
            QVERIFY2(out.contains("Dravoni已成功删除所选应用程序和所有关联文件。"), out.constData());
            const QSet<QString> after = listing(home.path());
            // Nothing appeared or changed; only these names went.
            QVERIFY2((after - before).isEmpty(), qPrintable(pathsOf(after - before).join(QLatin1Char(' '))));
            QCOMPARE(pathsOf(before - after), run.gone);
        }
    }

    // A package of ours with a desktop entry, found by its untranslated
    // name, removed through dpkg with the data named like it; folders whose
    // names only begin the same stay.
    void packageFoundByItsNameLeavesItsNeighbours()
    {
        if (!TestSupport::isRoot())
            QSKIP("installing the test package needs root");
        QTemporaryDir work;
        QVERIFY(installTestPackage(work.path()));
        QTemporaryDir home(QStringLiteral("/tmp/dravoni-uninstall-XXXXXX"));
        const QString h = home.path();
        for (const QString &f : {QStringLiteral(".config/dravoni-test-app/settings.ini"),
                                 QStringLiteral(".config/dravoni-test-app-beta/x"),
                                 QStringLiteral(".cache/dravoni-test-apps/x"),
                                 QStringLiteral(".local/share/Dravoni Test App Extra/x"),
                                 QStringLiteral(".local/share/Dravoni Test App/db"),
                                 QStringLiteral("Downloads/dravoni-test-app.txt")})
            QVERIFY(write(h + QLatin1Char('/') + f, "x"));
        const auto cli = [&](const QStringList &args, QByteArray *out) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), h);
            for (const char *v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS"})
                env.remove(QString::fromLatin1(v));
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(TestSupport::binary(QStringLiteral("dravoni-cli")), args);
            p.waitForFinished(600000);
            *out = p.readAll();
            return p.exitCode();
        };
        QByteArray out;
        const QSet<QString> before = listing(h);
        QVERIFY2(cli({QStringLiteral("uninstall"), QStringLiteral("dravoni test app"), QStringLiteral("--yes")}, &out) == 0,
                 out.constData());
        QVERIFY2(QStringList({"", "not-installed", "config-files"}).contains(packageStatus(kPackage)),
                 qPrintable(packageStatus(kPackage)));
        const QSet<QString> after = listing(h);
        QVERIFY((after - before).isEmpty());
        QCOMPARE(pathsOf(before - after),
                 QStringList({".config/dravoni-test-app", ".config/dravoni-test-app/settings.ini",
                              ".local/share/Dravoni Test App", ".local/share/Dravoni Test App/db"}));
    }

    // Packages the system needs or its administrator protected.
    void packageIsNotOffered_data()
    {
        QTest::addColumn<QByteArray>("priority");
        QTest::addColumn<QByteArray>("control");
        QTest::newRow("priority required") << QByteArray("required") << QByteArray();
        QTest::newRow("protected") << QByteArray("optional") << QByteArray("Protected: yes\n");
    }

    void packageIsNotOffered()
    {
        QFETCH(QByteArray, priority);
        QFETCH(QByteArray, control);
        if (!TestSupport::isRoot())
            QSKIP("installing the test package needs root");
        QTemporaryDir work;
        QString deb;
        QVERIFY(buildPackage(work.path(), kPackage, {}, &deb, priority, control));
        QCOMPARE(runTool(QStringLiteral("dpkg"), {QStringLiteral("-i"), deb}), 0);
        QVERIFY(!findById(AppCatalogue::scan(platform::uninstallProfile(), AppKind::Applications),
                          kPackage + QStringLiteral(".desktop")));
    }

    // A menu editor's copy of the package's entry in the user's folder: the
    // item is the package, and the copy goes with it.
    void userCopyOfAPackagedEntryIsThePackage()
    {
        if (!TestSupport::isRoot())
            QSKIP("installing the test package needs root");
        QTemporaryDir work;
        QVERIFY(installTestPackage(work.path()));
        QTemporaryDir home(QStringLiteral("/tmp/dravoni-uninstall-XXXXXX"));
        const QString copy = home.path() + QStringLiteral("/.local/share/applications/") + kPackage + QStringLiteral(".desktop");
        QVERIFY(write(copy, "[Desktop Entry]\nType=Application\nName=My Test App\nExec=/usr/bin/" + kPackage.toUtf8()
                                + "\n"));
        platform::UninstallProfile profile = platform::linuxUninstallProfile(home.path(), {QStringLiteral("/usr/share")}, {});
        const QList<AMAppItem> apps = AppCatalogue::scan(profile, AppKind::Applications);
        const AMAppItem *item = findById(apps, kPackage + QStringLiteral(".desktop"));
        QVERIFY(item);
        QCOMPARE(item->owner, OwnerKind::DebPackage);
        QCOMPARE(item->packageName, kPackage);
        QCOMPARE(item->name, QStringLiteral("My Test App"));
        const QList<AMAppItem> group = RelatedFilesScanner::relatedFilesToItem(profile, *item);
        QCOMPARE(group.size(), 2);
        QCOMPARE(group[1].role, ElementRole::Entry);
        QCOMPARE(group[1].displayPath(), copy);
        const RemovalSummary s = RemovalExecutor().run(group);
        QCOMPARE(s.failedCount(), 0);
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY2(QStringList({"", "not-installed", "config-files"}).contains(packageStatus(kPackage)),
                 qPrintable(packageStatus(kPackage)));
    }

    void userAppWithRelatedFilesNeedsNoPrompt()
    {
        NobodyHome home;
        const QByteArray h = QFile::encodeName(home.path());
        QVERIFY(home.make(QStringLiteral(".local/share/applications/jotter.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Jotter\nExec=" + h + "/Jotter/jotter\n"));
        QVERIFY(home.make(QStringLiteral("Jotter/jotter"), "#!/bin/sh\n"));
        QVERIFY(home.make(QStringLiteral("Jotter/notes.txt"), "the user's"));
        QVERIFY(home.make(QStringLiteral(".config/jotter/locked/notes.txt"), "n"));
        QVERIFY(home.make(QStringLiteral(".cache/jotter/thumbs"), "t"));
        // A folder of the user's own without write permission: given the
        // owner's rights, not everyone's, and removed.
        QVERIFY(QFile::setPermissions(home.path() + QStringLiteral("/.config/jotter/locked"),
                                      QFile::ReadOwner | QFile::ExeOwner));
        QByteArray out;
        // Without a polkit agent any administrator step would fail this run.
        const int rc = home.cli({QStringLiteral("uninstall"), home.path() + "/.local/share/applications/jotter.desktop",
                                 QStringLiteral("--yes")},
                                &out);
        QVERIFY2(rc == 0, out.constData());
        QVERIFY2(out.contains("Dravoni已成功删除所选应用程序和所有关联文件。"), out.constData());
        for (const char *gone : {"/.local/share/applications/jotter.desktop", "/Jotter/jotter", "/.config/jotter",
                                 "/.cache/jotter"})
            QVERIFY2(!QFileInfo::exists(home.path() + QLatin1String(gone)), gone);
        // The program's folder holds more than the program: it stays.
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/Jotter/notes.txt")));
    }

    void pathTheUserCannotRemoveGoesToPolkit()
    {
        NobodyHome home;
        QVERIFY(home.make(QStringLiteral(".local/share/applications/sketch.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Sketch\nExec=/usr/bin/true\n"));
        QVERIFY(home.make(QStringLiteral(".cache/sketch/own"), "mine"));
        QVERIFY(home.make(QStringLiteral(".config/sketch/root-owned/file"), "r"));
        QVERIFY(home.make(QStringLiteral(".cache/sketch-preview/keep/file"), "p"));
        QCOMPARE(runTool(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("0:0"),
                                                   home.path() + QStringLiteral("/.config/sketch/root-owned"),
                                                   home.path() + QStringLiteral("/.cache/sketch-preview/keep")}),
                 0);
        const QString preview = home.path() + QStringLiteral("/.cache/sketch-preview");
        QVERIFY(QFile::setPermissions(preview, QFile::ReadOwner | QFile::ExeOwner));
        QByteArray out;
        // sketch-preview only begins like the application: it goes only when named.
        const int rc = home.cli({QStringLiteral("uninstall"), QStringLiteral("sketch.desktop"), QStringLiteral("--yes"),
                                 QStringLiteral("--include"), preview},
                                &out);
        QCOMPARE(rc, 1);
        // The user's own files went; what needed the administrator was
        // refused cleanly (no agent here) and is still there.
        QVERIFY2(out.contains("未获得管理员授权"), out.constData());
        QVERIFY2(out.contains("有 2 项未能删除"), out.constData());
        QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/.cache/sketch")));
        QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/.local/share/applications/sketch.desktop")));
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/.config/sketch/root-owned/file")));
        QVERIFY(QFileInfo::exists(preview + QStringLiteral("/keep/file")));
        // The folder that was opened for its owner got its old mode back.
        QCOMPARE(modeOf(preview), mode_t(0500));
    }

    void administratorIsAskedOncePerRun()
    {
        // A polkit front end that only writes down that it was asked, then
        // runs the helper with the caller's rights: both paths stay, and the
        // question was asked once for the two.
        NobodyHome home;
        QVERIFY(home.make(QStringLiteral("log"), ""));
        QVERIFY(home.make(QStringLiteral("pkexec"), "#!/bin/sh\necho asked >> \"$(dirname \"$0\")/log\"\nexec \"$@\"\n"));
        QVERIFY(QFile::setPermissions(home.path() + QStringLiteral("/pkexec"),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(home.make(QStringLiteral("data/a/x"), "a"));
        QVERIFY(home.make(QStringLiteral("data/b/y"), "b"));
        QVERIFY(home.make(QStringLiteral("data/mine"), "m"));
        QCOMPARE(runTool(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("0:0"),
                                                   home.path() + QStringLiteral("/data/a"),
                                                   home.path() + QStringLiteral("/data/b")}),
                 0);
        // What the one removed file frees: the blocks it holds.
        struct stat mine;
        QCOMPARE(::lstat(QFile::encodeName(home.path() + QStringLiteral("/data/mine")).constData(), &mine), 0);
        QByteArray out;
        const int rc = TestSupport::runAsNobody(
            {TestSupport::binary(QStringLiteral("uninstall_run_helper")), QStringLiteral("--pkexec"),
             home.path() + QStringLiteral("/pkexec"), QStringLiteral("--helper"),
             TestSupport::binary(QStringLiteral("dravoni-cli")), home.path() + QStringLiteral("/data/a"),
             home.path() + QStringLiteral("/data/mine"), home.path() + QStringLiteral("/data/b")},
            &out);
        QCOMPARE(rc, 1);
        QFile log(home.path() + QStringLiteral("/log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("asked\n"));
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY2(lines.size() >= 4, out.constData());
        QCOMPARE(lines[0].split(' ').first().toInt(), int(RemovalOutcome::PermissionDenied));
        QCOMPARE(lines[1].split(' ').first().toInt(), int(RemovalOutcome::Removed));
        QCOMPARE(lines[2].split(' ').first().toInt(), int(RemovalOutcome::PermissionDenied));
        QCOMPARE(QString::fromUtf8(lines[3]), QStringLiteral("有 2 项未能删除，其余已删除，释放%1磁盘空间。")
                                                  .arg(SizeText::convertVolSpace(uint64_t(mine.st_blocks) * 512)));
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/data/a/x")));
        QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/data/mine")));
    }

    void mountPointsAreLeftAlone()
    {
        if (!TestSupport::isRoot())
            QSKIP("mounting needs root");
        QTemporaryDir dir;
        const QString app = dir.path() + QStringLiteral("/app");
        const QString inner = app + QStringLiteral("/data/mnt");
        const QString chosenMount = dir.path() + QStringLiteral("/cache");
        QVERIFY(write(app + QStringLiteral("/data/file"), "f"));
        QVERIFY(QDir().mkpath(inner) && QDir().mkpath(chosenMount));
        QCOMPARE(runTool(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("none"), inner}), 0);
        QCOMPARE(runTool(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("none"), chosenMount}), 0);
        const auto unmount = qScopeGuard([&] {
            runTool(QStringLiteral("umount"), {inner});
            runTool(QStringLiteral("umount"), {chosenMount});
        });
        QVERIFY(write(inner + QStringLiteral("/other-fs"), "keep"));
        QVERIFY(write(chosenMount + QStringLiteral("/also"), "keep"));
        QList<AMAppItem> items;
        for (const QString &p : {app, chosenMount})
            items << itemForFile(QFile::encodeName(p), AppKind::Applications);
        const RemovalSummary s = RemovalExecutor().run(items);
        QCOMPARE(s.items[0].outcome, RemovalOutcome::MountPointLeft);
        QCOMPARE(s.items[1].outcome, RemovalOutcome::MountPointLeft);
        QVERIFY(!QFileInfo::exists(app + QStringLiteral("/data/file"))); // what is on its own file system goes
        QVERIFY(QFileInfo::exists(inner + QStringLiteral("/other-fs")));
        QVERIFY(QFileInfo::exists(chosenMount + QStringLiteral("/also")));
    }

    void privilegedHelperKeepsTheRules()
    {
        QTemporaryDir dir;
        const QString p = dir.path() + QStringLiteral("/victim");
        QVERIFY(write(p + QStringLiteral("/f"), "x"));
        const std::optional<RemovablePath> rp = removablePathNow(QFile::encodeName(p));
        QVERIFY(rp);
        const QByteArray hex = rp->path.toHex();
        const QByteArray dev = QByteArray::number(quint64(rp->device));
        const QByteArray wrongInode = QByteArray::number(quint64(rp->inode) + 1);
        const QByteArray inode = QByteArray::number(quint64(rp->inode));
        const QByteArray answers = RemovalExecutor::runPrivilegedRequests(
            "path " + hex + ' ' + dev + ' ' + wrongInode + "\n" // not what the user was shown
            + "package ../../etc\n"                             // never reaches dpkg
            + "rm -rf /\n"                                      // no such request
            + "path " + hex + ' ' + dev + ' ' + inode + "\n");
        QCOMPARE(answers, QByteArray("fail 0 1\nfail 1 22\nfail 2 22\nok 3\n"));
        QVERIFY(!QFileInfo::exists(p));
    }

    void allFailedRunCountsTheFailures()
    {
        NobodyHome home;
        QVERIFY(home.make(QStringLiteral(".local/share/applications/stuck.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Stuck\nExec=/usr/bin/true\n"));
        QVERIFY(home.make(QStringLiteral(".config/stuck/file"), "s"));
        QCOMPARE(runTool(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("0:0"),
                                                   home.path() + QStringLiteral("/.local/share/applications"),
                                                   home.path() + QStringLiteral("/.config/stuck")}),
                 0);
        QByteArray out;
        // The entry and its settings; the program (/usr/bin/true) is not the user's.
        const int rc =
            home.cli({QStringLiteral("uninstall"), QStringLiteral("Stuck"), QStringLiteral("--yes")}, &out);
        QCOMPARE(rc, 1);
        QVERIFY2(out.contains("所选的 2 项均未能删除。"), out.constData());
        QVERIFY2(!out.contains("已成功"), out.constData());
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/.local/share/applications/stuck.desktop")));
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/.config/stuck/file")));
    }
};

DRAVONI_TEST_MAIN(TestUninstallSystem, QCoreApplication)
#include "tst_uninstall_system.moc"
