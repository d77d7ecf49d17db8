// What a hostile user or a busy file system does to an erase, on loop-mounted
// ext4: every file carries a unique marker, and the raw image is searched
// after the volume is unmounted. The engine runs as root on a folder that the
// unprivileged user 65534 may write to; the swaps are done as that user, from
// the engine's seam between listing and writing.
#include "LoopVolume.h"
#include "TestSupport.h"

#include "core/erasure/EraseEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using erasure::EntryOutcome;
using TestSupport::LoopVolume;

namespace {

QByteArray b(const QString &path)
{
    return QFile::encodeName(path);
}

// A marker no other file holds, and a file of 256 KiB made of it.
QByteArray newMarker()
{
    QByteArray r(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(r.data()), r.size());
    return "dravoni-marker-" + r.toHex() + "|";
}

QByteArray plantFile(const QByteArray &path, uid_t owner = 0)
{
    const QByteArray marker = newMarker();
    const QByteArray body = marker.repeated(256 * 1024 / marker.size() + 1).left(256 * 1024);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, body.constData(), size_t(body.size())) != ssize_t(body.size()))
        qFatal("cannot write %s", path.constData());
    ::close(fd);
    if (owner != 0 && ::chown(path.constData(), owner, owner) != 0)
        qFatal("cannot hand %s over", path.constData());
    return marker;
}

// A folder the user nobody owns and may change, as his own home would be.
void nobodyFolder(const QString &path)
{
    QDir().mkpath(path);
    // Every level made here, so that he may rename what it holds.
    for (QString p = path; p.contains(QLatin1String("/home")) && !p.endsWith(QLatin1String("/home"));
         p = QFileInfo(p).path())
        ::chown(b(p).constData(), 65534, 65534);
    if (::chown(b(path).constData(), 65534, 65534) != 0)
        qFatal("chown");
}

bool g_swapFailed = false;

void asNobody(const QString &shell, const QString &cwd)
{
    QByteArray out;
    const int rc = TestSupport::runAsNobody({QStringLiteral("sh"), QStringLiteral("-c"),
                                             QStringLiteral("cd \"$1\" && %1").arg(shell), QStringLiteral("sh"), cwd},
                                            &out);
    if (rc != 0) {
        // No fatal error here: the volumes must still be unmounted.
        qWarning("as nobody: %s: %s", qPrintable(shell), out.constData());
        g_swapFailed = true;
    }
}

QList<erasure::EntryResult> erase(const QList<QByteArray> &entries,
                                  const EraserStandards::Standard &standard = EraserStandards::Standard::hmgIs5())
{
    erasure::EraseOptions options;
    options.standard = standard;
    return erasure::eraseEntries(entries, options, CancelToken());
}

qsizetype copiesIn(const LoopVolume &vol, const QByteArray &marker)
{
    return TestSupport::readWholeFile(vol.image()).count(marker);
}

// Runs the swap once, on the named entry, while the engine waits.
class SwapOnEntry
{
public:
    SwapOnEntry(const QByteArray &entry, std::function<void()> swap)
    {
        erasure::setBeforeWriteHook([entry, swap](const QByteArray &e) {
            if (e == entry)
                swap();
        });
    }
    ~SwapOnEntry() { erasure::setBeforeWriteHook({}); }
};

} // namespace

Q_DECLARE_METATYPE(EntryOutcome)

class TestEraseRaces : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LoopVolume> m_vol;
    QString m_root; // owned by nobody

    bool remount() { return m_vol->unmount() && m_vol->mount(); }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("loop devices and mounts need root");
    }

    void init()
    {
        TestSupport::clearLog();
        m_vol = std::make_unique<LoopVolume>(QStringLiteral("ext4"), 64 * 1024 * 1024, QStringLiteral("races"));
        QVERIFY2(m_vol->ready(), "could not make and mount an ext4 loop volume");
        m_root = m_vol->mountPoint() + QStringLiteral("/home");
        nobodyFolder(m_root);
    }

    void cleanup()
    {
        const bool swapFailed = std::exchange(g_swapFailed, false);
        erasure::setBeforeWriteHook({});
        m_vol.reset();
        QVERIFY2(!swapFailed, "the hostile user's swap failed");
    }

    // A folder inside the chosen one is swapped for a link to a folder
    // outside after the listing: nothing outside is touched, and the entry
    // whose file escaped is not reported erased.
    void folderSwappedForLink()
    {
        nobodyFolder(m_root + QStringLiteral("/chosen/dir/sub"));
        nobodyFolder(m_root + QStringLiteral("/outside"));
        const QByteArray inside = plantFile(b(m_root + QStringLiteral("/chosen/dir/keep.bin")), 65534);
        const QByteArray escaped = plantFile(b(m_root + QStringLiteral("/chosen/dir/sub/victim.txt")), 65534);
        const QByteArray outside = plantFile(b(m_root + QStringLiteral("/outside/victim.txt")), 65534);
        const QByteArray entry = b(m_root + QStringLiteral("/chosen/dir"));
        SwapOnEntry swap(entry, [this] {
            asNobody(QStringLiteral("mv chosen/dir/sub moved && ln -s \"$PWD/outside\" chosen/dir/sub"), m_root);
        });
        const auto r = erase({entry}, EraserStandards::Standard::gutmannShort());
        QVERIFY(r[0].outcome != EntryOutcome::Erased);
        QCOMPARE(r[0].outcome, EntryOutcome::Vanished);
        QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/outside/victim.txt")));
        QVERIFY(m_vol->unmount());
        QVERIFY(copiesIn(*m_vol, outside) > 0);
        QVERIFY(copiesIn(*m_vol, escaped) > 0);
        QCOMPARE(copiesIn(*m_vol, inside), qsizetype(0));
    }

    // A file inside the chosen folder is swapped for a hard link to another
    // file: that content is kept and the entry says where it is still
    // reached. A file named directly with a second name outside the choice
    // loses only its name; the other name keeps the content.
    void hardLinks()
    {
        nobodyFolder(m_root + QStringLiteral("/chosen"));
        nobodyFolder(m_root + QStringLiteral("/outside"));
        const QByteArray inside = plantFile(b(m_root + QStringLiteral("/chosen/file")), 65534);
        const QByteArray other = plantFile(b(m_root + QStringLiteral("/outside/victim")), 65534);
        const QByteArray named = plantFile(b(m_root + QStringLiteral("/named")), 65534);
        QCOMPARE(
            ::link(b(m_root + QStringLiteral("/named")).constData(), b(m_root + QStringLiteral("/alias")).constData()),
            0);
        const QByteArray entry = b(m_root + QStringLiteral("/chosen"));
        SwapOnEntry swap(entry, [this] {
            asNobody(QStringLiteral("mv chosen/file moved && ln outside/victim chosen/file"), m_root);
        });
        const auto r = erase({entry, b(m_root + QStringLiteral("/named"))});
        QCOMPARE(r[0].outcome, EntryOutcome::OtherNamesKept);
        QCOMPARE(r[0].problems.first().otherNames.paths,
                 QList<QByteArray>{b(m_root + QStringLiteral("/outside/victim"))});
        QCOMPARE(r[1].outcome, EntryOutcome::OtherNamesKept);
        QCOMPARE(r[1].otherNames.paths, QList<QByteArray>{b(m_root + QStringLiteral("/alias"))});
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/named")));
        QCOMPARE(QFileInfo(m_root + QStringLiteral("/alias")).size(), qint64(256 * 1024));
        QVERIFY(m_vol->unmount());
        QVERIFY(copiesIn(*m_vol, other) > 0);
        QVERIFY(copiesIn(*m_vol, inside) > 0); // moved out of the chosen folder before the erase
        QVERIFY(copiesIn(*m_vol, named) > 0);  // kept for the alias
    }

    // A second file system and a bind mount inside the chosen folder are
    // left alone; the rest of the folder is erased.
    void mountPointsInside()
    {
        nobodyFolder(m_root + QStringLiteral("/chosen/mp"));
        nobodyFolder(m_root + QStringLiteral("/chosen/bind"));
        nobodyFolder(m_root + QStringLiteral("/outside"));
        const QByteArray own = plantFile(b(m_root + QStringLiteral("/chosen/own.bin")));
        const QByteArray bound = plantFile(b(m_root + QStringLiteral("/outside/bound.bin")));
        LoopVolume second(QStringLiteral("ext4"), 32 * 1024 * 1024, QStringLiteral("races-second"));
        QVERIFY(second.ready());
        const QByteArray foreign = plantFile(b(second.mountPoint() + QStringLiteral("/foreign.bin")));
        QVERIFY(second.unmount());
        QCOMPARE(
            TestSupport::runTool(QStringLiteral("mount"), {second.device(), m_root + QStringLiteral("/chosen/mp")}), 0);
        QCOMPARE(TestSupport::runTool(QStringLiteral("mount"),
                                      {QStringLiteral("--bind"), m_root + QStringLiteral("/outside"),
                                       m_root + QStringLiteral("/chosen/bind")}),
                 0);
        const auto r = erase({b(m_root + QStringLiteral("/chosen"))});
        TestSupport::runTool(QStringLiteral("umount"), {m_root + QStringLiteral("/chosen/bind")});
        TestSupport::runTool(QStringLiteral("umount"), {m_root + QStringLiteral("/chosen/mp")});
        QCOMPARE(r[0].outcome, EntryOutcome::MountPointLeft);
        QCOMPARE(r[0].problemCount, qint64(2));
        QVERIFY(QFileInfo::exists(m_root + QStringLiteral("/outside/bound.bin")));
        QVERIFY(m_vol->unmount());
        QCOMPARE(copiesIn(*m_vol, own), qsizetype(0));
        QVERIFY(copiesIn(*m_vol, bound) > 0);
        QVERIFY(copiesIn(second, foreign) > 0);
        QVERIFY(second.mount());
        QVERIFY(QFileInfo::exists(second.mountPoint() + QStringLiteral("/lost+found")));
    }

    // A name that is not UTF-8 is erased as the bytes it is; the neighbour it
    // would decode to keeps its content.
    void nameThatIsNotUtf8()
    {
        const QByteArray named = b(m_root) + "/secret\xff";
        const QByteArray neighbour = b(m_root) + "/secret\xef\xbf\xbd";
        const QByteArray gone = plantFile(named);
        const QByteArray kept = plantFile(neighbour);
        const auto r = erase({named}, EraserStandards::Standard::dod522022M());
        QCOMPARE(r[0].outcome, EntryOutcome::Erased);
        QVERIFY(m_vol->unmount());
        QCOMPARE(copiesIn(*m_vol, gone), qsizetype(0));
        QVERIFY(copiesIn(*m_vol, kept) > 0);
    }

    // A device node and a fifo, chosen or inside a chosen folder, are never
    // opened for writing: inotify sees no close of a writer, and the disk
    // the node names keeps its bytes.
    void devicesAndFifosNeverOpened()
    {
        const QString diskImage = TestSupport::homeDir() + QStringLiteral("/races-disk.img");
        const QByteArray diskMarker = plantFile(b(diskImage));
        QByteArray loop;
        QCOMPARE(TestSupport::runTool(QStringLiteral("losetup"),
                                      {QStringLiteral("-f"), QStringLiteral("--show"), diskImage}, &loop),
                 0);
        const QString device = QString::fromLocal8Bit(loop).trimmed();
        struct stat dev;
        QCOMPARE(::stat(b(device).constData(), &dev), 0);
        nobodyFolder(m_root + QStringLiteral("/chosen"));
        const QByteArray node = b(m_root + QStringLiteral("/disk"));
        const QByteArray fifo = b(m_root + QStringLiteral("/pipe"));
        const QByteArray innerNode = b(m_root + QStringLiteral("/chosen/disk"));
        QCOMPARE(::mknod(node.constData(), S_IFBLK | 0666, dev.st_rdev), 0);
        QCOMPARE(::mknod(innerNode.constData(), S_IFBLK | 0666, dev.st_rdev), 0);
        QCOMPARE(::mkfifo(fifo.constData(), 0666), 0);
        const int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(in >= 0);
        for (const QByteArray &p : {node, innerNode, fifo})
            QVERIFY(inotify_add_watch(in, p.constData(), IN_CLOSE_WRITE | IN_MODIFY) >= 0);
        const auto r = erase({node, fifo, b(m_root + QStringLiteral("/chosen"))});
        char events[4096];
        const ssize_t got = ::read(in, events, sizeof events);
        ::close(in);
        TestSupport::runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
        QCOMPARE(got, ssize_t(-1));
        QCOMPARE(r[0].outcome, EntryOutcome::NotRegularFile);
        QCOMPARE(r[1].outcome, EntryOutcome::NotRegularFile);
        QCOMPARE(r[2].outcome, EntryOutcome::NotRegularFile);
        QVERIFY(TestSupport::readWholeFile(diskImage).count(diskMarker) > 0);
        QFile::remove(diskImage);
    }

    // A file removed by someone else after the listing is not reported
    // erased, and its data is still on the disk to prove why.
    void removedMidRun()
    {
        nobodyFolder(m_root + QStringLiteral("/chosen"));
        const QByteArray direct = plantFile(b(m_root + QStringLiteral("/direct.bin")), 65534);
        const QByteArray inner = plantFile(b(m_root + QStringLiteral("/chosen/inner.bin")), 65534);
        const QByteArray first = b(m_root + QStringLiteral("/direct.bin"));
        SwapOnEntry swap(first, [this] {
            asNobody(QStringLiteral("mv direct.bin .hidden-copy && mv chosen/inner.bin .hidden-inner"), m_root);
        });
        const auto r = erase({first, b(m_root + QStringLiteral("/chosen"))});
        QCOMPARE(r[0].outcome, EntryOutcome::Vanished);
        QCOMPARE(r[1].outcome, EntryOutcome::Vanished);
        QVERIFY(m_vol->unmount());
        QVERIFY(copiesIn(*m_vol, direct) > 0);
        QVERIFY(copiesIn(*m_vol, inner) > 0);
    }

    // An application bundle is erased as a folder: its content is gone from
    // the disk, not merely unlinked.
    void bundle()
    {
        const QString app = m_root + QStringLiteral("/Tool.app");
        QVERIFY(QDir().mkpath(app + QStringLiteral("/Contents/MacOS")));
        const QByteArray program = plantFile(b(app + QStringLiteral("/Contents/MacOS/Tool")));
        const QByteArray info = plantFile(b(app + QStringLiteral("/Contents/Info.plist")));
        const auto r = erase({b(app)});
        QCOMPARE(r[0].outcome, EntryOutcome::Erased);
        QCOMPARE(r[0].filesErased, qint64(2));
        QVERIFY(!QFileInfo::exists(app));
        QVERIFY(m_vol->unmount());
        QCOMPARE(copiesIn(*m_vol, program), qsizetype(0));
        QCOMPARE(copiesIn(*m_vol, info), qsizetype(0));
    }

    // The same through dravoni-cli, which used to delete a bundle whole and
    // call that a success while every byte stayed on the disk.
    void bundleThroughCommandLine()
    {
        const QString app = m_root + QStringLiteral("/Editor.app");
        QVERIFY(QDir().mkpath(app + QStringLiteral("/Contents/Resources")));
        const QByteArray program = plantFile(b(app + QStringLiteral("/Contents/Resources/data")));
        QByteArray out;
        const int rc = TestSupport::runTool(TestSupport::binary(QStringLiteral("dravoni-cli")),
                                            {QStringLiteral("erase"), QStringLiteral("--standard"), QStringLiteral("0"),
                                             QStringLiteral("--resources"), TestSupport::resourcesDir(), app},
                                            &out);
        QVERIFY2(rc == 0, out.constData());
        QVERIFY2(out.contains("擦除成功 " + b(app)), out.constData());
        QVERIFY(m_vol->unmount());
        QCOMPARE(copiesIn(*m_vol, program), qsizetype(0));
    }

    // A write that fails fails the file: neither reported erased nor
    // removed. A file that holds nothing but a hole needs no write at all,
    // also on a full disk, so it is erased there.
    void writeFailureOnFullDisk()
    {
        const QByteArray sparse = b(m_root + QStringLiteral("/sparse.bin"));
        const int fd = ::open(sparse.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::ftruncate(fd, 8 * 1024 * 1024), 0);
        ::close(fd);
        const QByteArray kept = b(m_root + QStringLiteral("/beyond-limit.bin"));
        plantFile(kept);
        const QByteArray filler = b(m_vol->mountPoint() + QStringLiteral("/filler"));
        const int f = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(f >= 0);
        const QByteArray block(1 << 20, 'F');
        while (::write(f, block.constData(), size_t(block.size())) > 0) {
        }
        while (::write(f, block.constData(), 4096) > 0) {
        }
        ::fsync(f);
        ::close(f);
        auto r = erase({sparse});
        QCOMPARE(r[0].outcome, EntryOutcome::Erased);
        QVERIFY(!QFileInfo::exists(QFile::decodeName(sparse)));

        // The kernel refuses every write past the file size limit (EFBIG).
        struct rlimit old {
        };
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit low = old;
        low.rlim_cur = 4096;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &low), 0);
        r = erase({kept});
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(r[0].outcome, EntryOutcome::WriteFailed);
        QCOMPARE(r[0].error, EFBIG);
        QVERIFY(QFileInfo::exists(QFile::decodeName(kept)));
    }

    // A read-only file system says so, and a path longer than the system
    // takes says that, instead of "no such file".
    void readOnlyAndTooLong()
    {
        const QByteArray file = b(m_root + QStringLiteral("/kept.bin"));
        const QByteArray marker = plantFile(file);
        // Made level by level: no single call could take the whole path.
        QByteArray deep = b(m_root);
        int fd = ::open(deep.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const QByteArray level(200, 'd');
        while (deep.size() < 4200) {
            QCOMPARE(::mkdirat(fd, level.constData(), 0755), 0);
            const int next = ::openat(fd, level.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            QVERIFY(fd >= 0);
            deep += '/' + level;
        }
        const int leaf = ::openat(fd, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(leaf >= 0);
        ::close(leaf);
        ::close(fd);
        const QByteArray tooLong = deep + "/f";
        QCOMPARE(TestSupport::runTool(QStringLiteral("mount"),
                                      {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_vol->mountPoint()}),
                 0);
        const auto r = erase({file, tooLong});
        QCOMPARE(r[0].outcome, EntryOutcome::ReadOnlyFileSystem);
        QCOMPARE(r[1].outcome, EntryOutcome::NameTooLong);
        QVERIFY(m_vol->unmount());
        QVERIFY(copiesIn(*m_vol, marker) > 0);
    }
};

DRAVONI_TEST_MAIN(TestEraseRaces, QCoreApplication)
#include "tst_erase_races.moc"
