// Hostile cases of the erase engine on a real ext4 loop volume: what a file
// holds besides its plain content (holes, extended attributes), what changes
// under the engine while it writes (a file that grows, an editor that saves
// over the name), and what the engine tells the system log. Each case counts
// the marker's copies in the raw image afterwards.
#include "LoopVolume.h"
#include "TestSupport.h"

#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraseTexts.h"
#include "core/erasure/ShredNames.h"
#include "core/erasure/ShredObserver.h"
#include "platform/StorageCaveats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <openssl/rand.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using TestSupport::LoopVolume;

// A random 509-byte block, repeated: every copy straddles block borders
// differently, and 48-byte probes at three offsets count it.
QByteArray randomBlock()
{
    QByteArray b(509, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), int(b.size()));
    return b;
}

bool writeAt(const QString &path, const QByteArray &bytes, qint64 offset, int flags = O_WRONLY | O_CREAT)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::pwrite(fd, bytes.constData(), size_t(bytes.size()), offset) == bytes.size();
    return ::close(fd) == 0 && ok;
}

QList<erasure::EntryResult> erase(const QString &path, const EraserStandards::Standard &standard)
{
    CancelToken cancel;
    erasure::EraseOptions options;
    options.standard = standard;
    return erasure::eraseEntries({QFile::encodeName(path)}, options, cancel);
}

// An ext4 volume without a journal: what is left is what the engine left in
// the file's own blocks, not an older copy in the journal.
struct Volume {
    LoopVolume vol;
    explicit Volume(qint64 bytes) : vol(QStringLiteral("ext4"), bytes, QStringLiteral("hostile"))
    {
        if (!vol.ready() || !vol.unmount())
            return;
        ok = LoopVolume::exec(QStringLiteral("tune2fs"),
                              {QStringLiteral("-O"), QStringLiteral("^has_journal"), vol.device()})
                 == 0
             && vol.mount();
    }
    QString path(const char *name) const { return vol.mountPoint() + QLatin1Char('/') + QLatin1String(name); }
    QByteArray image()
    {
        if (!vol.unmount())
            return {};
        const QByteArray raw = TestSupport::readWholeFile(vol.image());
        return vol.mount() ? raw : QByteArray();
    }
    bool ok = false;
};

} // namespace

class TestEraseHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("loop devices and mounts need root");
    }

    void cleanup() { setShredWriteObserver({}); }

    // 4 KiB, a hole of 1 GiB, 4 KiB, on a 64 MiB volume: the holes hold
    // nothing, and writing them would fill the volume before the tail.
    void sparseFileOverwritesItsDataOnly()
    {
        Volume v(64 << 20);
        QVERIFY(v.ok);
        const QByteArray block = randomBlock();
        const QByteArray page = block.repeated(9).left(4096);
        const QString file = v.path("sparse.bin");
        QVERIFY(writeAt(file, page, 0));
        QVERIFY(writeAt(file, page, (qint64(1) << 30) + 4096));
        QVERIFY(TestSupport::patternCopies(v.image(), block) >= 2 * 3 * 8);

        const QList<erasure::EntryResult> results = erase(file, EraserStandards::Standard::dod522022M());
        QCOMPARE(int(results.first().outcome), int(erasure::EntryOutcome::Erased));
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(TestSupport::patternCopies(v.image(), block), qsizetype(0));
    }

    // A 900-byte attribute in a block of its own (the volume has 1 KiB
    // blocks) and a 48-byte one in the inode:
    // removing them frees the places with the values still in them.
    void extendedAttributesAreOverwritten()
    {
        Volume v(32 << 20);
        QVERIFY(v.ok);
        const QByteArray block = randomBlock();
        const QString file = v.path("tagged.txt");
        QVERIFY(writeAt(file, QByteArray(5000, 'x'), 0));
        const QByteArray big = block.repeated(2).left(900);
        const QByteArray p = QFile::encodeName(file);
        QCOMPARE(::setxattr(p.constData(), "user.secret", big.constData(), size_t(big.size()), 0), 0);
        const QByteArray small = block.mid(200, 48);
        QCOMPARE(::setxattr(p.constData(), "user.tag", small.constData(), size_t(small.size()), 0), 0);
        QVERIFY(TestSupport::patternCopies(v.image(), block) >= 5);

        QCOMPARE(int(erase(file, EraserStandards::Standard::hmgIs5()).first().outcome),
                 int(erasure::EntryOutcome::Erased));
        QCOMPARE(TestSupport::patternCopies(v.image(), block), qsizetype(0));
    }

    // 400 KiB appended while pass 1 of 3 runs: either covered as well, or the
    // file is not reported erased.
    void fileThatGrowsIsCoveredToItsEnd()
    {
        Volume v(64 << 20);
        QVERIFY(v.ok);
        const QByteArray block = randomBlock();
        const QString file = v.path("growing.log");
        QVERIFY(writeAt(file, QByteArray(3 << 20, 'a'), 0));
        const QByteArray added = block.repeated(805).left(400 << 10);
        std::atomic<bool> appended{false};
        setShredWriteObserver([&](int pass, long long, const unsigned char *, std::size_t, bool) {
            if (pass == 1 && !appended.exchange(true))
                writeAt(file, added, 0, O_WRONLY | O_APPEND);
        });
        const erasure::EntryResult r = erase(file, EraserStandards::Standard::dod522022M()).first();
        setShredWriteObserver({});
        QVERIFY(appended);
        const qsizetype left = TestSupport::patternCopies(v.image(), block);
        if (r.outcome == erasure::EntryOutcome::Erased) {
            QCOMPARE(left, qsizetype(0));
            QCOMPARE(r.bytesOverwritten, qint64((3 << 20) + (400 << 10)));
        } else {
            QVERIFY2(left == 0 || r.outcome == erasure::EntryOutcome::Incomplete, "bytes left under a success");
        }
        QVERIFY2(r.outcome == erasure::EntryOutcome::Erased, "the appended bytes were not covered");
    }

    // An editor saves the file while the passes run (a new file renamed over
    // the name): the new version keeps its name and its content, the run
    // does not say the name was erased, and it says that the old version was
    // overwritten, which the raw image confirms.
    void atomicSaveDuringPassesKeepsTheNewVersion()
    {
        Volume v(64 << 20);
        QVERIFY(v.ok);
        const QString file = v.path("notes.txt");
        const QString temp = v.path(".notes.txt.swp");
        const QByteArray block = randomBlock();
        QVERIFY(writeAt(file, block.repeated(4120).left(2 << 20), 0));
        const QByteArray fresh = "the saved version\n";
        std::atomic<bool> saved{false};
        setShredWriteObserver([&](int pass, long long, const unsigned char *, std::size_t, bool) {
            if (pass == 2 && !saved.exchange(true)) {
                writeAt(temp, fresh, 0);
                ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(file).constData());
            }
        });
        const erasure::EntryResult r = erase(file, EraserStandards::Standard::dod522022M()).first();
        setShredWriteObserver({});
        QVERIFY(saved);
        QCOMPARE(int(r.outcome), int(erasure::EntryOutcome::OverwrittenReplaced));
        const QString reason = EraseTexts::entryReason(r);
        QVERIFY2(reason.contains(QStringLiteral("已被覆写")) && !reason.contains(QStringLiteral("没有擦除任何内容")),
                 qPrintable(reason));
        QCOMPARE(TestSupport::readWholeFile(file), fresh);
        QCOMPARE(QDir(v.vol.mountPoint()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("notes.txt")});
        QCOMPARE(TestSupport::patternCopies(v.image(), block), qsizetype(0));
    }

    // Through an overlay mount: a file from the lower layer is left alone and
    // said to stay there, never reported erased; a file made through the
    // overlay (in the upper layer) is erased, and the image holds none of it.
    void overlayLowerLayerIsNeverClaimed()
    {
        Volume v(64 << 20);
        QVERIFY(v.ok);
        for (const char *d : {"lower/folder", "upper", "work", "merged"})
            QVERIFY(QDir().mkpath(v.path(d)));
        const QByteArray lowerBlock = randomBlock();
        const QByteArray upperBlock = randomBlock();
        QVERIFY(writeAt(v.path("lower/secret.txt"), lowerBlock.repeated(20), 0));
        QVERIFY(writeAt(v.path("lower/folder/old.txt"), lowerBlock.repeated(20), 0));
        const QString merged = v.path("merged");
        QCOMPARE(LoopVolume::exec(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("overlay"),
                                                            QStringLiteral("overlay"), QStringLiteral("-o"),
                                                            QStringLiteral("lowerdir=%1,upperdir=%2,workdir=%3")
                                                                .arg(v.path("lower"), v.path("upper"), v.path("work")),
                                                            merged}),
                 0);
        struct Unmount {
            QString at;
            ~Unmount() { LoopVolume::exec(QStringLiteral("umount"), {at}); }
        } unmount{merged};
        QVERIFY(writeAt(merged + QStringLiteral("/folder/new.txt"), upperBlock.repeated(20), 0));

        erasure::EntryResult r =
            erase(merged + QStringLiteral("/secret.txt"), EraserStandards::Standard::hmgIs5()).first();
        QCOMPARE(int(r.outcome), int(erasure::EntryOutcome::LowerLayerKept));
        r = erase(merged + QStringLiteral("/folder"), EraserStandards::Standard::hmgIs5()).first();
        QVERIFY(r.outcome != erasure::EntryOutcome::Erased);
        QCOMPARE(r.filesErased, qint64(1));
        QCOMPARE(r.problems.size(), 1);
        QCOMPARE(int(r.problems.first().outcome), int(erasure::EntryOutcome::LowerLayerKept));
        QVERIFY(QFileInfo::exists(merged + QStringLiteral("/folder/old.txt")));
        QVERIFY(!QFileInfo::exists(merged + QStringLiteral("/folder/new.txt")));
        QVERIFY(platform::storageCaveats(merged + QStringLiteral("/folder")).lowerLayerCopy);
        LoopVolume::exec(QStringLiteral("umount"), {merged});
        const QByteArray raw = v.image();
        QCOMPARE(TestSupport::patternCopies(raw, upperBlock), qsizetype(0));
        QVERIFY(TestSupport::patternCopies(raw, lowerBlock) > 0);
    }

    // Another program holds the file open for writing, or mapped shared and
    // writable (its pages would be written back over the erased blocks): the
    // file is reported before anything is written, and left as it was.
    void otherWriterIsReportedFirst_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("open for writing") << QStringLiteral("exec 3<>\"$1\"; echo ready; sleep 60");
        QTest::newRow("mapped") << QStringLiteral(
            "exec python3 -c 'import mmap,sys,time\nf=open(sys.argv[1],\"r+b\")\nm=mmap.mmap(f.fileno(),0)\nf.close()\n"
            "print(\"ready\",flush=True)\ntime.sleep(60)' \"$1\"");
    }

    void otherWriterIsReportedFirst()
    {
        QFETCH(QString, program);
        Volume v(32 << 20);
        QVERIFY(v.ok);
        const QString file = v.path("held.db");
        const QByteArray content(100000, 'h');
        QVERIFY(writeAt(file, content, 0));
        QProcess holder;
        holder.start(QStringLiteral("bash"), {QStringLiteral("-c"), program, QStringLiteral("holder"), file});
        QVERIFY(holder.waitForReadyRead(30000));
        QVERIFY(holder.readAll().contains("ready"));
        const erasure::EntryResult r = erase(file, EraserStandards::Standard::hmgIs5()).first();
        holder.kill();
        holder.waitForFinished();
        QCOMPARE(int(r.outcome), int(erasure::EntryOutcome::OpenForWriting));
        QCOMPARE(TestSupport::readWholeFile(file), content);
        // With the holder gone the file is erased.
        QCOMPARE(int(erase(file, EraserStandards::Standard::hmgIs5()).first().outcome),
                 int(erasure::EntryOutcome::Erased));
    }

    // A folder whose names cannot change (append-only or immutable): a file
    // chosen in it could be overwritten but never renamed or removed, so it
    // is refused before anything is written. The folder itself chosen, root
    // clears the flag (as the confirmation said it would), and everything in
    // it goes; the raw image holds none of it.
    void flaggedFolderIsClearedOnlyWhenChosen_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::newRow("append-only") << QStringLiteral("+a");
        QTest::newRow("immutable") << QStringLiteral("+i");
    }

    void flaggedFolderIsClearedOnlyWhenChosen()
    {
        QFETCH(QString, flag);
        Volume v(32 << 20);
        QVERIFY(v.ok);
        const QString folder = v.path("log");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray block = randomBlock();
        const QByteArray content = block.repeated(10);
        QVERIFY(writeAt(folder + QStringLiteral("/a.log"), content, 0));
        QVERIFY(writeAt(folder + QStringLiteral("/b.log"), content, 0));
        QCOMPARE(LoopVolume::exec(QStringLiteral("chattr"), {flag, folder}), 0);
        struct Unflag {
            QString at;
            ~Unflag() { LoopVolume::exec(QStringLiteral("chattr"), {QStringLiteral("-ai"), at}); }
        } unflag{folder};
        QVERIFY(platform::storageCaveats(folder).flagLocked);
        erasure::EntryResult r = erase(folder + QStringLiteral("/a.log"), EraserStandards::Standard::hmgIs5()).first();
        QCOMPARE(int(r.outcome), int(erasure::EntryOutcome::PermissionDenied));
        QCOMPARE(TestSupport::readWholeFile(folder + QStringLiteral("/a.log")), content);
        r = erase(folder, EraserStandards::Standard::hmgIs5()).first();
        QCOMPARE(int(r.outcome), int(erasure::EntryOutcome::Erased));
        QCOMPARE(r.filesErased, qint64(2));
        QCOMPARE(r.flagsCleared, qint64(1));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(TestSupport::patternCopies(v.image(), block), qsizetype(0));
    }

    // Cancelled inside a flagged folder whose flag was cleared: the walk ends
    // there, and the folder, which stays, is flagged again.
    void cancelledInsideGivesTheFlagBack()
    {
        Volume v(32 << 20);
        QVERIFY(v.ok);
        const QString folder = v.path("kept");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner")));
        QVERIFY(writeAt(folder + QStringLiteral("/inner/large.bin"), QByteArray(3 << 20, 'L'), 0));
        QCOMPARE(LoopVolume::exec(QStringLiteral("chattr"), {QStringLiteral("+a"), folder}), 0);
        QCOMPARE(LoopVolume::exec(QStringLiteral("chattr"), {QStringLiteral("+a"), folder + QStringLiteral("/inner")}),
                 0);
        struct Unflag {
            QString at;
            ~Unflag() { LoopVolume::exec(QStringLiteral("chattr"), {QStringLiteral("-R"), QStringLiteral("-ai"), at}); }
        } unflag{folder};
        CancelToken cancel;
        erasure::setAfterPassHook([&cancel](int, int) { cancel.cancel(); });
        erasure::EraseOptions options;
        options.standard = EraserStandards::Standard::ar38019(); // three passes
        const erasure::EntryResult r = erasure::eraseEntries({QFile::encodeName(folder)}, options, cancel).first();
        erasure::setAfterPassHook({});
        QCOMPARE(int(r.outcome), int(erasure::EntryOutcome::Cancelled));
        for (const QString &f : {folder, folder + QStringLiteral("/inner")}) {
            QByteArray attrs;
            QCOMPARE(LoopVolume::exec(QStringLiteral("lsattr"), {QStringLiteral("-d"), f}, &attrs), 0);
            QVERIFY2(attrs.split(' ').first().contains('a'), attrs.constData());
        }
    }

    // A chosen folder that is a mount point: everything on it is erased, the
    // mount point itself stays, and the outcome says exactly that.
    void mountPointFolderIsEmptiedAndSaysSo()
    {
        Volume v(32 << 20);
        QVERIFY(v.ok);
        QVERIFY(QDir().mkpath(v.path("inner")));
        QVERIFY(writeAt(v.path("inner/x.txt"), QByteArray(3000, 'x'), 0));
        QVERIFY(writeAt(v.path("top.txt"), QByteArray(3000, 't'), 0));
        const erasure::EntryResult r = erase(v.vol.mountPoint(), EraserStandards::Standard::hmgIs5()).first();
        QCOMPARE(int(r.outcome), int(erasure::EntryOutcome::MountPointEmptied));
        QCOMPARE(r.filesErased, qint64(2));
        QCOMPARE(r.problemCount, qint64(0));
        QVERIFY(QFileInfo(v.vol.mountPoint()).isDir());
        QCOMPARE(QDir(v.vol.mountPoint()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Asked to leave mount points (the browser cleaner asks), a chosen entry
    // that is one, a folder or a file bound over another, is left as it is.
    void chosenMountPointLeftWhenAsked_data()
    {
        QTest::addColumn<bool>("file");
        QTest::newRow("a mounted folder") << false;
        QTest::newRow("a file bound over another") << true;
    }
    void chosenMountPointLeftWhenAsked()
    {
        QFETCH(bool, file);
        Volume v(32 << 20);
        QVERIFY(v.ok);
        const QByteArray content(6000, 'k');
        QVERIFY(writeAt(v.path("kept.txt"), content, 0));
        QString chosen = v.vol.mountPoint();
        if (file) {
            chosen = TestSupport::homeDir() + QStringLiteral("/bound-over.txt");
            QVERIFY(writeAt(chosen, "placeholder", 0));
            QCOMPARE(LoopVolume::exec(QStringLiteral("mount"), {QStringLiteral("--bind"), v.path("kept.txt"), chosen}),
                     0);
        }
        erasure::EraseOptions options;
        options.emptyChosenMountPoints = false;
        const QList<erasure::EntryResult> r = erasure::eraseEntries({QFile::encodeName(chosen)}, options,
                                                                    CancelToken());
        if (file)
            LoopVolume::exec(QStringLiteral("umount"), {chosen});
        QCOMPARE(int(r.first().outcome), int(erasure::EntryOutcome::MountPointLeft));
        QCOMPARE(r.first().filesErased, qint64(0));
        QCOMPARE(TestSupport::readWholeFile(v.path("kept.txt")), content);
    }

    // The names of what was erased never reach the system log.
    void noErasedNameIsLogged()
    {
        Volume v(32 << 20);
        QVERIFY(v.ok);
        const QString folder = v.path("private-folder-q7");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inner-q7")));
        QVERIFY(writeAt(folder + QStringLiteral("/small-q7.txt"), "x", 0));
        QVERIFY(writeAt(folder + QStringLiteral("/inner-q7/large-q7.bin"), QByteArray(3 << 20, 'y'), 0));
        QVERIFY(::symlink("/etc/hostname", QFile::encodeName(folder + QStringLiteral("/link-q7")).constData()) == 0);
        const QString single = v.path("single-q7.txt");
        QVERIFY(writeAt(single, "z", 0));
        TestSupport::clearLog();
        CancelToken cancel;
        const QList<erasure::EntryResult> results = erasure::eraseEntries(
            {QFile::encodeName(folder), QFile::encodeName(single)}, {}, cancel);
        QCOMPARE(int(results.at(0).outcome), int(erasure::EntryOutcome::Erased));
        QCOMPARE(int(results.at(1).outcome), int(erasure::EntryOutcome::Erased));
        const QStringList lines = TestSupport::logLines();
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines)
            QVERIFY2(!line.contains(QLatin1String("q7")) && !line.contains(v.vol.mountPoint()), qPrintable(line));
    }
};

DRAVONI_TEST_MAIN(TestEraseHostile, QCoreApplication)
#include "tst_erase_hostile.moc"
