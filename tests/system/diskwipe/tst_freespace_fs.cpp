// A free-space wipe on a real ext4 volume, looked at from its raw image: what
// a plain delete left behind is gone, what the user kept is byte-for-byte
// unchanged. Also what dravoni-cli wipe-free refuses, writing nothing, what the
// file system keeps for itself (the XFS reserve pool), and what another user
// plants at the top of the volume.
#include "LoopVolume.h"
#include "TestSupport.h"

#include "core/diskwipe/LeftoverFillFolders.h"
#include "core/history/DoDataBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <unistd.h>

#include <openssl/rand.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

using TestSupport::LoopVolume;

struct Ran {
    int status = -1;
    QByteArray out;
};

Ran run(const QString &program, const QStringList &args, const QString &home = QString())
{
    QProcess p;
    if (!home.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        p.setProcessEnvironment(env);
    }
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = p.readAll();
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), n);
    return b;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

struct Planted {
    QList<QByteArray> deletedMarkers;
    QList<QPair<QString, QByteArray>> kept; // name, content
};

// Files of unique markers, written and synced, then removed with a plain
// delete; other files stay as the user's.
Planted plant(const QString &top)
{
    Planted p;
    for (int i = 0; i < 12; ++i) {
        const QByteArray marker = "DRAVONI-DELETED-" + randomBytes(12).toHex() + '-';
        p.deletedMarkers << marker;
        QByteArray content;
        while (content.size() < 200000 + i * 37000)
            content += marker;
        writeFile(top + QStringLiteral("/gone%1.txt").arg(i), content);
    }
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("kept%1.bin").arg(i);
        p.kept << qMakePair(name, randomBytes(300000 + i * 4096));
        writeFile(top + QLatin1Char('/') + name, p.kept.last().second);
    }
    run(QStringLiteral("sync"), {});
    for (int i = 0; i < 12; ++i)
        QFile::remove(top + QStringLiteral("/gone%1.txt").arg(i));
    run(QStringLiteral("sync"), {});
    return p;
}

int markersIn(const QByteArray &raw, const QList<QByteArray> &markers)
{
    int found = 0;
    for (const QByteArray &m : markers)
        found += raw.contains(m) ? 1 : 0;
    return found;
}

QString cli()
{
    return TestSupport::binary(QStringLiteral("dravoni-cli"));
}

QStringList wipeArgs(const QString &volume, const QString &resources = TestSupport::resourcesDir())
{
    return {QStringLiteral("wipe-free"),   volume,   QStringLiteral("--standard"), QStringLiteral("0"),
            QStringLiteral("--resources"), resources};
}

// A copy of the resources that user 65534 owns, so that a run as that user
// can record its history like a desktop user's run does.
QString resourcesForNobody()
{
    const QString dir = TestSupport::homeDir() + QStringLiteral("/resources-nobody");
    QDir().mkpath(dir);
    for (const QString &name : {QStringLiteral("DravoniBase.plist"), QStringLiteral("DataBase.db")}) {
        QFile::remove(dir + QLatin1Char('/') + name);
        QFile::copy(TestSupport::resourcesDir() + QLatin1Char('/') + name, dir + QLatin1Char('/') + name);
        ::chown(QFile::encodeName(dir + QLatin1Char('/') + name).constData(), 65534, 65534);
    }
    ::chown(QFile::encodeName(dir).constData(), 65534, 65534);
    return dir;
}

// The reserve of the XFS file system mounted at mountPoint, in blocks.
qint64 xfsReserve(const QString &mountPoint)
{
    QByteArray out;
    if (TestSupport::runTool(QStringLiteral("xfs_io"),
                             {QStringLiteral("-x"), QStringLiteral("-c"), QStringLiteral("resblks"), mountPoint}, &out)
        != 0)
        return -1;
    // "reserved blocks = 8192\navailable reserved blocks = 8192"
    const qsizetype eq = out.indexOf('=');
    return eq < 0 ? -1 : out.mid(eq + 1, out.indexOf('\n', eq) - eq - 1).trimmed().toLongLong();
}

// Fills the volume to the last block with copies of a random block and
// deletes them: every free block then holds the marker.
QByteArray fillWithDeletedMarker(const QString &top)
{
    QByteArray block(509, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(block.data()), int(block.size()));
    const QByteArray chunk = block.repeated(2061); // about 1 MiB
    const QByteArray path = QFile::encodeName(top + QStringLiteral("/deleted.bin"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    while (::write(fd, chunk.constData(), size_t(chunk.size())) > 0) {
    }
    while (::write(fd, chunk.constData(), 509) > 0) {
    }
    ::fsync(fd);
    ::close(fd);
    ::unlink(path.constData());
    ::sync();
    return block;
}

} // namespace

class TestFreeSpaceFs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("loop devices and mounts need the superuser");
        const QString error = TestSupport::privateMounts();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void deletedDataIsGoneKeptFilesUnchanged()
    {
        LoopVolume vol(QStringLiteral("ext4"), 128LL * 1024 * 1024, QStringLiteral("Stick"));
        QVERIFY(vol.ready());
        const Planted p = plant(vol.mountPoint());
        QVERIFY(vol.unmount());
        // Without this the test would prove nothing: the delete left them.
        QCOMPARE(markersIn(readAll(vol.image()), p.deletedMarkers), p.deletedMarkers.size());
        QVERIFY(vol.mount());

        const Ran r = run(cli(), wipeArgs(vol.mountPoint()));
        QVERIFY2(r.status == 0, r.out.constData());
        QVERIFY(r.out.contains("剩余磁盘空间擦除完成。"));
        // Run as the superuser, nothing of the free space is said to be left.
        QVERIFY2(!r.out.contains("未被擦除"), r.out.constData());
        // Not a terminal: one plain line for each report.
        QVERIFY2(r.out.contains("第 1 次，共 1 次") && r.out.contains("（100%）"), r.out.constData());
        QVERIFY(!r.out.contains('\r'));

        QVERIFY(vol.unmount());
        QCOMPARE(markersIn(readAll(vol.image()), p.deletedMarkers), 0);
        QVERIFY(vol.mount());
        for (const auto &k : p.kept)
            QVERIFY2(readAll(vol.mountPoint() + QLatin1Char('/') + k.first) == k.second, qPrintable(k.first));
        QVERIFY(!QFileInfo::exists(vol.mountPoint() + QStringLiteral("/.QXFL")));

        const HistoryRuns runs = DoDataBase::returnDoDataBase().readAll().runs;
        bool recorded = false;
        for (const HistoryRun &run : runs) {
            for (const HistoryRow &row : run)
                recorded = recorded
                           || (row.item == QStringLiteral("剩余空间擦除:Stick")
                               && row.result == QStringLiteral("擦除成功"));
        }
        QVERIFY(recorded);

        // Its certificate, in each format, names this medium and checks.
        const QString key = runs.lastKey();
        QTemporaryDir out(TestSupport::homeDir() + QStringLiteral("/cert-XXXXXX"));
        for (const QString &name : {QStringLiteral("c.json"), QStringLiteral("c.html"), QStringLiteral("c.pdf")}) {
            const Ran e = run(cli(), {QStringLiteral("history"), QStringLiteral("--resources"),
                                      TestSupport::resourcesDir(), QStringLiteral("export"), key, out.filePath(name)});
            QVERIFY2(e.status == 0, e.out.constData());
            const Ran v = run(cli(), {QStringLiteral("report"), QStringLiteral("verify"), out.filePath(name)});
            QVERIFY2(v.status == 0, v.out.constData());
        }
        const QJsonObject report = QJsonDocument::fromJson(readAll(out.filePath(QStringLiteral("c.json"))))
                                       .object()
                                       .value(QStringLiteral("report"))
                                       .toObject();
        QCOMPARE(report.value(QStringLiteral("kind")).toString(), QStringLiteral("WipeFreeSpace"));
        QCOMPARE(report.value(QStringLiteral("sanitization")).toObject().value(QStringLiteral("level")).toString(),
                 QStringLiteral("Clear"));
        QCOMPARE(report.value(QStringLiteral("outcome")).toString(), QStringLiteral("erased"));
        QCOMPARE(report.value(QStringLiteral("verification")).toObject().value(QStringLiteral("result")).toString(),
                 QStringLiteral("passed"));
        QCOMPARE(report.value(QStringLiteral("passesWritten")).toInt(), 1);
        QCOMPARE(report.value(QStringLiteral("volume")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Stick"));
        const QJsonObject medium = report.value(QStringLiteral("media")).toArray().first().toObject();
        QCOMPARE(medium.value(QStringLiteral("node")).toString(), vol.device());
        QCOMPARE(medium.value(QStringLiteral("interface")).toString(), QStringLiteral("loop"));
        QCOMPARE(medium.value(QStringLiteral("backingFile")).toString(), QFileInfo(vol.image()).absoluteFilePath());
        QCOMPARE(qint64(medium.value(QStringLiteral("size")).toDouble()), QFileInfo(vol.image()).size());
        QVERIFY(readAll(out.filePath(QStringLiteral("c.html"))).contains(vol.device().toUtf8()));
    }

    // The fill lowers ext4's own reserve only while it writes; a killed
    // run's folder, found by the next run, brings a lowered reserve back.
    void ext4ReserveIsPutBack()
    {
        LoopVolume vol(QStringLiteral("ext4"), 64LL * 1024 * 1024, QStringLiteral("Reserve"));
        QVERIFY(vol.ready());
        const QString knob =
            QStringLiteral("/sys/fs/ext4/%1/reserved_clusters").arg(QFileInfo(vol.device()).fileName());
        const QByteArray before = readAll(knob).trimmed();
        QVERIFY(before.toLongLong() > 0);
        Ran r = run(cli(), wipeArgs(vol.mountPoint()));
        QVERIFY2(r.status == 0, r.out.constData());
        QCOMPARE(readAll(knob).trimmed(), before);

        // What a run killed in the middle of its fill leaves behind.
        QVERIFY(writeFile(knob, "0\n"));
        QVERIFY(QDir().mkpath(vol.mountPoint() + QStringLiteral("/.QXFL")));
        QVERIFY(writeFile(vol.mountPoint() + QStringLiteral("/.QXFL/.QXFL_1"), QByteArray(1 << 20, '\0')));
        r = run(cli(), wipeArgs(vol.mountPoint()));
        QVERIFY2(r.status == 0, r.out.constData());
        QCOMPARE(readAll(knob).trimmed(), before);
        QVERIFY(!QFileInfo::exists(vol.mountPoint() + QStringLiteral("/.QXFL")));
    }

    // At start-up and on quit every mounted volume loses a fill folder that
    // a killed run left; the user's files beside it stay.
    void endAppRemoveFolder()
    {
        LoopVolume vol(QStringLiteral("ext4"), 32LL * 1024 * 1024, QStringLiteral("Killed"));
        QVERIFY(vol.ready());
        const QString qxfl = vol.mountPoint() + QStringLiteral("/.QXFL");
        QVERIFY(QDir().mkpath(qxfl));
        QVERIFY(writeFile(qxfl + QStringLiteral("/.QXFL_1"), QByteArray(8 << 20, '\0')));
        QVERIFY(writeFile(qxfl + QStringLiteral("/.QXFL_2"), QByteArray(4000, '0')));
        QVERIFY(writeFile(vol.mountPoint() + QStringLiteral("/mine.txt"), "mine"));
        // Where a desktop user's run puts its fill when the top is not theirs.
        const QString shared = vol.mountPoint() + QStringLiteral("/var/tmp");
        QVERIFY(QDir().mkpath(shared + QStringLiteral("/.QXFL")));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        QVERIFY(writeFile(shared + QStringLiteral("/.QXFL/.QXFL_1"), QByteArray(4 << 20, '\0')));
        const QList<QByteArray> removed = diskwipe::LeftoverFillFolders::endAppRemoveFolder();
        QVERIFY(removed.contains(QFile::encodeName(vol.mountPoint())));
        QVERIFY(!QFileInfo::exists(qxfl));
        QVERIFY(!QFileInfo::exists(shared + QStringLiteral("/.QXFL")));
        QVERIFY(QFileInfo(shared).isDir());
        QCOMPARE(readAll(vol.mountPoint() + QStringLiteral("/mine.txt")), QByteArray("mine"));
    }

    // A desktop user cannot write the blocks ext4 keeps for root: the run
    // does not claim completion, says how much was left and why, and exits 1.
    void desktopUserIsToldWhatWasNotReached()
    {
        LoopVolume vol(QStringLiteral("ext4"), 64LL * 1024 * 1024, QStringLiteral("Shared"));
        QVERIFY(vol.ready());
        QVERIFY(QFile::setPermissions(vol.mountPoint(), QFileDevice::Permissions(0x7777)));
        QByteArray out;
        const int status = TestSupport::runAsNobody(
            QStringList{cli()} + wipeArgs(vol.mountPoint(), resourcesForNobody()), &out);
        QVERIFY2(status == 1, out.constData());
        QVERIFY2(out.contains("剩余空间未能全部擦除"), out.constData());
        QVERIFY2(!out.contains("完成"), out.constData());
        const QRegularExpression amount(QStringLiteral("文件系统为管理员保留的 \\d+\\.\\d\\d MB 空间未被擦除"));
        QVERIFY2(QString::fromUtf8(out).contains(amount), out.constData());
        QVERIFY(!QFileInfo::exists(vol.mountPoint() + QStringLiteral("/.QXFL")));
    }

    // A volume on which the user may write nowhere: the run fails with that
    // reason and fills nothing anywhere else.
    void noRightsNoFill()
    {
        LoopVolume vol(QStringLiteral("ext4"), 32LL * 1024 * 1024, QStringLiteral("Locked"));
        QVERIFY(vol.ready());
        QByteArray out;
        const int status = TestSupport::runAsNobody(QStringList{cli()} + wipeArgs(vol.mountPoint()), &out);
        QVERIFY2(status == 1, out.constData());
        QVERIFY2(out.contains("您无法在这个磁盘上写入"), out.constData());
        QVERIFY(!QFileInfo::exists(vol.mountPoint() + QStringLiteral("/.QXFL")));
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/.QXFL")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/var/tmp/.QXFL")));
    }

    // The system or home volume as a desktop user: its top is root's, so the
    // fill goes into the user's home on it, or else into a shared folder
    // such as var/tmp on it, and is gone from there afterwards.
    void desktopUserFillsWhereItMayWrite_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("home");
        QTest::newRow("home on the volume") << QStringLiteral("home/nobody") << true;
        QTest::newRow("shared temporary folder") << QStringLiteral("var/tmp") << false;
    }
    void desktopUserFillsWhereItMayWrite()
    {
        QFETCH(QString, place);
        QFETCH(bool, home);
        LoopVolume vol(QStringLiteral("ext4"), 64LL * 1024 * 1024, QStringLiteral("System"));
        QVERIFY(vol.ready());
        const QString folder = vol.mountPoint() + QLatin1Char('/') + place;
        QVERIFY(QDir().mkpath(folder));
        if (home)
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        else
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), home ? 0700 : 01777), 0);
        QVERIFY(writeFile(vol.mountPoint() + QStringLiteral("/kept.txt"), "kept"));
        const QByteArray block = fillWithDeletedMarker(vol.mountPoint());
        QVERIFY(vol.unmount());
        const qsizetype before = TestSupport::patternCopies(TestSupport::readWholeFile(vol.image()), block);
        // Three probes of each 509-byte marker block.
        QVERIFY(before / 3 * 509 > 40 * 1024 * 1024);
        QVERIFY(vol.mount());

        const QString homeDir = home ? folder : QStringLiteral("/nonexistent");
        QByteArray out;
        const int status = TestSupport::runAsNobody(
            QStringList{QStringLiteral("env"), QStringLiteral("HOME=") + homeDir, cli()}
                + wipeArgs(vol.mountPoint(), resourcesForNobody()),
            &out);
        // The blocks kept for root stay out of a desktop user's reach.
        QVERIFY2(status == 1, out.constData());
        QVERIFY2(out.contains("剩余空间未能全部擦除") && out.contains("文件系统为管理员保留的"), out.constData());
        QVERIFY2(out.contains("bytes written in"), out.constData());
        // Said before the run, not only after it.
        const qsizetype said = out.indexOf("文件系统为管理员保留了");
        QVERIFY2(said >= 0 && said < out.indexOf("bytes written in"), out.constData());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/.QXFL")));
        QVERIFY(!QFileInfo::exists(vol.mountPoint() + QStringLiteral("/.QXFL")));
        QCOMPARE(readAll(vol.mountPoint() + QStringLiteral("/kept.txt")), QByteArray("kept"));

        QVERIFY(vol.unmount());
        const qsizetype after = TestSupport::patternCopies(TestSupport::readWholeFile(vol.image()), block);
        qInfo("%lld marker copies before the wipe, %lld after", qlonglong(before), qlonglong(after));
        // At most what the reserved blocks (4.70 MB said) hold.
        QVERIFY2(after / 3 * 509 < 5 * 1024 * 1024, (QByteArray::number(after) + '\n' + out).constData());
        QVERIFY(vol.mount());
    }

    // Ctrl-C or a SIGTERM ends the run as cancelled: its fill is removed, the
    // later passes never start, the status says which signal stopped it
    // (128 + its number, as erase says it) and the history says it failed.
    void interruptCancels_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    void interruptCancels()
    {
        QFETCH(int, signo);
        LoopVolume vol(QStringLiteral("ext4"), 64LL * 1024 * 1024, QStringLiteral("Stop"));
        QVERIFY(vol.ready());
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args = wipeArgs(vol.mountPoint());
        args[3] = QStringLiteral("7"); // 35 passes: far longer than the test waits
        p.start(cli(), args);
        QVERIFY(p.waitForStarted());
        QByteArray out;
        while (!out.contains("第 1 次，共 35 次") && p.state() == QProcess::Running && p.waitForReadyRead(30000))
            out += p.readAll();
        QVERIFY2(out.contains("第 1 次，共 35 次"), out.constData());
        ::kill(pid_t(p.processId()), signo);
        QVERIFY(p.waitForFinished(60000));
        out += p.readAll();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signo);
        QVERIFY2(out.contains("该操作被用户取消。"), out.constData());
        QVERIFY2(!out.contains("第 3 次，共 35 次") && !out.contains("（100%）"), out.constData());
        QVERIFY(!QFileInfo::exists(vol.mountPoint() + QStringLiteral("/.QXFL")));
        bool failed = false;
        for (const HistoryRun &run : DoDataBase::returnDoDataBase().readAll().runs) {
            for (const HistoryRow &row : run)
                failed = failed
                         || (row.item == QStringLiteral("剩余空间擦除:Stop")
                             && row.result == QStringLiteral("擦除失败"));
        }
        QVERIFY(failed);
    }

    // On a terminal the progress line is redrawn in place.
    void terminalRedrawsTheLine()
    {
        LoopVolume vol(QStringLiteral("ext4"), 32LL * 1024 * 1024, QStringLiteral("Tty"));
        QVERIFY(vol.ready());
        const QString command = QStringList{cli()}.join(QLatin1Char(' ')) + QLatin1Char(' ')
                                + wipeArgs(vol.mountPoint()).join(QLatin1Char(' '));
        const Ran r = run(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
        QVERIFY2(r.status == 0, r.out.constData());
        QVERIFY(r.out.contains("\r\033[K第 1 次，共 1 次"));
    }

    void refusals()
    {
        LoopVolume ntfs(QStringLiteral("ntfs"), 32LL * 1024 * 1024, QStringLiteral("Win"));
        QVERIFY(ntfs.ready());
        LoopVolume idle(QStringLiteral("ext4"), 32LL * 1024 * 1024, QStringLiteral("Idle"));
        QVERIFY(idle.ready());
        QVERIFY(idle.unmount());
        QTemporaryDir plain;
        const QList<QPair<QString, QByteArray>> cases = {
            {plain.path(), "is a folder, not a volume"}, {QStringLiteral("NoSuchVolume"), "is not a mounted volume"},
            {idle.device(), "is not mounted"},           {ntfs.mountPoint(), "is an NTFS volume"},
            {ntfs.device(), "is an NTFS volume"},
        };
        for (const auto &c : cases) {
            const Ran r = run(cli(), wipeArgs(c.first));
            QVERIFY2(r.status != 0, qPrintable(c.first));
            QVERIFY2(r.out.contains(c.second), r.out.constData());
            QVERIFY2(r.out.contains("nothing was written"), r.out.constData());
        }
        QVERIFY(!QFileInfo::exists(ntfs.mountPoint() + QStringLiteral("/.QXFL")));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/.QXFL")));

        QVERIFY(!QFileInfo::exists(plain.path() + QStringLiteral("/.QXFL")));

        // The system volume and the one that holds the user's home are never
        // reformatted, whichever way they are named.
        QVERIFY(idle.mount());
        const QString home = idle.mountPoint() + QStringLiteral("/home/user");
        QVERIFY(QDir().mkpath(home));
        for (const QString &volume : {QStringLiteral("/"), idle.mountPoint(), idle.device()}) {
            const Ran r = run(cli(),
                              {QStringLiteral("wipe-volume"), volume, QStringLiteral("--yes"),
                               QStringLiteral("--resources"), TestSupport::resourcesDir()},
                              home);
            QVERIFY2(r.status != 0 && r.out.contains("holds the system or your home folder"), r.out.constData());
            QVERIFY2(r.out.contains("nothing was written"), r.out.constData());
        }
        QVERIFY(!QFileInfo::exists(idle.mountPoint() + QStringLiteral("/.QXFL")));
        QVERIFY(QFileInfo(home).isDir());
    }

    // The most common wipe on Linux: the free space of the volume that holds
    // the home folder. It runs, says what it does to the programs writing
    // meanwhile, destroys what a plain delete left and keeps the home's files.
    void homeVolumeFreeSpaceIsWiped()
    {
        LoopVolume vol(QStringLiteral("ext4"), 128LL * 1024 * 1024, QStringLiteral("Heim"));
        QVERIFY(vol.ready());
        const QString home = vol.mountPoint();
        // The home's own files, there before the deleted ones were written.
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
        QVERIFY(writeFile(home + QStringLiteral("/Documents/letter.txt"), "Dear Ann,\n"));
        const Planted p = plant(home);
        // Made after the delete, as a user goes on working: ext4 then keeps a
        // few freed blocks beside theirs that large fill files never get.
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Later")));
        QVERIFY(writeFile(home + QStringLiteral("/Later/note.txt"), "written after the delete\n"));
        QVERIFY(writeFile(home + QStringLiteral("/todo.txt"), "milk\n"));
        QVERIFY(vol.unmount());
        QCOMPARE(markersIn(readAll(vol.image()), p.deletedMarkers), p.deletedMarkers.size());
        QVERIFY(vol.mount());

        // The listing offers the system volume and this unlabelled home
        // volume under the home's name, once udev has told UDisks2 about it.
        run(QStringLiteral("udevadm"), {QStringLiteral("settle"), QStringLiteral("--timeout=10")});
        const Ran listed = run(
            cli(), {QStringLiteral("volumes"), QStringLiteral("--mounted"), QStringLiteral("--json")}, home);
        QCOMPARE(listed.status, 0);
        const QJsonArray volumes =
            QJsonDocument::fromJson(listed.out).object().value(QLatin1String("volumes")).toArray();
        bool root = false;
        bool heim = false;
        for (const QJsonValue &v : volumes) {
            const QJsonObject o = v.toObject();
            root = root
                   || (o.value(QStringLiteral("mountPoint")).toString() == QLatin1String("/")
                       && o.value(QStringLiteral("system")).toBool());
            heim = heim
                   || (o.value(QStringLiteral("mountPoint")).toString() == home
                       && o.value(QStringLiteral("name")).toString() == QStringLiteral("个人文件夹所在磁盘")
                       && o.value(QStringLiteral("home")).toBool()
                       && o.value(QStringLiteral("device")).toString() == vol.device());
        }
        QVERIFY2(root && heim, listed.out.constData());

        const Ran r = run(cli(), wipeArgs(home), home);
        QVERIFY2(r.status == 0, r.out.constData());
        QVERIFY2(r.out.contains("擦除期间磁盘会被完全写满"), r.out.constData());
        QVERIFY(r.out.contains("剩余磁盘空间擦除完成。"));

        QVERIFY(vol.unmount());
        QCOMPARE(markersIn(readAll(vol.image()), p.deletedMarkers), 0);
        QVERIFY(vol.mount());
        for (const auto &k : p.kept)
            QVERIFY2(readAll(home + QLatin1Char('/') + k.first) == k.second, qPrintable(k.first));
        QCOMPARE(readAll(home + QStringLiteral("/Documents/letter.txt")), QByteArray("Dear Ann,\n"));
        QCOMPARE(readAll(home + QStringLiteral("/Later/note.txt")), QByteArray("written after the delete\n"));
        QCOMPARE(readAll(home + QStringLiteral("/todo.txt")), QByteArray("milk\n"));
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/.QXFL")));
        // Recorded under the name the list shows.
        bool recorded = false;
        for (const HistoryRun &run : DoDataBase::returnDoDataBase().readAll().runs) {
            for (const HistoryRow &row : run)
                recorded = recorded || row.item == QStringLiteral("剩余空间擦除:个人文件夹所在磁盘");
        }
        QVERIFY(recorded);
    }

    // XFS keeps a pool of blocks that counts as used: the fill reaches it
    // only while the pool is lowered, and the pool comes back afterwards,
    // also after a run that was killed with it lowered.
    void xfsReservePoolIsFilledAndPutBack()
    {
        LoopVolume vol(QStringLiteral("xfs"), 400LL * 1024 * 1024, QStringLiteral("Xfs"));
        QVERIFY2(vol.ready(), "could not make and mount an XFS loop volume");
        const qint64 reserve = xfsReserve(vol.mountPoint());
        QVERIFY(reserve > 0);
        const QByteArray block = fillWithDeletedMarker(vol.mountPoint());
        QVERIFY(vol.unmount());
        const qsizetype before = TestSupport::patternCopies(TestSupport::readWholeFile(vol.image()), block);
        QVERIFY(before > 100000);
        QVERIFY(vol.mount());

        Ran r = run(cli(), wipeArgs(vol.mountPoint()));
        // A run that left bytes out of reach says so and fails; only one
        // that reached all of them may end as done.
        bool unreached = r.out.contains("剩余空间未能全部擦除");
        QVERIFY2(r.status == (unreached ? 1 : 0), r.out.constData());
        QVERIFY2(unreached != r.out.contains("剩余磁盘空间擦除完成"), r.out.constData());
        QCOMPARE(xfsReserve(vol.mountPoint()), reserve);
        QVERIFY(vol.unmount());
        const qsizetype after = TestSupport::patternCopies(TestSupport::readWholeFile(vol.image()), block);
        qInfo("xfs: %lld marker probes before the wipe, %lld after", qlonglong(before), qlonglong(after));
        // What XFS keeps beyond its pool (free-list blocks of each group) is
        // a few blocks; anything it keeps is said, never claimed wiped.
        QVERIFY2(after * 48 < 1024 * 1024, qPrintable(QString::number(after)));
        if (after > 0)
            QVERIFY2(unreached && r.out.contains("未被擦除"), r.out.constData());
        QVERIFY(vol.mount());

        // What a run killed in the middle of its fill leaves behind.
        QCOMPARE(TestSupport::runTool(QStringLiteral("xfs_io"), {QStringLiteral("-x"), QStringLiteral("-c"),
                                                                 QStringLiteral("resblks 0"), vol.mountPoint()}),
                 0);
        QCOMPARE(xfsReserve(vol.mountPoint()), qint64(0));
        QVERIFY(QDir().mkpath(vol.mountPoint() + QStringLiteral("/.QXFL")));
        r = run(cli(), wipeArgs(vol.mountPoint()));
        unreached = r.out.contains("剩余空间未能全部擦除");
        QVERIFY2(r.status == (unreached ? 1 : 0), r.out.constData());
        QCOMPARE(xfsReserve(vol.mountPoint()), reserve);
        QVERIFY(!QFileInfo::exists(vol.mountPoint() + QStringLiteral("/.QXFL")));
    }

    // A fill folder that another user made (open to all) is not ours: the
    // run refuses it, says why, and that user's file in it stays.
    void foreignFillFolderIsRefused()
    {
        LoopVolume vol(QStringLiteral("ext4"), 32LL * 1024 * 1024, QStringLiteral("Foreign"));
        QVERIFY(vol.ready());
        QVERIFY(QFile::setPermissions(vol.mountPoint(), QFileDevice::Permissions(0x7777)));
        const QString qxfl = vol.mountPoint() + QStringLiteral("/.QXFL");
        QCOMPARE(
            TestSupport::runAsNobody({QStringLiteral("mkdir"), QStringLiteral("-m"), QStringLiteral("0777"), qxfl}), 0);
        QCOMPARE(TestSupport::runAsNobody({QStringLiteral("sh"), QStringLiteral("-c"),
                                           QStringLiteral("echo theirs > '%1/.QXFL_1'").arg(qxfl)}),
                 0);
        const Ran r = run(cli(), wipeArgs(vol.mountPoint()));
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("属于其他用户"), r.out.constData());
        QCOMPARE(TestSupport::readWholeFile(qxfl + QStringLiteral("/.QXFL_1")), QByteArray("theirs\n"));
    }

    // A link planted under the fill folder's name: refused, with the reason.
    void plantedFillLinkSaysWhy()
    {
        LoopVolume vol(QStringLiteral("ext4"), 32LL * 1024 * 1024, QStringLiteral("Planted"));
        QVERIFY(vol.ready());
        const QString elsewhere = TestSupport::homeDir() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, vol.mountPoint() + QStringLiteral("/.QXFL")));
        const Ran r = run(cli(), wipeArgs(vol.mountPoint()));
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("链接"), r.out.constData());
        QVERIFY(QDir(elsewhere).isEmpty());
        QVERIFY(QFileInfo(vol.mountPoint() + QStringLiteral("/.QXFL")).isSymLink());
    }
};

DRAVONI_TEST_MAIN(TestFreeSpaceFs, QCoreApplication)
#include "tst_freespace_fs.moc"
