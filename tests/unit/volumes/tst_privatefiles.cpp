// The disk utility's runs and the single-instance socket against another
// user who plants files, links and sockets where the program's files go, or
// where its answer files used to go (the shared temporary folders, the
// private folder). The planting runs as nobody; the program runs as root, as
// it does for the wipes.
#include "TestSupport.h"

#include "app/InstanceGuard.h"
#include "core/settings/Plist.h"
#include "core/volumes/CommandRunner.h"
#include "core/volumes/VolumeManager.h"
#include "core/volumes/WipeDiskVolumeScan.h"
#include "platform/Paths.h"
#include "platform/PrivateDir.h"
#include "platform/fakes/FakeDisks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

const QByteArray kVictimText = "root's own file\n";

// The names the disk utility's answers were once kept under.
const QStringList kAnswerNames{
    QStringLiteral("ZorbTray.plist"),           QStringLiteral("DravoniTemp.plist"),
    QStringLiteral("eraserVolumeTemp.plist"),   QStringLiteral("DravoniDiskToolsTemp.plist"),
    QStringLiteral("DravoniRepairTemp.plist"),  QStringLiteral("DravoniChangeNameTemp.plist"),
    QStringLiteral("DravoniFirstAidTemp.plist")};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A listing that names a device no machine here has: if it is ever read, the
// enumeration shows "Planted".
QByteArray fakeAnswer()
{
    return Plist::toXml(QVariantMap{
        {QStringLiteral("AllDisksAndPartitions"), QVariantList{}},
        {QStringLiteral("VolumeName"), QStringLiteral("Planted")},
        {QStringLiteral("DeviceIdentifier"), QStringLiteral("disk99")},
    });
}

uid_t ownerOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

} // namespace

class TestPrivateFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_work;
    // Shared like /tmp: everyone may write, the sticky bit keeps names apart.
    QString m_shared;
    QString m_victim; // a root-owned file that a planted link points at
    QStringList m_plantedInTmp;
    platform::fakes::FakeDisks m_disks;

    int plant(const QString &shell)
    {
        QByteArray out;
        const int rc = TestSupport::runAsNobody({QStringLiteral("/bin/sh"), QStringLiteral("-c"), shell}, &out);
        if (rc != 0)
            qWarning("planting failed: %s", out.constData());
        return rc;
    }

    void expectVictimUntouched()
    {
        QCOMPARE(readAll(m_victim), kVictimText);
        QCOMPARE(ownerOf(m_victim), uid_t(0));
    }

    // The enumeration and every runner of the disk utility: they must see
    // the service's answers and the tool's, nothing planted.
    void runEverything()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!VolumeManager::isBusy(), 5000);
        VolumeManager mgr;
        const std::optional<QList<VolumeObj>> list = mgr.enumDiskVolumesInfo();
        QVERIFY(list);
        QVERIFY(!list->isEmpty());
        for (const VolumeObj &v : *list)
            QVERIFY(v.volumeName != QLatin1String("Planted"));
        for (CommandRunner *r : CommandRunner::instances())
            QVERIFY(r->runDiskUtility({QStringLiteral("unmount"), QStringLiteral("disk2s1")}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("planting as another user needs root");
        QVERIFY(m_work.isValid());
        QVERIFY(QFile::setPermissions(m_work.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner | QFileDevice::ExeOther));
        m_shared = m_work.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(m_shared));
        QCOMPARE(::chmod(QFile::encodeName(m_shared).constData(), 01777), 0);
        m_victim = m_work.filePath(QStringLiteral("victim.txt"));
        QVERIFY(writeFile(m_victim, kVictimText));
        platform::setDiskUtilityPath(QStringLiteral(DRAVONI_SOURCE_DIR "/tests/unit/volumes/fake-diskutil"));
        qputenv("FAKE_DISKUTIL_DIR", m_work.path().toUtf8());
        m_disks.current.blocks << platform::fakes::FakeDisks::volume(
            QStringLiteral("loop9"), QStringLiteral("ext4"), QStringLiteral("KINGSTON"), QStringLiteral("1"), 64000000,
            {QStringLiteral("/media/tester/KINGSTON")});
        m_disks.current.blocks.last().isLoop = true;
        platform::setDisks(&m_disks);
    }

    void cleanupTestCase()
    {
        platform::setDisks(nullptr);
        for (const QString &p : std::as_const(m_plantedInTmp))
            QFile::remove(p);
    }

    void init() { qputenv("XDG_RUNTIME_DIR", QFile::encodeName(TestSupport::homeDir() + QStringLiteral("/run"))); }

    void plantsAtTheOldPlacesChangeNothing()
    {
        // The shared folders the answers and the socket used to live in.
        const QStringList oldDirs{QStringLiteral("/tmp"), QDir::tempPath()};
        QCOMPARE(::chmod(QFile::encodeName(QDir::tempPath()).constData(), 01777), 0);
        const QByteArray answer = fakeAnswer();
        QVERIFY(writeFile(m_work.filePath(QStringLiteral("answer.plist")), answer));
        QCOMPARE(::chmod(QFile::encodeName(m_work.filePath(QStringLiteral("answer.plist"))).constData(), 0644), 0);
        for (const QString &dir : oldDirs) {
            for (const QString &name : kAnswerNames) {
                const QString at = dir + QLatin1Char('/') + name;
                QFile::remove(at);
                m_plantedInTmp << at;
                // Half of them a planted answer, half a link to root's file.
                const bool link = name.size() % 2 == 0;
                const QString cmd = link ? QStringLiteral("ln -s '%1' '%2'").arg(m_victim, at)
                                         : QStringLiteral("cp '%1' '%2'").arg(m_work.filePath("answer.plist"), at);
                QCOMPARE(plant(cmd), 0);
            }
        }
        runEverything();
        expectVictimUntouched();
        for (const QString &at : std::as_const(m_plantedInTmp)) {
            QCOMPARE(ownerOf(at), uid_t(65534));
            if (!QFileInfo(at).isSymLink())
                QCOMPARE(readAll(at), answer);
        }
    }

    void commandLineListingFollowsNoPlantedLink()
    {
        // dravoni-cli volumes as root, with another user's links waiting in
        // its temporary folder under every former answer file's name.
        QStringList planted;
        for (const QString &name : kAnswerNames) {
            const QString at = m_shared + QLatin1Char('/') + name;
            QFile::remove(at);
            QCOMPARE(plant(QStringLiteral("ln -s '%1' '%2'").arg(m_victim, at)), 0);
            planted << at;
        }
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), m_shared);
        cli.setProcessEnvironment(env);
        cli.start(TestSupport::binary(QStringLiteral("dravoni-cli")),
                  {QStringLiteral("volumes"), QStringLiteral("--mounted")});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        // The system volume is always there; nothing planted is.
        const QByteArray listed = cli.readAllStandardOutput();
        QVERIFY2(listed.startsWith("NAME ") && !listed.contains("Planted"), listed.constData());
        expectVictimUntouched();
        for (const QString &at : std::as_const(planted)) {
            QVERIFY(QFileInfo(at).isSymLink());
            QCOMPARE(ownerOf(at), uid_t(65534));
            QFile::remove(at);
        }
    }

    void plantedPrivateFolderIsRefused_data()
    {
        QTest::addColumn<QString>("planting"); // shell run in the shared folder (%1: a folder of root's)
        QTest::addColumn<bool>("byNobody");
        QTest::newRow("link to root's folder") << QStringLiteral("ln -s '%1' dravoni") << true;
        QTest::newRow("folder of nobody") << QStringLiteral("mkdir -m 700 dravoni") << true;
        QTest::newRow("our folder, open to all") << QStringLiteral("mkdir -m 777 dravoni") << false;
        // The runtime folder itself belongs to nobody: whatever is inside, it
        // could be swapped under us.
        QTest::newRow("runtime folder of nobody") << QStringLiteral("mkdir -m 777 theirs") << true;
    }

    void plantedPrivateFolderIsRefused()
    {
        QFETCH(QString, planting);
        QFETCH(bool, byNobody);
        const bool ownRuntime = planting.contains(QLatin1String("theirs"));
        const QString runtime = ownRuntime ? m_shared + QStringLiteral("/theirs") : m_shared;
        const QString planted = ownRuntime ? runtime : m_shared + QStringLiteral("/dravoni");
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), planted});
        // The folder a link would lead to: root's, closed, as the runtime folder is.
        const QString rootFolder = m_work.filePath(QStringLiteral("rootfolder"));
        QVERIFY(QDir().mkpath(rootFolder));
        QVERIFY(QFile::setPermissions(rootFolder,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString shell = QStringLiteral("cd '%1' && ").arg(m_shared)
                              + (planting.contains(QLatin1String("%1")) ? planting.arg(rootFolder) : planting);
        if (byNobody)
            QCOMPARE(plant(shell), 0);
        else
            QCOMPARE(QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), shell}), 0);
        QVERIFY(QFileInfo(planted).isSymLink() || ownerOf(planted) == (byNobody ? uid_t(65534) : uid_t(0)));

        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QString dir = platform::privateRuntimeDir();
        QVERIFY(!dir.isEmpty());
        QVERIFY2(!dir.startsWith(m_shared), qPrintable(dir));
        QCOMPARE(QFileInfo(dir).ownerId(), uint(0));
        QCOMPARE(
            QFileInfo(dir).permissions()
                & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup | QFileDevice::WriteGroup),
            QFileDevice::Permissions());
        runEverything();
        QVERIFY(QDir(rootFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        if (!QFileInfo(planted).isSymLink())
            QVERIFY(QDir(planted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), planted});
    }

    void linkLeftInOwnFolderIsNotFollowed()
    {
        // Links left in the private folder under the former answer names:
        // the runs neither write through them nor read from them.
        const QString dir = platform::privateRuntimeDir();
        QVERIFY(!dir.isEmpty());
        for (const QString &name : kAnswerNames) {
            QFile::remove(dir + QLatin1Char('/') + name);
            QVERIFY(QFile::link(m_victim, dir + QLatin1Char('/') + name));
        }
        runEverything();
        expectVictimUntouched();
        for (const QString &name : kAnswerNames) {
            QVERIFY(QFileInfo(dir + QLatin1Char('/') + name).isSymLink());
            QFile::remove(dir + QLatin1Char('/') + name);
        }
    }

    void socketPlantedAtTheOldPlaceCannotKeepUsOut()
    {
        const QString old = QStringLiteral("/tmp/com.pelnor.dravoni-") + platform::userName();
        QFile::remove(old);
        m_plantedInTmp << old;
        // nobody listens first where the socket used to be, and never answers.
        QProcess squatter;
        squatter.setProcessChannelMode(QProcess::MergedChannels);
        squatter.start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
                        QStringLiteral("-c"),
                        QStringLiteral("import socket,sys,time\n"
                                       "s=socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[1])\ns.listen(8)\n"
                                       "print('ready',flush=True)\ntime.sleep(60)\n"),
                        old});
        QVERIFY(squatter.waitForStarted());
        QVERIFY(squatter.waitForReadyRead(10000));
        QCOMPARE(squatter.readAll().trimmed(), QByteArray("ready"));
        QCOMPARE(ownerOf(old), uid_t(65534));

        QVERIFY(InstanceGuard::serverName().startsWith(platform::privateRuntimeDir() + QLatin1Char('/')));
        QFile::remove(InstanceGuard::serverName());
        InstanceGuard guard;
        QSignalSpy reopen(&guard, &InstanceGuard::reopenRequested);
        QVERIFY(guard.listen());
        QCOMPARE(ownerOf(InstanceGuard::serverName()), uid_t(0));
        // A later start reaches us, not the squatter.
        QVERIFY(InstanceGuard::askRunningInstanceToComeForward());
        QTRY_COMPARE(reopen.size(), 1);
        squatter.kill();
        squatter.waitForFinished();
    }
};

DRAVONI_TEST_MAIN(TestPrivateFiles, QCoreApplication)
#include "tst_privatefiles.moc"
