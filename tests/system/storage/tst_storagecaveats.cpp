// On real file systems over loop devices: which storage the caveats report as
// defeating overwriting, and how the loop device is traced to the disk that
// holds its image.
#include "../volumes/LoopImages.h"
#include "TestSupport.h"

#include "core/erasure/StorageWarning.h"
#include "platform/Drives.h"
#include "platform/StorageCaveats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

namespace {

// Runs a tool; its output (both channels) goes to out.
int run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    // The program and its arguments travel as one list. Error output is appended after normal
    // output, so a caller that parses out as a value, as LoopVolume does with the losetup answer,
    // needs the tool to print nothing else.
    const Run r = runTool(QStringList{program} + args);
    if (out)
        *out = r.out + r.err;
    return r.status;
}

// True only if every byte was accepted. The QFile closes on return, so the content has reached the
// file system by then, but not necessarily the disk; tests that look at extents therefore run sync
// afterwards.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An image file formatted with fsType, on a loop device, mounted in the test's
// home; the destructor undoes each step that was done.
class LoopVolume
{
public:
    // Stops at the first step that fails and leaves the fields showing how far it got, so callers
    // must check ready(). Image and mount point are named after fsType alone: two volumes that
    // exist at the same time need different types.
    LoopVolume(const QString &fsType, qint64 bytes, const QStringList &mkfsArgs)
    {
        m_image = TestSupport::homeDir() + QStringLiteral("/%1.img").arg(fsType);
        m_mount = TestSupport::homeDir() + QStringLiteral("/mnt-%1").arg(fsType);
        QDir().mkpath(m_mount);
        QFile img(m_image);
        // Resizing an empty file leaves it sparse, so an image of 256 MiB takes up only the blocks
        // that are later written.
        if (!img.open(QIODevice::WriteOnly) || !img.resize(bytes))
            return;
        img.close();
        QByteArray out;
        // With -f --show, losetup takes the first free loop device and prints its path, for
        // instance "/dev/loop7" and a newline, which is trimmed below.
        if (run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, &out) != 0)
            return;
        m_loop = QString::fromLocal8Bit(out).trimmed();
        // m_loop is already set here, so the destructor detaches the device even when formatting
        // fails.
        if (run(QStringLiteral("mkfs.") + fsType, mkfsArgs + QStringList{m_loop}, &out) != 0) {
            qWarning("mkfs.%s: %s", qPrintable(fsType), out.constData());
            return;
        }
        m_mounted = run(QStringLiteral("mount"), {m_loop, m_mount}) == 0;
    }
    // The order matters: a mounted device is busy, so the unmount comes before the detach, and the
    // image goes last. rmdir removes nothing but an empty directory, so a mount that could not be
    // undone keeps its content.
    ~LoopVolume()
    {
        if (m_mounted)
            run(QStringLiteral("umount"), {m_mount});
        if (!m_loop.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
        QFile::remove(m_image);
        QDir().rmdir(m_mount);
    }
    bool ready() const { return m_mounted; }
    QString mountPoint() const { return m_mount; }
    QString image() const { return m_image; }
    // "/dev/loop7" gives "loop7", the form in which the device chain and sysfs name it.
    QString loopName() const { return QFileInfo(m_loop).fileName(); }
    // st_rdev is the number of the device the node stands for; st_dev would be that of the file
    // system holding /dev. If stat fails, the zeroed struct makes this 0.
    dev_t loopDevice() const
    {
        struct stat st {
        };
        ::stat(QFile::encodeName(m_loop).constData(), &st);
        return st.st_rdev;
    }

private:
    QString m_image, m_mount, m_loop;
    bool m_mounted = false;
};

// findExecutable searches PATH, which may lack the sbin directories where mkfs tools usually live,
// so these are looked at directly as well.
bool haveTool(const char *name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty()
           || QFileInfo::exists(QStringLiteral("/usr/sbin/") + QLatin1String(name))
           || QFileInfo::exists(QStringLiteral("/sbin/") + QLatin1String(name));
}

} // namespace

// Volumes are locals of the test functions. A failed QVERIFY or QCOMPARE returns from the
// function, and the destructor then still unmounts and detaches.
class TestStorageCaveats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A skip here skips every test of the class, so the tests below can rely on being root.
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("loop devices need root");
    }

    // Qt calls this after each test function and each data row, failed ones included. The root set
    // in ext4OnFakeDisk outlasts that function, and without this the following tests would be
    // examined against its fake tree.
    void cleanup() { platform::setSysfsRoot(QString()); }

    void btrfsIsCopyOnWriteAndReflinksShare()
    {
        if (!haveTool("mkfs.btrfs"))
            QSKIP("mkfs.btrfs is not installed (btrfs-progs)");
        // 256LL << 20 is 268435456 bytes; btrfs refuses to format very small devices.
        LoopVolume vol(QStringLiteral("btrfs"), 256LL << 20, {QStringLiteral("-q"), QStringLiteral("-f")});
        QVERIFY(vol.ready());
        const QString original = vol.mountPoint() + QStringLiteral("/secret.bin");
        const QString copy = vol.mountPoint() + QStringLiteral("/copy.bin");
        const QString alone = vol.mountPoint() + QStringLiteral("/alone.bin");
        QVERIFY(writeFile(original, QByteArray(1 << 20, 'x')));
        QVERIFY(writeFile(alone, QByteArray(1 << 20, 'y')));
        // Both file systems with reflinks allocate blocks late, so the data is pushed out first to
        // give the file real extents before they are cloned and examined.
        QCOMPARE(run(QStringLiteral("sync"), {}), 0);
        // With "always", cp fails when it cannot clone. Otherwise it could fall back to a plain
        // copy, and the sharedExtents check would fail for a reason hard to see.
        QCOMPARE(run(QStringLiteral("cp"), {QStringLiteral("--reflink=always"), original, copy}), 0);

        // The original is examined, not the clone: once extents are shared, overwriting either
        // file leaves the content in the other.
        const platform::StorageCaveats c = platform::storageCaveats(original);
        QVERIFY2(c.examined, qPrintable(c.error));
        QCOMPARE(c.fileSystem, QStringLiteral("btrfs"));
        QVERIFY(c.copyOnWrite);
        QVERIFY(c.sharedExtents);
        // btrfs reports an anonymous device number: the loop device is found
        // through the mount's source, and its image's disk below it.
        QVERIFY(!c.deviceChain.isEmpty());
        QCOMPARE(c.deviceChain.first(), vol.loopName());

        // Sharing belongs to a single file, so a neighbour of the same size that was never cloned
        // stays clear of it, while copy-on-write belongs to the volume and is reported for its
        // root folder too.
        QVERIFY(!platform::storageCaveats(alone).sharedExtents);
        QVERIFY(platform::storageCaveats(vol.mountPoint()).copyOnWrite);

        // The unshared file is passed first, yet the order of the warnings is fixed:
        // copy-on-write, then shared extents. The size is only a lower bound because the disk
        // under the test's home may add warnings of its own.
        const QList<StorageWarning> w = StorageWarning::forPaths({alone, original});
        QVERIFY(w.size() >= 2);
        QCOMPARE(w.at(0).kind, StorageWarning::Kind::CopyOnWrite);
        QCOMPARE(w.at(1).kind, StorageWarning::Kind::SharedExtents);
        QVERIFY(w.at(0).cannot.contains(QStringLiteral("btrfs")));
    }

    void xfsSharedExtentsOnlyAfterReflink()
    {
        if (!haveTool("mkfs.xfs"))
            QSKIP("mkfs.xfs is not installed (xfsprogs)");
        // mkfs.xfs refuses sizes below 300 MiB, hence 320. reflink=1 is spelled out because the
        // default depends on the version of the tool.
        LoopVolume vol(QStringLiteral("xfs"), 320LL << 20,
                       {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-m"), QStringLiteral("reflink=1")});
        QVERIFY(vol.ready());
        const QString original = vol.mountPoint() + QStringLiteral("/secret.bin");
        QVERIFY(writeFile(original, QByteArray(1 << 20, 'x')));
        QCOMPARE(run(QStringLiteral("sync"), {}), 0);
        platform::StorageCaveats c = platform::storageCaveats(original);
        QCOMPARE(c.fileSystem, QStringLiteral("xfs"));
        QVERIFY(!c.copyOnWrite);
        QVERIFY(!c.sharedExtents);
        QCOMPARE(run(QStringLiteral("cp"),
                     {QStringLiteral("--reflink=always"), original, vol.mountPoint() + QStringLiteral("/copy.bin")}),
                 0);
        // The caveats are a snapshot, so the file has to be examined again after the clone.
        // copyOnWrite must stay false: XFS writes in place except where extents are shared, and
        // the two facts are reported separately.
        c = platform::storageCaveats(original);
        QVERIFY(c.sharedExtents);
        QVERIFY(!c.copyOnWrite);
    }

    // A reflinked file met inside a chosen folder is warned about as one
    // chosen by name is.
    void sharedExtentsInsideAFolder()
    {
        if (!haveTool("mkfs.xfs"))
            QSKIP("mkfs.xfs is not installed (xfsprogs)");
        LoopVolume vol(QStringLiteral("xfs"), 320LL << 20,
                       {QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("-m"), QStringLiteral("reflink=1")});
        QVERIFY(vol.ready());
        // The clone will lie two levels below the volume's root and one below the chosen folder,
        // so it is found only if the examination descends.
        const QString folder = vol.mountPoint() + QStringLiteral("/chosen/deeper");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(vol.mountPoint() + QStringLiteral("/chosen/plain.txt"), QByteArray(9000, 'p')));
        const QString original = vol.mountPoint() + QStringLiteral("/original.bin");
        QVERIFY(writeFile(original, QByteArray(1 << 20, 'x')));
        QCOMPARE(run(QStringLiteral("sync"), {}), 0);
        const QString chosen = vol.mountPoint() + QStringLiteral("/chosen");
        // Asks afresh on each call, so the same question can be put before and after the clone is
        // made.
        auto kinds = [&chosen] {
            QList<StorageWarning::Kind> k;
            for (const StorageWarning &w : StorageWarning::forPaths({chosen}))
                k << w.kind;
            return k;
        };
        QVERIFY(!kinds().contains(StorageWarning::Kind::SharedExtents));
        // Only the clone lands in the chosen folder; the file it shares extents with stays
        // outside. One side of the sharing has to be enough for the warning.
        QCOMPARE(run(QStringLiteral("cp"),
                     {QStringLiteral("--reflink=always"), original, folder + QStringLiteral("/copy.bin")}),
                 0);
        QVERIFY(platform::storageCaveats(chosen).sharedExtents);
        QVERIFY(kinds().contains(StorageWarning::Kind::SharedExtents));
    }

    // ext4 mounted with data=journal keeps copies of file content in its
    // journal; inline_data keeps small files' content in the inode. Both are
    // said, for a file and for a folder that holds one.
    void ext4JournalAndInlineData()
    {
        LoopVolume journaled(QStringLiteral("ext4"), 64LL << 20, {QStringLiteral("-q"), QStringLiteral("-F")});
        QVERIFY(journaled.ready());
        // ext4 does not let a remount change the data mode, so the volume is unmounted and mounted
        // again at the same place. m_mounted stays true throughout, and the destructor undoes the
        // second mount as it would the first.
        QCOMPARE(run(QStringLiteral("umount"), {journaled.mountPoint()}), 0);
        QCOMPARE(run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("data=journal"),
                                               QStringLiteral("/dev/") + journaled.loopName(), journaled.mountPoint()}),
                 0);
        const QString file = journaled.mountPoint() + QStringLiteral("/a.txt");
        QVERIFY(writeFile(file, QByteArray(10000, 'j')));
        platform::StorageCaveats c = platform::storageCaveats(file);
        QVERIFY(c.journaledData);
        QVERIFY(!c.inlineData);
        const QList<StorageWarning> w = StorageWarning::forPaths({journaled.mountPoint()});
        QVERIFY(!w.isEmpty());
        // Only the last warning is compared, since others, such as one about flash under the
        // test's home, may come before it.
        QCOMPARE(w.last().kind, StorageWarning::Kind::JournaledData);
        QVERIFY(StorageWarning::text(w).contains(QStringLiteral("data=journal")));
    }

    void ext4InlineData()
    {
        LoopVolume inlined(
            QStringLiteral("ext4"), 64LL << 20,
            {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-O"), QStringLiteral("inline_data")});
        QVERIFY(inlined.ready());
        const QString folder = inlined.mountPoint() + QStringLiteral("/notes");
        QVERIFY(QDir().mkpath(folder));
        const QString big = folder + QStringLiteral("/big.txt");
        // 20000 bytes cannot fit in an inode, so this file lives in ordinary blocks. The feature
        // being switched on for the volume must not be enough for a report, neither for the file
        // nor for the folder holding it.
        QVERIFY(writeFile(big, QByteArray(20000, 'b')));
        QVERIFY(!platform::storageCaveats(big).inlineData);
        QVERIFY(!platform::storageCaveats(folder).inlineData);
        const QString small = folder + QStringLiteral("/small.txt");
        // These 14 bytes fit in the inode. From here on the same folder that was clear above has
        // to be reported.
        QVERIFY(writeFile(small, "a short secret"));
        QVERIFY(platform::storageCaveats(small).inlineData);
        QVERIFY(!platform::storageCaveats(small).journaledData);
        QVERIFY(platform::storageCaveats(folder).inlineData);
        const QList<StorageWarning> w = StorageWarning::forPaths({folder});
        QVERIFY(!w.isEmpty());
        QCOMPARE(w.last().kind, StorageWarning::Kind::InlineData);
    }

    // The loop device is traced through sysfs to the disk under its image;
    // that disk's queue decides whether the storage is flash.
    void ext4OnFakeDisk_data()
    {
        QTest::addColumn<QByteArray>("rotational");
        QTest::addColumn<QByteArray>("discardMax");
        QTest::addColumn<bool>("flash");
        // A disk counts as flash if it says it does not rotate or if it accepts discards. Only the
        // first row, rotational 1 with a discard limit of 0, is neither.
        QTest::newRow("spinning disk") << QByteArray("1") << QByteArray("0") << false;
        QTest::newRow("solid state") << QByteArray("0") << QByteArray("0") << true;
        QTest::newRow("spinning, discards") << QByteArray("1") << QByteArray("2147450880") << true;
    }
    void ext4OnFakeDisk()
    {
        QFETCH(QByteArray, rotational);
        QFETCH(QByteArray, discardMax);
        QFETCH(bool, flash);
        LoopVolume vol(QStringLiteral("ext4"), 64LL << 20, {QStringLiteral("-q"), QStringLiteral("-F")});
        QVERIFY(vol.ready());
        struct stat img {
        };
        QCOMPARE(::stat(QFile::encodeName(vol.image()).constData(), &img), 0);
        // Major number 0 marks an anonymous device, as btrfs and tmpfs report. There is then no
        // block device number under which the fake disk could be entered.
        if (major(img.st_dev) == 0)
            QSKIP("the test's home is on a volume without a block device");

        // A loop device whose queue says solid state, so only its backing
        // disk's answer can make the storage count as spinning.
        const QString root = TestSupport::homeDir() + QStringLiteral("/fakesys");
        // A row that failed halfway leaves its tree behind, and the links made below would then
        // fail because their names exist.
        QDir(root).removeRecursively();
        // The tree copies the layout of sysfs: dev/block holds links named major:minor that lead
        // to device directories, and a partition's directory lies inside that of its disk.
        const QString loopDir = root + QStringLiteral("/devices/virtual/block/") + vol.loopName();
        const QString diskDir = root + QStringLiteral("/devices/pci0000:00/block/fakedisk");
        const QString partDir = diskDir + QStringLiteral("/fakedisk1");
        for (const QString &d : {loopDir + QStringLiteral("/loop"), loopDir + QStringLiteral("/queue"),
                                 diskDir + QStringLiteral("/queue"), partDir, root + QStringLiteral("/dev/block")})
            QVERIFY(QDir().mkpath(d));
        // backing_file leads from the loop device to the image. The device number of the image's
        // file system then leads to the partition through the second link below.
        QVERIFY(writeFile(loopDir + QStringLiteral("/loop/backing_file"), QFile::encodeName(vol.image()) + '\n'));
        QVERIFY(writeFile(loopDir + QStringLiteral("/queue/rotational"), "0\n"));
        QVERIFY(writeFile(loopDir + QStringLiteral("/queue/discard_max_bytes"), "4096\n"));
        QVERIFY(writeFile(diskDir + QStringLiteral("/queue/rotational"), rotational + '\n'));
        QVERIFY(writeFile(diskDir + QStringLiteral("/queue/discard_max_bytes"), discardMax + '\n'));
        // The partition file marks fakedisk1 as a part of a disk. It is given no queue of its own,
        // as in real sysfs, so the answer has to come from the directory above.
        QVERIFY(writeFile(partDir + QStringLiteral("/partition"), "1\n"));
        const dev_t loopDev = vol.loopDevice();
        QVERIFY(
            QFile::link(loopDir, root + QStringLiteral("/dev/block/%1:%2").arg(major(loopDev)).arg(minor(loopDev))));
        // Whatever block device really holds the test's home, its number now leads to fakedisk1,
        // which makes the expected chain the same on every machine.
        QVERIFY(QFile::link(partDir,
                            root + QStringLiteral("/dev/block/%1:%2").arg(major(img.st_dev)).arg(minor(img.st_dev))));
        platform::setSysfsRoot(root);

        const QString file = vol.mountPoint() + QStringLiteral("/secret.bin");
        QVERIFY(writeFile(file, QByteArray(65536, 's')));
        const platform::StorageCaveats c = platform::storageCaveats(file);
        QVERIFY2(c.examined, qPrintable(c.error));
        QCOMPARE(c.fileSystem, QStringLiteral("ext4"));
        // The chain runs downwards from the mounted device: loop device, partition holding the
        // image, whole disk.
        QCOMPARE(c.deviceChain, (QStringList{vol.loopName(), QStringLiteral("fakedisk1"), QStringLiteral("fakedisk")}));
        QVERIFY(!c.copyOnWrite);
        QVERIFY(!c.sharedExtents);
        QCOMPARE(c.flash(), flash);
        // On the spinning row the list must be empty, so an ordinary ext4 journal alone, with no
        // attributes on the file, causes no warning.
        QCOMPARE(StorageWarning::forCaveats(c).isEmpty(), !flash);
        QDir(root).removeRecursively();
    }

    // A link is examined where it lives: the erasure removes the link, never
    // what it points to, so the target's storage is no concern of this run.
    void linkIsNotFollowed()
    {
        if (!haveTool("mkfs.btrfs"))
            QSKIP("mkfs.btrfs is not installed (btrfs-progs)");
        LoopVolume cow(QStringLiteral("btrfs"), 256LL << 20, {QStringLiteral("-q"), QStringLiteral("-f")});
        LoopVolume plain(QStringLiteral("ext4"), 64LL << 20, {QStringLiteral("-q"), QStringLiteral("-F")});
        QVERIFY(cow.ready() && plain.ready());
        const QString target = cow.mountPoint() + QStringLiteral("/target.bin");
        QVERIFY(writeFile(target, "t"));
        const QString link = plain.mountPoint() + QStringLiteral("/link");
        // The link lies on ext4 and points into btrfs. Following it would turn the answers below
        // into "btrfs" and copy-on-write.
        QVERIFY(QFile::link(target, link));
        const platform::StorageCaveats c = platform::storageCaveats(link);
        QVERIFY(c.examined);
        QCOMPARE(c.fileSystem, QStringLiteral("ext4"));
        QVERIFY(!c.copyOnWrite);
        // value(0) yields an empty string for an empty chain, so the comparison fails cleanly
        // where first() would assert.
        QCOMPARE(c.deviceChain.value(0), plain.loopName());
    }

    // Attribute values are metadata: the ext4 journal and the XFS log keep
    // copies of the blocks that held them. Said for a file that has one and
    // for a folder holding it, where such a log exists; never for a file
    // without one, nor on ext4 without a journal.
    void attributeValuesInAJournalOrLog_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::addColumn<QStringList>("mkfsArgs");
        // Counted in MiB despite the column's name: the test shifts it by 20, so 300 becomes
        // 314572800 bytes.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("logged");
        QTest::newRow("ext4") << QStringLiteral("ext4") << QStringList{QStringLiteral("-q"), QStringLiteral("-F")}
                              << qint64(64) << true;
        QTest::newRow("ext4 without a journal") << QStringLiteral("ext4")
                                                << QStringList{QStringLiteral("-q"), QStringLiteral("-F"),
                                                               QStringLiteral("-O"), QStringLiteral("^has_journal")}
                                                << qint64(64) << false;
        QTest::newRow("xfs") << QStringLiteral("xfs") << QStringList{QStringLiteral("-q"), QStringLiteral("-f")}
                             << qint64(300) << true;
    }

    void attributeValuesInAJournalOrLog()
    {
        QFETCH(QString, fs);
        QFETCH(QStringList, mkfsArgs);
        QFETCH(qint64, bytes);
        QFETCH(bool, logged);
        LoopVolume vol(fs, bytes << 20, mkfsArgs);
        QVERIFY(vol.ready());
        const QString folder = vol.mountPoint() + QStringLiteral("/tagged");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/deeper")));
        const QString plain = folder + QStringLiteral("/plain.txt");
        const QString tagged = folder + QStringLiteral("/deeper/tagged.txt");
        QVERIFY(writeFile(plain, QByteArray(3000, 'p')));
        QVERIFY(writeFile(tagged, QByteArray(3000, 't')));
        // The baseline, taken with both files in place: without a user attribute nothing is
        // reported, even on the rows that keep a log.
        QVERIFY(!platform::storageCaveats(folder).attributesLogged);
        const QByteArray value = "a value the user set";
        // Attributes that users set belong to the "user." namespace. The length leaves out the
        // terminating zero, and flags of 0 allow both creating and replacing.
        QCOMPARE(
            ::setxattr(QFile::encodeName(tagged).constData(), "user.note", value.constData(), size_t(value.size()), 0),
            0);
        QCOMPARE(platform::storageCaveats(tagged).attributesLogged, logged);
        QCOMPARE(platform::storageCaveats(folder).attributesLogged, logged);
        // The neighbour shares the volume and its log but has no attribute, so the report must
        // depend on the file and not just on the file system.
        QVERIFY(!platform::storageCaveats(plain).attributesLogged);
        // The whole list is searched, as the row without a journal has to show that the warning is
        // nowhere in it.
        bool warned = false;
        for (const StorageWarning &w : StorageWarning::forPaths({folder}))
            warned = warned || w.kind == StorageWarning::Kind::AttributesLogged;
        QCOMPARE(warned, logged);
    }

    // tmpfs keeps its files in memory, from where they may have gone to swap.
    void tmpfsIsMemory()
    {
        const QString at = TestSupport::homeDir() + QStringLiteral("/mnt-tmpfs");
        QVERIFY(QDir().mkpath(at));
        QCOMPARE(run(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                               QStringLiteral("size=4m"), QStringLiteral("tmpfs"), at}),
                 0);
        // Set up only once the mount has succeeded, so it never unmounts something else, and it
        // also runs when a check below returns early.
        auto unmount = qScopeGuard([at] { run(QStringLiteral("umount"), {at}); });
        const QString file = at + QStringLiteral("/secret.txt");
        QVERIFY(writeFile(file, "in memory"));
        QVERIFY(platform::storageCaveats(file).inMemory);
        // Needs the test's home to be on a real disk file system; with a home on tmpfs this check
        // fails.
        QVERIFY(!platform::storageCaveats(TestSupport::homeDir()).inMemory);
        const QList<StorageWarning> w = StorageWarning::forPaths({at});
        QVERIFY(!w.isEmpty());
        QCOMPARE(w.last().kind, StorageWarning::Kind::InMemory);
        QVERIFY(StorageWarning::text(w).contains(QStringLiteral("交换区")));
    }

    // An immutable file below a chosen folder is said before the erase: as
    // root the erase clears the flag, as anyone else it cannot.
    void flagLockedBelowAFolder()
    {
        LoopVolume vol(QStringLiteral("ext4"), 64LL << 20, {QStringLiteral("-q"), QStringLiteral("-F")});
        QVERIFY(vol.ready());
        const QString folder = vol.mountPoint() + QStringLiteral("/kept");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
        const QString file = folder + QStringLiteral("/inner/fixed.txt");
        QVERIFY(writeFile(file, "fixed"));
        QVERIFY(!platform::storageCaveats(folder).flagLocked);
        QCOMPARE(run(QStringLiteral("chattr"), {QStringLiteral("+i"), file}), 0);
        // Declared after vol and therefore run before its destructor, while the file can still be
        // reached through the mount.
        auto unflag = qScopeGuard([file] { run(QStringLiteral("chattr"), {QStringLiteral("-i"), file}); });
        platform::StorageCaveats c = platform::storageCaveats(folder);
        QVERIFY(c.flagLocked);
        QVERIFY(c.canClearFlags);
        QVERIFY(StorageWarning::text(StorageWarning::forCaveats(c)).contains(QStringLiteral("会先解除这些标志")));
        // The tests run as root, so the other case is made by changing the field by hand.
        // forCaveats works from the struct it is given, which lets the wording for ordinary users
        // be checked without dropping privileges.
        c.canClearFlags = false;
        QVERIFY(StorageWarning::text(StorageWarning::forCaveats(c)).contains(QStringLiteral("只有管理员能解除")));
    }

    // A path that cannot be examined gives no warnings at all. An empty list therefore says
    // nothing about the storage unless examined is true, and the reason is found in error.
    void missingPathIsNotExamined()
    {
        const platform::StorageCaveats c = platform::storageCaveats(TestSupport::homeDir()
                                                                    + QStringLiteral("/no-such-file"));
        QVERIFY(!c.examined);
        QVERIFY(!c.error.isEmpty());
        QVERIFY(StorageWarning::forCaveats(c).isEmpty());
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it for the
// slots to be found and linked.
DRAVONI_TEST_MAIN(TestStorageCaveats, QCoreApplication)
#include "tst_storagecaveats.moc"
