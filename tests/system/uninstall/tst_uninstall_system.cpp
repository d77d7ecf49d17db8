/*
 * Drives the uninstaller against the machine's own dpkg, mounts and file ownership. Some tests
 * call the catalogue, the related-files scan and the executor in this process; others start
 * dravoni-cli or the helper program as nobody in a NobodyHome and judge it by exit code, message
 * and the names missing from the home afterwards. Packages are built on the spot by buildPackage
 * and installed through runTool, which takes dpkg's front-end lock first. The tests share two
 * package names, so cleanup purges both after each test.
 */
#include "TestSupport.h"

#include "core/settings/SizeText.h"
#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/PrivilegedHelper.h"
#include "core/uninstall/RelatedFilesScanner.h"
#include "core/uninstall/RemovalExecutor.h"
#include "core/uninstall/TreeRemover.h"
#include "core/uninstall/UninstallTexts.h"
#include "core/uninstall/UninstallTools.h"
#include "platform/UninstallProfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Also the name of the package's command, desktop entry, icon and settings folder, which is how
// the scan ties them together. cleanup purges it, so no real package may have this name.
const QString kPackage = QStringLiteral("dravoni-test-app");
// Built with a dependency on kPackage and, for that reason, without a desktop entry.
const QString kDependent = QStringLiteral("dravoni-test-needs-app");

bool write(const QString &path, const QByteArray &content, QFile::Permissions perms = {})
{
    // The result of mkpath is not needed: without the folder the open below fails.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    // Empty permissions mean "leave the mode the umask gave", not mode 0.
    return perms ? QFile::setPermissions(path, perms) : true;
}

int runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    // Gives the program's exit code, or -1 when the lock cannot be had, the program does not start
    // or five minutes pass. Standard error is merged in, so out also holds what a tool complains
    // about.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Other builds on this machine install packages too: dpkg runs once the
    // package manager's front-end lock is ours, which the kernel hands over
    // when its holder lets go, as apt does it.
    int frontEnd = -1;
    if (program == QLatin1String("dpkg")) {
        // A write lock needs a descriptor opened for writing. O_CLOEXEC keeps the descriptor out
        // of the programs started below.
        frontEnd = ::open("/var/lib/dpkg/lock-frontend", O_RDWR | O_CREAT | O_CLOEXEC, 0640);
        // Start and length stay 0, and a length of 0 reaches to the end of the file however long
        // it grows, so the lock covers all of it.
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        // F_SETLKW waits for the holder instead of failing, so a busy machine makes the test slow
        // but not red.
        if (frontEnd < 0 || ::fcntl(frontEnd, F_SETLKW, &whole) != 0)
            return -1;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Tells dpkg that its caller holds the front-end lock. Without it dpkg would try to take
        // the lock itself and give up, as this process has it.
        env.insert(QStringLiteral("DPKG_FRONTEND_LOCKED"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
    }
    // Closing the descriptor gives the lock back. The guard does so on every return below, but not
    // before dpkg has finished or the wait has run out; for other programs frontEnd is -1 and
    // there is nothing to close.
    const auto unlock = qScopeGuard([frontEnd] {
        if (frontEnd >= 0)
            ::close(frontEnd);
    });
    p.start(program, args);
    if (!p.waitForFinished(300000))
        return -1;
    const QByteArray text = p.readAll();
    if (out)
        *out = text;
    return p.exitCode();
}

QString packageField(const QString &name, const QString &field)
{
    // The field is put into dpkg-query's format, so "Installed-Size" is asked for as
    // ${Installed-Size}. An unknown package and a field that is not set both give an empty string.
    QProcess p;
    p.start(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${%1}").arg(field), name});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString packageStatus(const QString &name)
{
    // "installed" while the package is there, "config-files" when only its configuration is left,
    // and empty once dpkg has no record of it.
    return packageField(name, QStringLiteral("db:Status-Status"));
}
// What dpkg is asked to do with it: install, hold, deinstall, purge.
QString packageSelection(const QString &name)
{
    return packageField(name, QStringLiteral("db:Status-Want"));
}

// A package of our own: a program, its desktop entry and its icon.
// extra: "prerm:SCRIPT" adds a maintainer script, "conffile:PATH" a
// configuration file; anything else ("control:" optional) control fields.
bool buildPackage(const QString &dir, const QString &name, const QByteArray &depends, QString *deb,
                  const QByteArray &priority = "optional", const QByteArray &extra = {})
{
    // The tree under dir/name mirrors the file system: what lies in root/usr/bin is installed to
    // /usr/bin, and DEBIAN holds the control data.
    const QString root = dir + QLatin1Char('/') + name;
    const QByteArray n = name.toUtf8();
    // Installed-Size is left out on purpose: packageSizeIsWhatItsFilesHold needs a package that
    // does not state its size.
    QByteArray control = "Package: " + n
                         + "\nVersion: 1.2-3\nArchitecture: all\nMaintainer: Dravoni tests "
                           "<tests@dravoni.invalid>\nPriority: "
                         + priority + "\nDescription: uninstaller test package\n";
    if (!depends.isEmpty())
        control += "Depends: " + depends + "\n";
    // "control:Protected: yes" loses its first 8 characters and adds "Protected: yes"; text
    // without the prefix is added as it stands. Either way it has to end with a newline, since
    // "Depends:" was added before it and nothing comes after it.
    if (!extra.startsWith("prerm:") && !extra.startsWith("conffile:"))
        control += extra.startsWith("control:") ? extra.mid(8) : extra;
    if (!write(root + QStringLiteral("/DEBIAN/control"), control))
        return false;
    // The script needs mode 0755, as dpkg-deb turns down maintainer scripts that not everyone may
    // execute.
    if (extra.startsWith("prerm:")
        && !write(root + QStringLiteral("/DEBIAN/prerm"), extra.mid(6),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                      | QFile::ReadOther | QFile::ExeOther))
        return false;
    if (extra.startsWith("conffile:")) {
        // The path is absolute and used twice: below root it is the file to be packed, and in
        // DEBIAN/conffiles it is the name dpkg treats as configuration. /etc/x.conf is thus
        // written to root/etc/x.conf and listed as /etc/x.conf.
        const QByteArray conf = extra.mid(9);
        if (!write(root + QString::fromUtf8(conf), "setting=1\n")
            || !write(root + QStringLiteral("/DEBIAN/conffiles"), conf + "\n"))
            return false;
    }
    if (!write(root + QStringLiteral("/usr/bin/") + name, "#!/bin/sh\necho hello\n",
               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther))
        return false;
    // Only a package without dependencies is an application with an entry and an icon. The
    // dependent one is there to hold the other in place and must not show up in the catalogue
    // itself.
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
    // The caller's deb is set before the build, so it names a file only if this returns true.
    return runTool(QStringLiteral("dpkg-deb"),
                   {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), root, *deb})
           == 0;
}

// Builds the test package in dir and installs it.
bool installTestPackage(const QString &dir)
{
    // The archive stays in dir, which has to live until dpkg has read it; the installed package
    // does not need it any longer.
    QString deb;
    return buildPackage(dir, kPackage, {}, &deb) && runTool(QStringLiteral("dpkg"), {QStringLiteral("-i"), deb}) == 0;
}

const AMAppItem *findById(const QList<AMAppItem> &items, const QString &id)
{
    // The pointer leads into the caller's list, so that list must outlive it and stay unchanged. A
    // temporary list will do only where the result is merely compared with null.
    for (const AMAppItem &i : items)
        if (i.bundleID == id)
            return &i;
    return nullptr;
}

// A home that belongs to nobody, for runs of the command line as nobody.
struct NobodyHome {
    // QTemporaryDir creates the folder for its owner alone. Until chownAll has run, nobody cannot
    // even enter it.
    QTemporaryDir dir{QStringLiteral("/tmp/dravoni-uninstall-XXXXXX")};
    QString path() const { return dir.path(); }

    bool make(const QString &rel, const QByteArray &content, bool ownedByNobody = true)
    {
        // The change of owner covers the whole home, not just the new file. Anything a test wants
        // root to own must therefore be handed to root after the last make.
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
    int cli(const QStringList &args, QByteArray *out, const QString &systemDataDirs = {})
    {
        // env sets the variables for the one command. All the user's folders lie in this home, and
        // without systemDataDirs the system's entries are looked for in no-system, which does not
        // exist.
        QStringList cmd{QStringLiteral("env"),
                        QStringLiteral("HOME=") + path(),
                        QStringLiteral("XDG_DATA_HOME=") + path() + QStringLiteral("/.local/share"),
                        QStringLiteral("XDG_CONFIG_HOME=") + path() + QStringLiteral("/.config"),
                        QStringLiteral("XDG_CACHE_HOME=") + path() + QStringLiteral("/.cache"),
                        QStringLiteral("XDG_STATE_HOME=") + path() + QStringLiteral("/.local/state"),
                        QStringLiteral("XDG_DATA_DIRS=")
                            + (systemDataDirs.isEmpty() ? path() + QStringLiteral("/no-system") : systemDataDirs),
                        QStringLiteral("PATH=") + path() + QStringLiteral("/.local/bin:/usr/local/bin:/usr/bin:/bin"),
                        TestSupport::binary(QStringLiteral("dravoni-cli"))};
        return TestSupport::runAsNobody(cmd + args, out);
    }
};

// Every name below a folder with its inode and size, as find sees it: what a
// run may change is compared with it before and after.
QSet<QString> listing(const QString &root)
{
    QProcess p;
    // With -mindepth 1 the root itself is left out, and %P gives names relative to it, so the
    // lines can be compared with short names such as .config/Code.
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
    // A set has no fixed order, so the names are sorted here; a list they are compared with has to
    // be written in the same order, where capitals come before small letters.
    out.sort();
    return out;
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    // The mask drops the file type and keeps the permission bits with set-id and sticky. lstat
    // looks at a link itself, and a path that cannot be read gives 0.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// Each slot sets up what it needs and can run alone. A slot ending in _data supplies the rows for
// the slot of the same name without that ending, and cleanup runs after every row.
class TestUninstallSystem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        // A test package whose prerm refuses would refuse the clean-up too.
        QFile::remove(QStringLiteral("/var/lib/dpkg/info/") + kPackage + QStringLiteral(".prerm"));
        // The dependent package comes first, as dpkg will not purge a package another one still
        // needs. The force option is for the rows that install a package marked Protected, which
        // dpkg would otherwise keep.
        for (const QString &p : {kDependent, kPackage})
            if (!packageStatus(p).isEmpty() && packageStatus(p) != QLatin1String("not-installed"))
                runTool(QStringLiteral("dpkg"),
                        {QStringLiteral("--force-remove-protected"), QStringLiteral("--purge"), p});
    }

    void packageAppRemovedThroughDpkg()
    {
        if (!TestSupport::isRoot())
            QSKIP("installing the test package needs root");
        QTemporaryDir work;
        QVERIFY(installTestPackage(work.path()));
        QCOMPARE(packageStatus(kPackage), QStringLiteral("installed"));

        // The test follows the way of a real removal: scan the catalogue, gather what belongs to
        // the item, make a plan of the group, run it, then scan again.
        const platform::UninstallProfile profile = platform::uninstallProfile();
        const QList<AMAppItem> apps = AppCatalogue::scan(profile, AppKind::Applications);
        const AMAppItem *item = findById(apps, kPackage + QStringLiteral(".desktop"));
        QVERIFY(item);
        // The entry is a file in a system folder, yet the item is the package: its version comes
        // from the control data (1.2-3), while the name comes from the entry's zh_CN line.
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

        // Named exactly like the package, and no part of it, so dpkg would leave it behind; the
        // scan has to find it.
        const QString config = TestSupport::homeDir() + QStringLiteral("/.config/") + kPackage;
        QVERIFY(write(config + QStringLiteral("/settings.ini"), "x=1\n"));
        const QList<AMAppItem> group = RelatedFilesScanner::relatedFilesToItem(profile, *item);
        QCOMPARE(group.size(), 2); // the package, and its settings: named like it, listed once
        QCOMPARE(group[1].displayPath(), config);
        QVERIFY(!group[1].isLoose());

        RemovalPlan plan;
        plan.groups << RemovalPlan::ofGroup(group);
        // The plan holds the package and one folder, so the summary has two items in that order
        // and the indexes below can be relied on.
        const RemovalSummary s = RemovalExecutor().run(plan);
        QCOMPARE(s.failedCount(), 0);
        // The settings that two terms found are one element.
        QCOMPARE(s.items.size(), 2);
        QCOMPARE(s.items[0].outcome, RemovalOutcome::Removed);
        QCOMPARE(s.items[1].outcome, RemovalOutcome::Removed);
        // Measured: the program's and the entry's blocks, and the settings'.
        QVERIFY(s.items[0].bytesFreed > 0);
        QVERIFY(s.items[1].bytesFreed > 0);
        // dpkg forgets a removed package that left no configuration files.
        QVERIFY2(QStringList({"", "not-installed", "config-files"}).contains(packageStatus(kPackage)),
                 qPrintable(packageStatus(kPackage)));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/bin/") + kPackage));
        QVERIFY(!QFileInfo::exists(config));
        // Scanned anew, as item still points into the list made before the removal and would show
        // the application either way.
        QVERIFY(!findById(AppCatalogue::scan(profile, AppKind::Applications), kPackage + QStringLiteral(".desktop")));
    }

    // A package removal that is refused, before or by dpkg, changes nothing:
    // the package stays selected for installation and its data stays.
    void refusedPackageKeepsItsDataAndSelection_data()
    {
        // how selects the set-up and, in the dependant and prerm rows, what the detail must say.
        // The outcome travels as int, the type both sides of the comparison are cast to.
        QTest::addColumn<QByteArray>("how");
        QTest::addColumn<int>("outcome");
        QTest::newRow("another package depends on it")
            << QByteArray("dependant") << int(RemovalOutcome::NeededByPackages);
        QTest::newRow("its prerm fails") << QByteArray("prerm") << int(RemovalOutcome::PackageManagerFailed);
        QTest::newRow("it is protected") << QByteArray("protected") << int(RemovalOutcome::ProtectedPackage);
    }
    void refusedPackageKeepsItsDataAndSelection()
    {
        QFETCH(QByteArray, how);
        QFETCH(int, outcome);
        if (!TestSupport::isRoot())
            QSKIP("installing the test package needs root");
        QTemporaryDir work;
        QString deb, dependent;
        QByteArray extra;
        // The script writes its reason to standard error before it fails; the test looks for that
        // same sentence in the item's detail further down.
        if (how == "prerm")
            extra = "prerm:#!/bin/sh\necho 'prerm refuses to go' >&2\nexit 1\n";
        else if (how == "protected")
            extra = "control:Protected: yes\n";
        QVERIFY(buildPackage(work.path(), kPackage, {}, &deb, "optional", extra));
        QStringList debs{deb};
        if (how == "dependant") {
            QVERIFY(buildPackage(work.path(), kDependent, kPackage.toUtf8(), &dependent));
            debs << dependent;
        }
        // Both archives go into one dpkg call. dpkg unpacks them all before it configures them, so
        // the dependency is met within the call.
        QCOMPARE(runTool(QStringLiteral("dpkg"), QStringList{QStringLiteral("-i")} + debs), 0);
        const QList<AMAppItem> apps = AppCatalogue::scan(platform::uninstallProfile(), AppKind::Applications);
        const AMAppItem *item = findById(apps, kPackage + QStringLiteral(".desktop"));
        // The catalogue does not offer a protected package; the executor,
        // which may be handed one all the same, refuses it too.
        AMAppItem offered;
        // No item comes from the scan here, so one is put together with the fields that make it a
        // package. offered is declared outside the block because item points to it until the end
        // of the test.
        if (how == "protected") {
            QVERIFY(!item);
            offered.owner = OwnerKind::DebPackage;
            offered.packageName = kPackage;
            offered.path = "/usr/share/applications/" + kPackage.toUtf8() + ".desktop";
            item = &offered;
        }
        QVERIFY(item);
        const QString config = TestSupport::homeDir() + QStringLiteral("/.config/") + kPackage;
        QVERIFY(write(config + QStringLiteral("/settings.ini"), "x=1\n"));
        RemovalPlan plan;
        // The group is made by hand so that each row has the same two elements, the package and
        // its settings folder, whatever a scan would have found.
        plan.groups << RemovalGroup{*item, {itemForFile(QFile::encodeName(config), AppKind::Applications)}, {}, *item};
        const RemovalSummary s = RemovalExecutor().run(plan);
        QCOMPARE(s.items.size(), 2);
        QCOMPARE(int(s.items[0].outcome), outcome);
        // For a dependency the detail is just the name of the package that stands in the way.
        if (how == "dependant")
            QCOMPARE(s.items[0].detail, kDependent);
        if (how == "prerm")
            QVERIFY2(s.items[0].detail.contains(QStringLiteral("prerm refuses to go")), qPrintable(s.items[0].detail));
        // The settings could be deleted without trouble; they stay because their application does.
        QCOMPARE(s.items[1].outcome, RemovalOutcome::KeptWithApplication);
        QCOMPARE(s.bytesFreed(), uint64_t(0));
        // The kept settings count as not removed, which makes 2 of 2 and so the message for a run
        // in which nothing went.
        QVERIFY(UninstallTexts::finalMessage(s).startsWith(QStringLiteral("所选的 2 项均未能删除")));
        QVERIFY(QFileInfo::exists(config + QStringLiteral("/settings.ini")));
        QCOMPARE(packageStatus(kPackage), QStringLiteral("installed"));
        // The status alone would not do: a package can be installed and yet be marked for removal,
        // and a later dpkg or apt run would then take it away.
        QCOMPARE(packageSelection(kPackage), QStringLiteral("install"));
        if (how == "dependant") {
            QCOMPARE(packageStatus(kDependent), QStringLiteral("installed"));
            QCOMPARE(packageSelection(kDependent), QStringLiteral("install"));
        }
    }

    // Purge is the user's choice: without it the package's configuration
    // under /etc stays as dpkg --remove leaves it; with it, it goes.
    void purgeRemovesTheConfigurationOnlyWhenChosen_data()
    {
        QTest::addColumn<bool>("purge");
        QTest::newRow("remove") << false;
        QTest::newRow("purge") << true;
    }
    void purgeRemovesTheConfigurationOnlyWhenChosen()
    {
        QFETCH(bool, purge);
        if (!TestSupport::isRoot())
            QSKIP("installing the test package needs root");
        QTemporaryDir work;
        QString deb;
        // An absolute path under /etc, the place where dpkg keeps a conffile after a plain
        // removal.
        const QString conf = QStringLiteral("/etc/") + kPackage + QStringLiteral(".conf");
        QVERIFY(buildPackage(work.path(), kPackage, {}, &deb, "optional", "conffile:" + QFile::encodeName(conf)));
        QCOMPARE(runTool(QStringLiteral("dpkg"), {QStringLiteral("-i"), deb}), 0);
        QVERIFY(QFileInfo::exists(conf));
        const QList<AMAppItem> apps = AppCatalogue::scan(platform::uninstallProfile(), AppKind::Applications);
        const AMAppItem *item = findById(apps, kPackage + QStringLiteral(".desktop"));
        QVERIFY(item);
        RemovalPlan plan;
        // The group has no data, so what happens to the configuration is up to dpkg and the purge
        // flag alone.
        plan.groups << RemovalGroup{*item, {}, {}, *item};
        plan.purgeConfiguration = purge;
        const RemovalSummary s = RemovalExecutor().run(plan);
        QCOMPARE(s.items[0].outcome, RemovalOutcome::Removed);
        QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/bin/") + kPackage));
        // The file must exist exactly when purge is false, so one line covers both rows.
        QCOMPARE(QFileInfo::exists(conf), !purge);
        // A kept conffile keeps the package's record alive as "config-files"; a purge ends the
        // record, and the query then gives nothing.
        QCOMPARE(packageStatus(kPackage), purge ? QString() : QStringLiteral("config-files"));
    }

    // A menu editor's copy of a packaged entry in the user's folder: removing
    // it leaves the application installed, which the result must say.
    void userCopyOfPackagedEntryIsNotASuccess()
    {
        if (!TestSupport::isRoot())
            QSKIP("installing the test package needs root");
        QTemporaryDir work;
        QVERIFY(installTestPackage(work.path()));
        NobodyHome home;
        QFile packaged(QStringLiteral("/usr/share/applications/") + kPackage + QStringLiteral(".desktop"));
        QVERIFY(packaged.open(QIODevice::ReadOnly));
        // The file name is the same as the packaged entry's, which gives both the same desktop ID,
        // and the user's folder wins over the system's.
        const QString copy = QStringLiteral(".local/share/applications/") + kPackage + QStringLiteral(".desktop");
        // The packaged entry has a single group, so a line added at its end still belongs to
        // [Desktop Entry].
        QVERIFY(home.make(copy, packaged.readAll() + "Comment=edited\n"));
        QByteArray out;
        // /usr/share is passed as the system's data folder, so that the run sees the packaged
        // entry beside the copy.
        const int rc = home.cli(
            {QStringLiteral("uninstall"), home.path() + QLatin1Char('/') + copy, QStringLiteral("--yes")}, &out,
            QStringLiteral("/usr/share"));
        // nobody has no right to remove the package, so whatever becomes of the copy, the run may
        // not end as a success.
        QVERIFY2(rc != 0, out.constData());
        QVERIFY2(!out.contains("成功删除"), out.constData());
        QCOMPARE(packageStatus(kPackage), QStringLiteral("installed"));
        // Either result for the copy is accepted. If it went, the output must name the package
        // that is still installed; if it stayed, the exit code has said enough.
        if (!QFileInfo::exists(home.path() + QLatin1Char('/') + copy))
            QVERIFY2(out.contains(("软件包 " + kPackage).toUtf8()), out.constData());
    }

    // A home with neighbours of every kind, uninstalled from as nobody: each
    // run removes exactly the chosen application's own files, compared name
    // by name, with inodes, before and after.
    void onlyTheApplicationsOwnFilesGo()
    {
        NobodyHome home;
        // The home's path as bytes, for the Exec lines written into the entries and for the paths
        // expected in the output.
        const QByteArray h = QFile::encodeName(home.path());
        const QString apps = QStringLiteral(".local/share/applications/");
        QVERIFY(home.make(apps + QStringLiteral("code.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Code\nExec=/usr/share/code/code %F\n"));
        // A game started through a launcher. The command in Exec is the launcher's, so only the
        // entry and the icon named in Icon are the game's own; the saved game and the launcher's
        // registry below must stay.
        QVERIFY(home.make(apps + QStringLiteral("portal.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Portal\nExec=steam steam://rungameid/400\n"
                          "Icon=steam_icon_400\n"));
        // A web application is the browser run with an application number. The browser's profile,
        // with its logins, holds more than this application and must not go with it.
        QVERIFY(home.make(apps + QStringLiteral("chrome-abcdefgh-Default.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Chat\nExec=/usr/bin/chromium "
                          "--profile-directory=Default --app-id=abcdefgh\nIcon=chrome-abcdefgh-Default\n"));
        // Exec begins with a runtime, not with the tool. Neither jdk/bin/java nor the jar given to
        // it may be taken for a file to delete.
        QVERIFY(
            home.make(apps + QStringLiteral("tool.desktop"), "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + h
                                                                 + "/jdk/bin/java -jar " + h + "/tools/tool.jar\n"));
        // The entry claims to be a bundled program, but Exec names a document. The claim alone
        // must not cost the user the document.
        QVERIFY(home.make(apps + QStringLiteral("fake.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Fake\nX-AppImage-Version=1.0\nExec=" + h
                              + "/Documents/thesis.odt\n"));
        // The files each application owns stand side by side with names that merely begin like it,
        // such as code-oss beside Code, so a match by prefix would show up at once.
        for (const char *f : {".config/Code/User/settings.json", ".config/code-notes/n", ".config/code-oss/o",
                              ".config/Code - Insiders/i", ".config/code-server/s", "Downloads/code1.txt",
                              "Downloads/code-review.txt", ".local/share/icons/hicolor/32x32/apps/steam_icon_400.png",
                              ".local/share/Steam/steamapps/common/Portal/save.dat", ".steam/registry.vdf",
                              ".config/chromium/Default/Login Data",
                              ".local/share/icons/hicolor/128x128/apps/chrome-abcdefgh-Default.png", "jdk/bin/java",
                              "tools/tool.jar", ".config/tool/tool.ini", "Documents/thesis.odt", ".config/fake/f"})
            QVERIFY(home.make(QString::fromLatin1(f), "data"));
        QVERIFY(home.chownAll());

        QByteArray out;
        // Without --yes the command only lists what it would do. The lines have three parts
        // between tabs: the kind, remove or keep, and the path.
        QCOMPARE(home.cli({QStringLiteral("uninstall"), QStringLiteral("Code")}, &out), 0);
        // A name that only begins like the application is offered, but unticked.
        QVERIFY2(out.contains("可能相关\tkeep\t" + h + "/.config/code-oss\n"), out.constData());
        QVERIFY2(out.contains("应用程序\tremove\t" + h + "/.local/share/applications/code.desktop\n"), out.constData());
        // A download with a similar name is not even offered.
        QVERIFY2(!out.contains("Downloads"), out.constData());

        // The runs follow each other in one home, so what an earlier one left is a neighbour for
        // the later ones. The names in gone are in sorted order to match pathsOf, and $H stands
        // for the home's path. Code's message counts 4 kept items, as many as the folders
        // code-notes, code-oss, Code - Insiders and code-server.
        const struct {
            const char *name;
            int rc;
            const char *says;
            QStringList gone;
        } runs[] = {
            {"Code",
             0,
             "Dravoni 已成功删除所选应用程序，保留了 4 项未勾选的文件。",
             {".config/Code", ".config/Code/User", ".config/Code/User/settings.json",
              ".local/share/applications/code.desktop"}},
            {"Portal",
             0,
             "Dravoni 已成功删除所选应用程序和所有关联文件。",
             {".local/share/applications/portal.desktop", ".local/share/icons/hicolor/32x32/apps/steam_icon_400.png"}},
            {"Chat",
             0,
             "Dravoni 已成功删除所选应用程序和所有关联文件。",
             {".local/share/applications/chrome-abcdefgh-Default.desktop",
              ".local/share/icons/hicolor/128x128/apps/chrome-abcdefgh-Default.png"}},
            // The jar is no folder of the tool's: it stays, and so does the
            // tool's data, offered unticked.
            {"Tool", 1, "应用程序仍然安装在：$H/tools/tool.jar", {".local/share/applications/tool.desktop"}},
            {"Fake",
             0,
             "Dravoni 已成功删除所选应用程序和所有关联文件。",
             {".config/fake", ".config/fake/f", ".local/share/applications/fake.desktop"}},
        };
        for (const auto &run : runs) {
            // Taken anew for each run, so that a difference belongs to this application and not to
            // the one before.
            const QSet<QString> before = listing(home.path());
            const int rc = home.cli(
                {QStringLiteral("uninstall"), QString::fromLatin1(run.name), QStringLiteral("--yes")}, &out);
            QVERIFY2(rc == run.rc, out.constData());
            QVERIFY2(out.contains(QByteArray(run.says).replace("$H", h)), out.constData());
            const QSet<QString> after = listing(home.path());
            // Nothing appeared or changed; only these names went.
            QVERIFY2((after - before).isEmpty(), qPrintable(pathsOf(after - before).join(QLatin1Char(' '))));
            // Compared for equality: a file too many fails the test just as one too few does. A
            // folder is expected as well when it goes as a whole, such as .config/Code, while
            // .config stays.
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
        // A plain folder and not a NobodyHome, because this run goes on as root, which dpkg needs
        // to remove the package.
        QTemporaryDir home(QStringLiteral("/tmp/dravoni-uninstall-XXXXXX"));
        const QString h = home.path();
        // Two of the six belong to the application: the settings named like the package and the
        // data named like the untranslated Name. Three only begin the same, and one lies in
        // Downloads.
        for (const QString &f :
             {QStringLiteral(".config/dravoni-test-app/settings.ini"),
              QStringLiteral(".config/dravoni-test-app-beta/x"), QStringLiteral(".cache/dravoni-test-apps/x"),
              QStringLiteral(".local/share/Dravoni Test App Extra/x"),
              QStringLiteral(".local/share/Dravoni Test App/db"), QStringLiteral("Downloads/dravoni-test-app.txt")})
            QVERIFY(write(h + QLatin1Char('/') + f, "x"));
        // The XDG variables are taken out, not set, so that the program falls back to its folders
        // below HOME. Values inherited from the test's own environment would lead it to another
        // home.
        const auto cli = [&](const QStringList &args, QByteArray *out) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), h);
            for (const char *v :
                 {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS"})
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
        // Written in small letters while the entry says "Dravoni Test App", so the search by name
        // may not depend on case, nor on the translated name being the one shown.
        QVERIFY2(cli({QStringLiteral("uninstall"), QStringLiteral("dravoni test app"), QStringLiteral("--yes")}, &out)
                     == 0,
                 out.constData());
        QVERIFY2(QStringList({"", "not-installed", "config-files"}).contains(packageStatus(kPackage)),
                 qPrintable(packageStatus(kPackage)));
        const QSet<QString> after = listing(h);
        QVERIFY((after - before).isEmpty());
        // Each of the two folders held one file, which makes four names: both folders and both
        // files.
        QCOMPARE(pathsOf(before - after),
                 QStringList({".config/dravoni-test-app", ".config/dravoni-test-app/settings.ini",
                              ".local/share/Dravoni Test App", ".local/share/Dravoni Test App/db"}));
    }

    // Packages the system needs or its administrator protected.
    // A package whose control data has no Installed-Size (ours has none) is
    // measured from its file list: the blocks of its files, the same size
    // in the list, the confirmation and what its removal then frees.
    void packageSizeIsWhatItsFilesHold()
    {
        if (!TestSupport::isRoot())
            QSKIP("installing the test package needs root");
        QTemporaryDir work;
        QVERIFY(installTestPackage(work.path()));
        // The premise of the test. With the field present the size could come from the control
        // data, and the sums below would prove nothing about the file list.
        QVERIFY(packageField(kPackage, QStringLiteral("Installed-Size")).isEmpty());
        uint64_t files = 0;
        for (const QString &f :
             {QStringLiteral("/usr/bin/") + kPackage,
              QStringLiteral("/usr/share/applications/") + kPackage + QStringLiteral(".desktop"),
              QStringLiteral("/usr/share/icons/hicolor/scalable/apps/") + kPackage + QStringLiteral(".svg")}) {
            struct stat st;
            QCOMPARE(::lstat(QFile::encodeName(f).constData(), &st), 0);
            // st_blocks counts units of 512 bytes that are really allocated. The script in
            // /usr/bin is 21 bytes long, but on a file system with 4096-byte blocks it typically
            // has 8 units and counts as 4096.
            files += uint64_t(st.st_blocks) * 512;
        }
        QVERIFY(files > 0);
        const platform::UninstallProfile profile = platform::uninstallProfile();
        const AMAppItem *item = nullptr;
        // item leads into apps, so the list is kept in a variable until the end of the test.
        const QList<AMAppItem> apps = AppCatalogue::scan(profile, AppKind::Applications);
        item = findById(apps, kPackage + QStringLiteral(".desktop"));
        QVERIFY(item);
        const QList<AMAppItem> group = RelatedFilesScanner::relatedFilesToItem(profile, *item);
        // A size that was not measured counts as 0 here and fails, as files is known to be
        // greater.
        QCOMPARE(group.first().sizeBytes.value_or(0), files);
        // Only the package itself is in the plan, without related files and without a purge, so
        // the bytes freed can be compared with the sum exactly.
        const RemovalSummary s = RemovalExecutor().run(RemovalPlan{{RemovalPlan::ofGroup({group.first()})}, false});
        QCOMPARE(s.items.first().outcome, RemovalOutcome::Removed);
        QCOMPARE(s.bytesFreed(), files);
    }

    void packageIsNotOffered_data()
    {
        // Both columns go straight into buildPackage. The control text has no prefix there and is
        // added as it is, so the row has to bring its own newline.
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
        // Nothing but the priority or the Protected field differs from the package that other
        // tests find in the catalogue, so its absence has to come from that one field.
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
        const QString copy = home.path() + QStringLiteral("/.local/share/applications/") + kPackage
                             + QStringLiteral(".desktop");
        // The copy has the package's file name but a Name of its own, which shows below that the
        // text is read from the copy while the owner is still the package.
        QVERIFY(write(copy, "[Desktop Entry]\nType=Application\nName=My Test App\nExec=/usr/bin/" + kPackage.toUtf8()
                                + "\n"));
        // The profile is built for this home with /usr/share as its only system data folder, so
        // the real home of the account does not come into the scan.
        platform::UninstallProfile profile = platform::linuxUninstallProfile(home.path(),
                                                                             {QStringLiteral("/usr/share")}, {});
        const QList<AMAppItem> apps = AppCatalogue::scan(profile, AppKind::Applications);
        const AMAppItem *item = findById(apps, kPackage + QStringLiteral(".desktop"));
        QVERIFY(item);
        QCOMPARE(item->owner, OwnerKind::DebPackage);
        QCOMPARE(item->packageName, kPackage);
        QCOMPARE(item->name, QStringLiteral("My Test App"));
        const QList<AMAppItem> group = RelatedFilesScanner::relatedFilesToItem(profile, *item);
        // The package comes first and the user's copy second, with the role of an entry. Left
        // behind, the copy would go on showing an application that no longer exists.
        QCOMPARE(group.size(), 2);
        QCOMPARE(group[1].role, ElementRole::Entry);
        QCOMPARE(group[1].displayPath(), copy);
        // Here the executor gets the plain list of elements and not a plan, so this way of calling
        // it is tried as well.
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
        // The mode is set after the file was given to nobody, and only the owner may run it;
        // nobody is that owner.
        QVERIFY(QFile::setPermissions(home.path() + QStringLiteral("/Jotter/jotter"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // A file of the user's in the program's folder, the reason why the folder as a whole is
        // not ticked.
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
        // The program's folder, offered unticked, is named as kept.
        QVERIFY2(out.contains("Dravoni 已成功删除所选应用程序，保留了 1 项未勾选的文件。"), out.constData());
        // The output must name what was kept by its full path, so that the user can find it
        // afterwards.
        QVERIFY2(out.contains("已保留（未勾选）：" + h + "/Jotter\n"), out.constData());
        // From the program's folder just the program goes; the two folders named like it go as a
        // whole, the locked one inside .config/jotter included.
        for (const char *gone :
             {"/.local/share/applications/jotter.desktop", "/Jotter/jotter", "/.config/jotter", "/.cache/jotter"})
            QVERIFY2(!QFileInfo::exists(home.path() + QLatin1String(gone)), gone);
        // The program's folder holds more than the program: it stays.
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/Jotter/notes.txt")));
    }

    void pathTheUserCannotRemoveGoesToPolkit()
    {
        NobodyHome home;
        QVERIFY(home.make(QStringLiteral(".local/share/applications/sketch.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Sketch\nExec=/usr/bin/true\n"));
        // A file nobody could delete without help. It is there to show that a refused run leaves
        // even the easy part alone.
        QVERIFY(home.make(QStringLiteral(".cache/sketch/own"), "mine"));
        QVERIFY(home.make(QStringLiteral(".config/sketch/root-owned/file"), "r"));
        QVERIFY(home.make(QStringLiteral(".cache/sketch-preview/keep/file"), "p"));
        // Done after the last make, which would give the whole home back to nobody. Only keep
        // changes owner, so sketch-preview itself is still the user's and its mode can be set and
        // later compared.
        QCOMPARE(runTool(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("0:0"),
                                                   home.path() + QStringLiteral("/.config/sketch/root-owned"),
                                                   home.path() + QStringLiteral("/.cache/sketch-preview/keep")}),
                 0);
        const QString preview = home.path() + QStringLiteral("/.cache/sketch-preview");
        // 0500 takes away the right to delete names in it. The owner could give that right back,
        // which is a change the run must not make before the administrator has agreed.
        QVERIFY(QFile::setPermissions(preview, QFile::ReadOwner | QFile::ExeOwner));
        QByteArray out;
        // sketch-preview only begins like the application: it goes only when named.
        const int rc = home.cli({QStringLiteral("uninstall"), QStringLiteral("sketch.desktop"), QStringLiteral("--yes"),
                                 QStringLiteral("--include"), preview},
                                &out);
        QCOMPARE(rc, 3); // refused before anything was changed
        // The administrator is asked before anything goes; refused (no agent
        // here), nothing changed at all, the user's own files included, and
        // pkexec's own reason is shown.
        QVERIFY2(out.contains("未获得管理员授权"), out.constData());
        // The words come from pkexec and must reach the user unchanged, behind a tab.
        QVERIFY2(out.contains("\tError creating textual authentication agent"), out.constData());
        QVERIFY2(!out.contains("已成功"), out.constData());
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/.cache/sketch/own")));
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/.local/share/applications/sketch.desktop")));
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/.config/sketch/root-owned/file")));
        QVERIFY(QFileInfo::exists(preview + QStringLiteral("/keep/file")));
        // A run that had begun to prepare the folder for deletion would have left it writable.
        QCOMPARE(modeOf(preview), mode_t(0500));
    }

    void administratorIsAskedOncePerRun()
    {
        // A polkit front end that only writes down that it was asked, then
        // runs the helper with the caller's rights, whose reach (nobody has
        // no home of its own) takes in nothing: what needs more than the
        // user's rights stays, and the question was asked once for all.
        NobodyHome home;
        QVERIFY(home.make(QStringLiteral("log"), ""));
        QVERIFY(
            home.make(QStringLiteral("pkexec"), "#!/bin/sh\necho asked >> \"$(dirname \"$0\")/log\"\nexec \"$@\"\n"));
        QVERIFY(QFile::setPermissions(home.path() + QStringLiteral("/pkexec"),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(home.make(QStringLiteral("data/a/x"), "a"));
        QVERIFY(home.make(QStringLiteral("data/b/y"), "b"));
        QVERIFY(home.make(QStringLiteral("data/mine"), "m"));
        // Large enough that the size reported as freed cannot round down to 0.00 KB.
        QVERIFY(home.make(QStringLiteral("data/mixed/own"), QByteArray(20000, 'o')));
        QVERIFY(home.make(QStringLiteral("data/mixed/locked/x"), "l"));
        // a and b become root's entirely, mixed only in its subfolder. As data itself stays with
        // nobody, mine and mixed/own can go without help, while the names inside a root-owned
        // folder cannot.
        QCOMPARE(runTool(QStringLiteral("chown"),
                         {QStringLiteral("-R"), QStringLiteral("0:0"), home.path() + QStringLiteral("/data/a"),
                          home.path() + QStringLiteral("/data/b"), home.path() + QStringLiteral("/data/mixed/locked")}),
                 0);
        // What the one removed file frees: the blocks it holds.
        struct stat mine;
        QCOMPARE(::lstat(QFile::encodeName(home.path() + QStringLiteral("/data/mine")).constData(), &mine), 0);
        QByteArray out;
        // The order of the paths is the order of the outcome lines: a, mine, b, mixed.
        const int rc = TestSupport::runAsNobody(
            {TestSupport::binary(QStringLiteral("uninstall_run_helper")), QStringLiteral("--pkexec"),
             home.path() + QStringLiteral("/pkexec"), QStringLiteral("--helper"),
             TestSupport::binary(QStringLiteral("dravoni-cli")), home.path() + QStringLiteral("/data/a"),
             home.path() + QStringLiteral("/data/mine"), home.path() + QStringLiteral("/data/b"),
             home.path() + QStringLiteral("/data/mixed")},
            &out);
        QCOMPARE(rc, 1);
        QFile log(home.path() + QStringLiteral("/log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Three of the four items needed more rights, yet the log has exactly one line.
        QCOMPARE(log.readAll(), QByteArray("asked\n"));
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY2(lines.size() >= 5, out.constData());
        // The number before the first space is the outcome; the path after it is not compared
        // here.
        QCOMPARE(lines[0].split(' ').first().toInt(), int(RemovalOutcome::PermissionDenied));
        QCOMPARE(lines[1].split(' ').first().toInt(), int(RemovalOutcome::Removed));
        QCOMPARE(lines[2].split(' ').first().toInt(), int(RemovalOutcome::PermissionDenied));
        QCOMPARE(lines[3].split(' ').first().toInt(), int(RemovalOutcome::PermissionDenied));
        // mixed counts among the three failures although part of it is gone.
        QVERIFY2(lines[4].startsWith("有 3 项未能删除，其余已删除"), out.constData());
        // What the result says is what vanished.
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/data/a/x")));
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/data/b/y")));
        QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/data/mine")));
        QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/data/mixed/own")));
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/data/mixed/locked/x")));
        // The folder that went in part says so, what stayed, and what it freed.
        const QString mixed = home.path() + QStringLiteral("/data/mixed — 已部分删除（释放");
        QVERIFY2(out.contains(mixed.toUtf8()), out.constData());
        QVERIFY2(!out.contains("释放 0.00 KB）"), out.constData());
        // The leftover is named by the file that stayed, not by the chosen folder, so the user
        // sees what is in the way.
        QVERIFY2(out.contains(("    留下：" + home.path() + "/data/mixed/locked/x\n").toUtf8()), out.constData());
    }

    void mountPointsAreLeftAlone()
    {
        if (!TestSupport::isRoot())
            QSKIP("mounting needs root");
        QTemporaryDir dir;
        const QString app = dir.path() + QStringLiteral("/app");
        // Two cases: a mount deep inside a chosen folder, and a chosen folder that is a mount
        // itself.
        const QString inner = app + QStringLiteral("/data/mnt");
        const QString chosenMount = dir.path() + QStringLiteral("/cache");
        QVERIFY(write(app + QStringLiteral("/data/file"), "f"));
        QVERIFY(QDir().mkpath(inner) && QDir().mkpath(chosenMount));
        QCOMPARE(runTool(QStringLiteral("mount"),
                         {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("none"), inner}),
                 0);
        QCOMPARE(runTool(QStringLiteral("mount"),
                         {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("none"), chosenMount}),
                 0);
        // Declared after dir and so run before it: the mounts are gone by the time the temporary
        // folder is deleted with everything in it.
        const auto unmount = qScopeGuard([&] {
            runTool(QStringLiteral("umount"), {inner});
            runTool(QStringLiteral("umount"), {chosenMount});
        });
        // Written after mounting, so the files lie in the mounted file systems and not in the
        // folders underneath.
        QVERIFY(write(inner + QStringLiteral("/other-fs"), "keep"));
        QVERIFY(write(chosenMount + QStringLiteral("/also"), "keep"));
        QList<AMAppItem> items;
        for (const QString &p : {app, chosenMount})
            items << itemForFile(QFile::encodeName(p), AppKind::Applications);
        const RemovalSummary s = RemovalExecutor().run(items);
        // The first item has this outcome although its own file went, as the folder could not go
        // as a whole.
        QCOMPARE(s.items[0].outcome, RemovalOutcome::MountPointLeft);
        QCOMPARE(s.items[1].outcome, RemovalOutcome::MountPointLeft);
        QVERIFY(!QFileInfo::exists(app + QStringLiteral("/data/file"))); // what is on its own file system goes
        QVERIFY(QFileInfo::exists(inner + QStringLiteral("/other-fs")));
        QVERIFY(QFileInfo::exists(chosenMount + QStringLiteral("/also")));
    }

    // The helper as root acts on the plan it was handed and on nothing
    // else, each request once, and only where the user may reach: inside
    // the home's own file system, never through a link or a mount, never a
    // file a package owns.
    void privilegedHelperKeepsTheRules()
    {
        if (!TestSupport::isRoot())
            QSKIP("mounting inside the home and installing the test package need root");
        QTemporaryDir work;
        QVERIFY(installTestPackage(work.path()));
        QTemporaryDir homeDir;
        QTemporaryDir elsewhere;
        // The bounds are set by hand instead of being read from a user account: one temporary
        // folder as the home, and the system's applications folder for entries.
        HelperReach reach;
        reach.home = QFile::encodeName(homeDir.path());
        reach.entryFolders = {"/usr/share/applications"};
        const QString victim = homeDir.path() + QStringLiteral("/.config/victim");
        const QString second = homeDir.path() + QStringLiteral("/.config/second");
        const QString unplanned = homeDir.path() + QStringLiteral("/.config/unplanned");
        const QString outside = elsewhere.path() + QStringLiteral("/other-user-file");
        const QString packaged = QStringLiteral("/usr/share/applications/") + kPackage + QStringLiteral(".desktop");
        for (const QString &f : {victim + QStringLiteral("/f"), second, unplanned, outside})
            QVERIFY(write(f, "x"));
        // A link inside the home to a folder outside it, so a path that begins with the home can
        // still lead to someone else's file.
        QVERIFY(QFile::link(elsewhere.path(), homeDir.path() + QStringLiteral("/link")));
        // A folder of another file system mounted inside the home.
        const QString mounted = homeDir.path() + QStringLiteral("/mounted");
        QVERIFY(QDir().mkpath(mounted));
        QCOMPARE(runTool(QStringLiteral("mount"),
                         {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), mounted}),
                 0);
        // The lazy unmount detaches the folder even while something still uses it. Like the guard
        // for the bind mount it runs before homeDir is deleted, which would otherwise reach into
        // what is mounted.
        const auto unmount = qScopeGuard([&] { runTool(QStringLiteral("umount"), {QStringLiteral("-l"), mounted}); });
        QVERIFY(write(mounted + QStringLiteral("/on-another-mount"), "keep"));
        // And a folder of the same file system bound into it.
        const QString bound = homeDir.path() + QStringLiteral("/bound");
        QVERIFY(QDir().mkpath(bound));
        // A bind mount shows the same file system at a second place. The device number is then the
        // same as outside, so comparing device numbers would not notice the border.
        QCOMPARE(runTool(QStringLiteral("mount"), {QStringLiteral("--bind"), elsewhere.path(), bound}), 0);
        const auto unbind = qScopeGuard([&] { runTool(QStringLiteral("umount"), {QStringLiteral("-l"), bound}); });

        // Builds a request from the path's identity as it is now, which requires the path to
        // exist. A delta of 1 shifts the inode or the time of birth, giving a request for a file
        // that is no longer the one meant.
        const auto request = [](const QString &path, qint64 inodeDelta = 0, qint64 birthDelta = 0) {
            RemovablePath p = *removablePathNow(QFile::encodeName(path));
            p.inode += inodeDelta;
            if (p.birthNs)
                *p.birthNs += birthDelta;
            p.path = QFile::encodeName(path);
            return PrivilegedHelper::pathRequest(p);
        };
        // The identity is taken from the real file and is right; only the path goes through the
        // link. A refusal is therefore due to the way and not to a mismatch.
        RemovablePath throughLink = *removablePathNow(QFile::encodeName(outside));
        throughLink.path = QFile::encodeName(homeDir.path() + QStringLiteral("/link/other-user-file"));
        const QByteArray viaLink = PrivilegedHelper::pathRequest(throughLink);
        // The checks below use these by position: 0 wrong inode, 1 wrong birth, 2 outside the
        // home, 3 through the link, 4 the home itself, 5 on another mount, 6 a packaged entry, 7
        // something that is no package name, 8 the one proper request, 9 through the bind mount.
        const QList<QByteArray> plan = {request(victim, 1),      request(second, 0, 1),
                                        request(outside),        viaLink,
                                        request(homeDir.path()), request(mounted + QStringLiteral("/on-another-mount")),
                                        request(packaged),       "package ../../etc 0",
                                        request(victim),         request(bound + QStringLiteral("/other-user-file"))};
        PrivilegedHelper helper(reach);
        QCOMPARE(helper.answer("path 00 0 0 - -"), std::optional<QByteArray>("bad")); // no plan yet
        // The opening line and the lines of the plan get no answer of their own; only "end" is
        // answered, with "planned".
        QVERIFY(!helper.answer("plan"));
        for (const QByteArray &line : plan)
            QVERIFY(!helper.answer(line));
        QCOMPARE(helper.answer("end"), std::optional<QByteArray>("planned"));
        // The blank at the end belongs to the comparison: without it an outcome of 1 would also
        // match 10.
        const auto outcome = [](TreeRemover::Outcome o) { return "done " + QByteArray::number(int(o)) + ' '; };

        QVERIFY(helper.answer(plan[0])->startsWith(outcome(TreeRemover::Outcome::Replaced))); // another inode
        // A file made anew under a reused inode number has another birth.
        QVERIFY(helper.answer(plan[1])->startsWith(outcome(TreeRemover::Outcome::Replaced)));
        QCOMPARE(helper.answer(plan[2]), std::optional<QByteArray>("outside")); // another's file, identity right
        QCOMPARE(helper.answer(plan[3]), std::optional<QByteArray>("outside")); // through a link in the home
        QCOMPARE(helper.answer(plan[4]), std::optional<QByteArray>("outside")); // the home itself
        QCOMPARE(helper.answer(plan[5]), std::optional<QByteArray>("outside")); // on another file system
        QCOMPARE(helper.answer(plan[6]), std::optional<QByteArray>("outside")); // a package's entry, as a file
        QVERIFY(helper.answer(plan[7])->startsWith("fail ") || helper.answer(plan[7]) == "bad");
        // Asked once and kept, since a request is used up by its first answer and the check needs
        // the value more than once.
        const std::optional<QByteArray> bindAnswer = helper.answer(plan[9]);
        QVERIFY2(bindAnswer == "outside", bindAnswer ? bindAnswer->constData() : "none"); // through a bind mount
        // Not in the plan, though inside the reach: never done.
        QCOMPARE(helper.answer(request(unplanned)), std::optional<QByteArray>("bad"));
        QCOMPARE(helper.answer("rm -rf /"), std::optional<QByteArray>("bad"));
        // A second plan is no plan: one per authorization.
        QCOMPARE(helper.answer("plan"), std::optional<QByteArray>("bad"));
        // Checked before the proper request is made, so whatever is missing here would have gone
        // through one that had to be refused.
        for (const QString &f : {victim + QStringLiteral("/f"), second, unplanned, outside, packaged,
                                 mounted + QStringLiteral("/on-another-mount")})
            QVERIFY2(QFileInfo::exists(f), qPrintable(f));
        QCOMPARE(packageStatus(kPackage), QStringLiteral("installed"));
        // Request 8 names the same folder as request 0, but with its true inode. The refusal of
        // the other does not use this one up, and the first number after "done" is the outcome.
        const std::optional<QByteArray> done = helper.answer(plan[8]);
        QVERIFY2(done && done->startsWith("done 0 0 "), done ? done->constData() : "no answer");
        QVERIFY(!QFileInfo::exists(victim));
        // Each request once.
        QCOMPARE(helper.answer(plan[8]), std::optional<QByteArray>("bad"));
        // With no home of its own (nobody's is /nonexistent) the user reaches nothing there.
        QVERIFY(HelperReach::ofUser(65534).home.isEmpty());
        QCOMPARE(HelperReach::ofUser(0).home, QByteArray("/root"));
    }

    void allFailedRunCountsTheFailures()
    {
        NobodyHome home;
        QVERIFY(home.make(QStringLiteral(".local/share/applications/stuck.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Stuck\nExec=/usr/bin/true\n"));
        QVERIFY(home.make(QStringLiteral(".config/stuck/file"), "s"));
        // The folder that holds the entry becomes root's, not just the entry, because the right to
        // delete a name lies with its folder. This comes after the last make, which would undo it.
        QCOMPARE(runTool(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("0:0"),
                                                   home.path() + QStringLiteral("/.local/share/applications"),
                                                   home.path() + QStringLiteral("/.config/stuck")}),
                 0);
        QByteArray out;
        // The entry and its settings, named as the program (/usr/bin/true,
        // not the user's) stays; neither goes.
        const int rc = home.cli({QStringLiteral("uninstall"), QStringLiteral("Stuck"), QStringLiteral("--yes"),
                                 QStringLiteral("--include"), home.path() + QStringLiteral("/.config/stuck")},
                                &out);
        // The same code as in pathTheUserCannotRemoveGoesToPolkit; a run that removed some items
        // and failed on others ends with 1.
        QCOMPARE(rc, 3); // no administrator right was given: nothing changed
        // The two items are the entry and the folder named by --include. Both count, although the
        // run stopped before it tried either of them.
        QVERIFY2(out.contains("所选的 2 项均未能删除。"), out.constData());
        QVERIFY2(!out.contains("已成功"), out.constData());
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/.local/share/applications/stuck.desktop")));
        QVERIFY(QFileInfo::exists(home.path() + QStringLiteral("/.config/stuck/file")));
    }
};

DRAVONI_TEST_MAIN(TestUninstallSystem, QCoreApplication)
#include "tst_uninstall_system.moc"
