#include "TestSupport.h"

#include "core/uninstall/RemovalExecutor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The administrator's step for real: polkitd on the system bus, our own
// action (its executable the build's dravoni-cli) and a rule that grants it
// to nobody, so that pkexec starts the helper as root without a prompt and
// the run as nobody removes a root-owned file. Everything the test puts in
// the system's folders, and a polkitd it had to start, goes afterwards.
class TestUninstallPolkit : public QObject
{
    Q_OBJECT

    static bool polkitdRunning()
    {
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile comm(QStringLiteral("/proc/") + pid + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "polkitd")
                return true;
        }
        return false;
    }

    static bool writeFile(const QString &path, const QByteArray &content)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
    }

private Q_SLOTS:
    void nobodyGrantedTheActionRemovesARootOwnedEntry()
    {
        if (!TestSupport::isRoot())
            QSKIP("installing a polkit rule needs root");
        for (const char *tool : {"/usr/bin/pkexec", "/usr/lib/polkit-1/polkitd"})
            if (!QFileInfo::exists(QLatin1String(tool)))
                QSKIP("polkit is not installed");
        if (QFileInfo::exists(QStringLiteral("/usr/share/polkit-1/actions/org.dravoni.policy")))
            QSKIP("an installed Dravoni declares the action already");

        // Other builds on this machine run this test too: one at a time, as
        // they would declare the same action.
        const int lock = ::open("/run/lock/dravoni-polkit-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(lock >= 0);
        QVERIFY(::flock(lock, LOCK_EX) == 0);
        const QString tag = QString::number(::getpid());
        const QString action = QStringLiteral("/usr/share/polkit-1/actions/org.dravoni.test-%1.policy").arg(tag);
        const QString rule = QStringLiteral("/etc/polkit-1/rules.d/00-dravoni-test-%1.rules").arg(tag);
        const QString entryFolder = QStringLiteral("/usr/local/share/applications");
        const bool madeEntryFolder = !QFileInfo::exists(entryFolder);
        const QString entry = entryFolder + QStringLiteral("/dravoni-polkit-test-%1.desktop").arg(tag);
        const QString outside = TestSupport::homeDir() + QStringLiteral("/outside/root-file");
        QProcess polkitd;
        const auto cleanUp = qScopeGuard([&] {
            QFile::remove(rule);
            QFile::remove(action);
            QFile::remove(entry);
            if (madeEntryFolder)
                QDir().rmdir(entryFolder);
            if (polkitd.state() != QProcess::NotRunning) {
                polkitd.terminate();
                if (!polkitd.waitForFinished(10000)) {
                    polkitd.kill();
                    polkitd.waitForFinished();
                }
            }
            ::flock(lock, LOCK_UN);
            ::close(lock);
        });

        QFile policy(QStringLiteral(DRAVONI_SOURCE_DIR "/packaging/org.dravoni.policy"));
        QVERIFY(policy.open(QIODevice::ReadOnly));
        QByteArray declared = policy.readAll();
        const QByteArray cli = QFile::encodeName(TestSupport::binary(QStringLiteral("dravoni-cli")));
        QVERIFY(declared.contains(">/usr/bin/dravoni-cli<"));
        declared.replace(">/usr/bin/dravoni-cli<", ">" + cli + "<");
        QVERIFY(writeFile(action, declared));
        QVERIFY(writeFile(rule, "polkit.addRule(function(action, subject) {\n"
                                "    if (action.id == \"org.dravoni.remove-application-files\" && subject.user == \"nobody\")\n"
                                "        return polkit.Result.YES;\n"
                                "});\n"));
        if (!polkitdRunning()) {
            polkitd.start(QStringLiteral("/usr/lib/polkit-1/polkitd"), {QStringLiteral("--no-debug")});
            QVERIFY(polkitd.waitForStarted());
        }
        QVERIFY(QDir().mkpath(entryFolder));
        QVERIFY(writeFile(entry, "[Desktop Entry]\nType=Application\nName=Polkit test\nExec=/usr/bin/true\n"));
        QVERIFY(QDir().mkpath(QFileInfo(outside).absolutePath()));
        QVERIFY(writeFile(outside, "not nobody's"));

        // polkitd reads new actions and rules when it notices them: until it
        // has, the helper is refused and nothing changes, so asking again is
        // safe.
        QByteArray out;
        int rc = -1;
        for (int attempt = 0; attempt < 40; ++attempt) {
            rc = TestSupport::runAsNobody({TestSupport::binary(QStringLiteral("uninstall_run_helper")), QStringLiteral("--pkexec"),
                                           QStringLiteral("/usr/bin/pkexec"), QStringLiteral("--helper"),
                                           QString::fromLocal8Bit(cli), entry, outside},
                                          &out);
            if (!out.startsWith(QByteArray::number(int(RemovalOutcome::AuthorizationFailed)) + ' '))
                break;
            QVERIFY(QFileInfo::exists(entry));
            QThread::msleep(250);
        }
        QCOMPARE(rc, 1);
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY2(lines.size() >= 3, out.constData());
        // The system's entry went as root; the file outside nobody's reach,
        // though root's helper ran, stayed.
        QCOMPARE(lines[0], QByteArray::number(int(RemovalOutcome::Removed)) + ' ' + QFile::encodeName(entry));
        QCOMPARE(lines[1], QByteArray::number(int(RemovalOutcome::PermissionDenied)) + ' ' + QFile::encodeName(outside));
        QVERIFY(!QFileInfo::exists(entry));
        QVERIFY(QFileInfo::exists(outside));
        QVERIFY2(out.contains("管理员步骤只删除用户主文件夹内的文件"), out.constData());
    }
};

DRAVONI_TEST_MAIN(TestUninstallPolkit, QCoreApplication)
#include "tst_uninstall_polkit.moc"
