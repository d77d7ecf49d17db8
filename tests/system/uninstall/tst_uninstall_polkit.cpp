/*
 * Runs removals as nobody through the system's pkexec and compares the printed outcomes with what
 * is left on disk. initTestCase declares the action, grants it and sets m_ready last; the tests
 * check that flag before they touch a system folder. Each test then plants its files or its
 * package, starts the uninstaller and reads the result. cleanup purges the test package after
 * every test, and cleanupTestCase takes away the entry folder, if it was made here, before it
 * drops the sandbox.
 */
#include "PolkitSandbox.h"
#include "TestSupport.h"

#include "core/uninstall/RemovalExecutor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The administrator's step for real: polkitd on the system bus, our own
// action (its executable the build's dravoni-cli) and a rule that grants it
// to nobody, so that pkexec starts the helper as root without a prompt and
// the run as nobody removes a root-owned file. Everything the test puts in
// the system's folders, and a polkitd it had to start, goes afterwards.
class TestUninstallPolkit : public QObject
{
    Q_OBJECT

    static bool writeFile(const QString &path, const QByteArray &content)
    {
        // The parent folder must exist already, as QFile creates none. An older file is emptied
        // first, and a short write counts as a failure.
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }

    static int runTool(const QString &program, const QStringList &args)
    {
        // A program that does not start, runs longer than five minutes or crashes gives -1, which
        // no normal exit gives, so a comparison with 0 fails for each of them.
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    static QString packageField(const QString &field)
    {
        // For the field "db:Status-Status" the format becomes -f=${db:Status-Status}. dpkg-query
        // reports an unknown package on standard error only, so the result is then empty; cleanup
        // and the tests read an empty status as "dpkg does not know it".
        QProcess p;
        p.start(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${%1}").arg(field), kPackage});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The removal run as nobody through the real pkexec.
    QByteArray runGranted(const QStringList &args, int *rc)
    {
        // The helper program reads its first four arguments by position, so --pkexec and --helper
        // must stay in front of whatever args adds. It prints one line per item, in the order
        // given, then the final message.
        QByteArray out;
        *rc = TestSupport::runAsNobody(QStringList{TestSupport::binary(QStringLiteral("uninstall_run_helper")),
                                                   QStringLiteral("--pkexec"), QStringLiteral("/usr/bin/pkexec"),
                                                   QStringLiteral("--helper"), QString::fromLocal8Bit(m_cli)}
                                           + args,
                                       &out);
        return out;
    }

    // cleanup purges whatever package has this name, so it must never be the name of a real one.
    static inline const QString kPackage = QStringLiteral("dravoni-test-polkit");

    std::unique_ptr<TestSupport::PolkitSandbox> m_polkit;
    // Shared with the rest of the system: the tests may add entries here but must remove just
    // their own.
    QString m_entryFolder = QStringLiteral("/usr/local/share/applications");
    // True if the folder was missing before the first test; only then may cleanupTestCase remove
    // it.
    bool m_madeEntryFolder = false;
    // The path of the command line the sandbox declared; runGranted hands it on as the helper.
    QByteArray m_cli;
    // Stays false when initTestCase ends early, so a test cannot go on without the action and its
    // rule.
    bool m_ready = false;

private Q_SLOTS:
    void initTestCase()
    {
        m_polkit = std::make_unique<TestSupport::PolkitSandbox>();
        QString why;
        // declare fills in the reason when it fails, and the whole test is then skipped with it.
        if (!m_polkit->declare(&why))
            QSKIP(qPrintable(why));
        m_cli = m_polkit->cli();
        // Asked before any test calls mkpath on the folder; later the answer would be that it
        // exists.
        m_madeEntryFolder = !QFileInfo::exists(m_entryFolder);
        QVERIFY(m_polkit->grantToNobody(QStringLiteral("org.dravoni.remove-application-files")));
        m_ready = true;
    }

    void cleanupTestCase()
    {
        // rmdir removes an empty folder only, so an entry someone else put there in the meantime
        // keeps it.
        if (m_madeEntryFolder)
            QDir().rmdir(m_entryFolder);
        m_polkit.reset();
    }

    void cleanup()
    {
        // The row with the failing prerm leaves a package that refuses its own removal. dpkg runs
        // the copy of the script kept in its info folder, so deleting that copy first lets the
        // purge go through.
        QFile::remove(QStringLiteral("/var/lib/dpkg/info/") + kPackage + QStringLiteral(".prerm"));
        if (!packageField(QStringLiteral("db:Status-Status")).isEmpty())
            runTool(QStringLiteral("dpkg"), {QStringLiteral("--purge"), kPackage});
    }

    void nobodyGrantedTheActionRemovesARootOwnedEntry()
    {
        QVERIFY(m_ready);
        // The process number keeps two runs on one machine from using the same entry.
        const QString entry = m_entryFolder + QStringLiteral("/dravoni-polkit-test-%1.desktop").arg(::getpid());
        const QString outside = TestSupport::homeDir() + QStringLiteral("/outside/root-file");
        // A failed QVERIFY returns from the function at once, so the guard is set before the file
        // exists.
        const auto removeEntry = qScopeGuard([&] { QFile::remove(entry); });
        QVERIFY(QDir().mkpath(m_entryFolder));
        QVERIFY(writeFile(entry, "[Desktop Entry]\nType=Application\nName=Polkit test\nExec=/usr/bin/true\n"));
        QVERIFY(QDir().mkpath(QFileInfo(outside).absolutePath()));
        QVERIFY(writeFile(outside, "not nobody's"));

        int rc = -1;
        const QByteArray out = runGranted({entry, outside}, &rc);
        // One failed item is enough for exit code 1: the entry goes, the outside file does not.
        QCOMPARE(rc, 1);
        // Two items give two outcome lines and then the message, so fewer than three pieces mean
        // that the run broke off, and indexing them would go out of range.
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY2(lines.size() >= 3, out.constData());
        // The system's entry went as root; the file outside nobody's reach,
        // though root's helper ran, stayed.
        QCOMPARE(lines[0], QByteArray::number(int(RemovalOutcome::Removed)) + ' ' + QFile::encodeName(entry));
        QCOMPARE(lines[1],
                 QByteArray::number(int(RemovalOutcome::PermissionDenied)) + ' ' + QFile::encodeName(outside));
        QVERIFY(!QFileInfo::exists(entry));
        QVERIFY(QFileInfo::exists(outside));
        QVERIFY2(out.contains("管理员步骤只删除用户主文件夹内的文件"), out.constData());
    }

    // A program installed by hand: its folder in /opt, a link to it in
    // /usr/local/bin, an entry in the system's applications folder that no
    // package owns. Uninstalled as nobody through the real pkexec and the
    // helper: the folder goes whole with its link and entry, nothing else in
    // those folders changes, and the application is then gone.
    void nobodyRemovesAProgramInstalledByHandIntoOpt()
    {
        QVERIFY(m_ready);
        const QString tag = QString::number(::getpid());
        const QString folder = QStringLiteral("/opt/DravoniQuillo-") + tag;
        const QString link = QStringLiteral("/usr/local/bin/dravoni-quillo-") + tag;
        const QString entry = m_entryFolder + QStringLiteral("/dravoni-quillo-%1.desktop").arg(tag);
        // Set before anything is created, so that a check that fails half-way still clears the
        // folder, the link and the entry.
        const auto cleanUp = qScopeGuard([&] {
            QDir(folder).removeRecursively();
            QFile::remove(link);
            QFile::remove(entry);
        });
        QVERIFY(QDir().mkpath(m_entryFolder) && QDir().mkpath(QStringLiteral("/usr/local/bin"))
                && QDir().mkpath(folder));
        QVERIFY(writeFile(folder + QStringLiteral("/quillo"), "#!/bin/sh\necho quillo\n"));
        // Others need read and execute rights here because the uninstaller looks at the program as
        // nobody, while the file belongs to the account running the test.
        QVERIFY(QFile::setPermissions(folder + QStringLiteral("/quillo"), QFile::ReadOwner | QFile::WriteOwner
                                                                              | QFile::ExeOwner | QFile::ReadOther
                                                                              | QFile::ExeOther));
        // A second level below the program's folder shows that the folder goes as a tree and not
        // just the program in it.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/plugins")));
        QVERIFY(writeFile(folder + QStringLiteral("/plugins/spell.so"), "plug-in"));
        QVERIFY(QFile::link(folder + QStringLiteral("/quillo"), link));
        // Exec holds a bare command name. The way from the entry to the folder is therefore PATH,
        // then the link in /usr/local/bin, then its target /opt/DravoniQuillo-TAG/quillo.
        QVERIFY(writeFile(entry, "[Desktop Entry]\nType=Application\nName=Quillo\nExec=dravoni-quillo-" + tag.toUtf8()
                                     + " %F\n"));
        // Each line holds path, inode, size and type. A file that was rewritten or replaced
        // therefore counts as one line gone and one line new, even though its name is the same.
        const auto listing = [] {
            QProcess find;
            find.start(QStringLiteral("find"), {QStringLiteral("/opt"), QStringLiteral("/usr/local/bin"),
                                                QStringLiteral("/usr/local/share/applications"),
                                                QStringLiteral("-printf"), QStringLiteral("%p\t%i\t%s\t%y\n")});
            find.waitForFinished(60000);
            const QList<QByteArray> lines = find.readAllStandardOutput().split('\n');
            // As sets, two listings can be subtracted whatever order find used; the empty piece
            // after the last newline is in both and cancels out.
            return QSet<QByteArray>(lines.begin(), lines.end());
        };
        const QSet<QByteArray> before = listing();
        QByteArray out;
        // With HOME at a folder that does not exist and XDG_DATA_DIRS cut down to
        // /usr/local/share, no other user's or packaged entries come into the run. PATH must keep
        // /usr/local/bin, where the link lies.
        const int rc = TestSupport::runAsNobody(
            {QStringLiteral("env"), QStringLiteral("HOME=/nonexistent"),
             QStringLiteral("XDG_DATA_HOME=/nonexistent/.local/share"),
             QStringLiteral("XDG_DATA_DIRS=/usr/local/share"), QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
             QString::fromLocal8Bit(m_cli), QStringLiteral("uninstall"), entry, QStringLiteral("--yes")},
            &out);
        QVERIFY2(rc == 0, out.constData());
        QVERIFY2(out.contains("Dravoni 已成功删除所选应用程序和所有关联文件。"), out.constData());
        QSet<QByteArray> gone;
        // Only the path up to the first tab is kept, because inode and size cannot be known
        // beforehand.
        for (const QByteArray &line : before - listing())
            gone.insert(line.left(line.indexOf('\t')));
        QCOMPARE(gone, (QSet<QByteArray>{QFile::encodeName(folder), QFile::encodeName(folder + "/quillo"),
                                         QFile::encodeName(folder + "/plugins"),
                                         QFile::encodeName(folder + "/plugins/spell.so"), QFile::encodeName(link),
                                         QFile::encodeName(entry)}));
        // A new name would show here, and so would a changed inode or size of a neighbour.
        QVERIFY((listing() - before).isEmpty());
    }

    // A user's package removal goes through the helper as root: removed, its
    // data follows; refused by its prerm, the helper puts its selection
    // back and the data stays.
    void nobodysPackageRemovalGoesThroughTheHelper_data()
    {
        QTest::addColumn<bool>("prermFails");
        QTest::newRow("removed") << false;
        QTest::newRow("prerm fails") << true;
    }
    void nobodysPackageRemovalGoesThroughTheHelper()
    {
        QFETCH(bool, prermFails);
        QVERIFY(m_ready);
        QTemporaryDir work;
        const QString root = work.path() + QStringLiteral("/p");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/DEBIAN"))
                && QDir().mkpath(root + QStringLiteral("/usr/share/applications")));
        QVERIFY(writeFile(root + QStringLiteral("/DEBIAN/control"),
                          "Package: " + kPackage.toUtf8()
                              + "\nVersion: 1\nArchitecture: all\nMaintainer: Dravoni tests "
                                "<tests@dravoni.invalid>\nDescription: polkit test package\n"));
        if (prermFails) {
            QVERIFY(writeFile(root + QStringLiteral("/DEBIAN/prerm"), "#!/bin/sh\necho 'prerm says no' >&2\nexit 1\n"));
            // dpkg-deb refuses to build a package whose maintainer script is not executable for
            // everyone, so 0755 is needed before the build.
            QVERIFY(QFile::setPermissions(root + QStringLiteral("/DEBIAN/prerm"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        }
        const QString entry = QStringLiteral("/usr/share/applications/") + kPackage + QStringLiteral(".desktop");
        QVERIFY(
            writeFile(root + entry, "[Desktop Entry]\nType=Application\nName=Polkit package\nExec=/usr/bin/true\n"));
        // With --root-owner-group the archive lists root as owner of its files, whoever owns the
        // work folder.
        QCOMPARE(runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("--build"),
                                                      root, work.path() + QStringLiteral("/p.deb")}),
                 0);
        QCOMPARE(runTool(QStringLiteral("dpkg"), {QStringLiteral("-i"), work.path() + QStringLiteral("/p.deb")}), 0);
        // Its data: nobody's own, in a folder of nobody's.
        const QString folder = TestSupport::homeDir() + QStringLiteral("/nobodys");
        const QString data = folder + QStringLiteral("/polkit-data");
        QVERIFY(QDir().mkpath(data));
        QVERIFY(writeFile(data + QStringLiteral("/state"), "s"));
        // The folder above the data changes owner too: deleting a name needs write permission on
        // the folder that holds it.
        QCOMPARE(runTool(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), folder}), 0);

        int rc = -1;
        // With --package the helper program makes the package's entry the first item and puts the
        // data after it, so lines[0] is the package and lines[1] its data.
        const QByteArray out = runGranted({QStringLiteral("--package"), kPackage, data}, &rc);
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY2(lines.size() >= 3, out.constData());
        if (!prermFails) {
            QVERIFY2(rc == 0, out.constData());
            QCOMPARE(lines[0], QByteArray::number(int(RemovalOutcome::Removed)) + ' ' + QFile::encodeName(entry));
            QCOMPARE(lines[1], QByteArray::number(int(RemovalOutcome::Removed)) + ' ' + QFile::encodeName(data));
            // The package has no configuration files, so a plain removal leaves dpkg no record of
            // it.
            QVERIFY(packageField(QStringLiteral("db:Status-Status")).isEmpty());
            QVERIFY(!QFileInfo::exists(entry));
            QVERIFY(!QFileInfo::exists(data));
        } else {
            // The data is reported as kept, not as failed by itself: it follows its application,
            // and that is still there.
            QCOMPARE(rc, 1);
            QCOMPARE(lines[0],
                     QByteArray::number(int(RemovalOutcome::PackageManagerFailed)) + ' ' + QFile::encodeName(entry));
            QCOMPARE(lines[1],
                     QByteArray::number(int(RemovalOutcome::KeptWithApplication)) + ' ' + QFile::encodeName(data));
            QVERIFY2(out.contains("prerm says no"), out.constData()); // dpkg's own words reach the user
            // Status tells what is installed, Want what dpkg is to do with it. A removal that
            // fails can leave Want at deinstall although the package is still installed, so both
            // are compared.
            QCOMPARE(packageField(QStringLiteral("db:Status-Status")), QStringLiteral("installed"));
            QCOMPARE(packageField(QStringLiteral("db:Status-Want")), QStringLiteral("install"));
            QVERIFY(QFileInfo::exists(entry));
            QVERIFY(QFileInfo::exists(data + QStringLiteral("/state")));
        }
    }
};

DRAVONI_TEST_MAIN(TestUninstallPolkit, QCoreApplication)
#include "tst_uninstall_polkit.moc"
