// The free-space engine on real mounts: the files of each pass with their
// sizes and content, a full device, cancellation, the fill folder's safety and
// the removal of a killed run's folder.
#include "TestSupport.h"
#include "TmpfsMount.h"

#include "core/diskwipe/DiskWipeTexts.h"
#include "core/diskwipe/FillFolder.h"
#include "core/diskwipe/FillPlace.h"
#include "core/diskwipe/FillPlan.h"
#include "core/diskwipe/FreeSpaceWipe.h"
#include "core/diskwipe/LeftoverFillFolders.h"
#include "core/diskwipe/VolumeRoot.h"
#include "core/dispatch/Timing.h"
#include "core/erasure/ReadBack.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace diskwipe;

namespace {

struct SeenFile {
    QByteArray name;
    qint64 size = 0;
    bool contentRight = false;
};

// What the folder held before a pass removed it, with each file's content
// checked against its format: the body (and the tail's whole blocks) all
// byte, or for a random pass (byte -1) not one repeated byte.
QList<SeenFile> listFolder(int folderFd, int byte)
{
    QList<SeenFile> out;
    DIR *dir = ::fdopendir(::dup(folderFd));
    ::rewinddir(dir);
    while (const dirent *e = ::readdir(dir)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0')))
            continue;
        SeenFile f;
        f.name = e->d_name;
        const int fd = ::openat(folderFd, e->d_name, O_RDONLY);
        struct stat st = {};
        ::fstat(fd, &st);
        f.size = st.st_size;
        QFile file;
        file.open(fd, QIODevice::ReadOnly);
        const QByteArray all = file.readAll();
        file.close();
        ::close(fd);
        const bool fill = f.size == FillPlan::kFillFileSize;
        const qint64 zeroFrom = fill ? FillPlan::kHeaderSize : 0;
        const qint64 zeroTo = fill ? all.size() : FillPlan::tailZeroBytes(all.size());
        bool right = all.size() == f.size;
        if (byte >= 0) {
            for (qint64 i = zeroFrom; right && i < zeroTo; ++i)
                right = all[i] == char(byte);
        } else if (zeroTo - zeroFrom > 64) {
            const QByteArray body = all.mid(zeroFrom, zeroTo - zeroFrom);
            right = body != QByteArray(body.size(), body[0]);
        }
        for (qint64 i = zeroTo; right && i < all.size(); ++i)
            right = all[i] == '0';
        if (fill)
            right = right && all.left(8) != QByteArray(8, '\0');
        f.contentRight = right;
        out << f;
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const SeenFile &a, const SeenFile &b) { return a.name < b.name; });
    return out;
}

struct Recording {
    QList<QList<SeenFile>> passes;
    QList<FreeSpaceProgress> progress;
};

FreeSpaceWipeResult runRecorded(const QByteArray &mountPoint, qint64 freeBytes,
                                const EraserStandards::Standard &standard, Recording *rec,
                                const CancelToken &cancel = CancelToken())
{
    FreeSpaceWipe::setBeforeRemoveHook([rec, standard](int pass, int fd) {
        const EraserStandards::Pass &p = standard.passes.at(pass - 1);
        rec->passes << listFolder(fd, p.random ? -1 : p.pattern[0]);
    });
    FreeSpaceWipeRequest req;
    req.mountPoint = mountPoint;
    req.standard = standard;
    req.freeBytes = freeBytes;
    const FreeSpaceWipeResult r = FreeSpaceWipe::run(req, cancel,
                                                     [rec](const FreeSpaceProgress &p) { rec->progress << p; });
    FreeSpaceWipe::setBeforeRemoveHook({});
    return r;
}

bool exists(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

class TestFreeSpace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("mounting a tmpfs needs the superuser");
        Timing::setScale(0.01);
    }

    void plan_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<qint64>("fillFiles");
        QTest::addColumn<qint64>("tailNumber");
        QTest::addColumn<qint64>("tail");
        QTest::newRow("300,000,000") << qint64(300000000) << qint64(1) << qint64(2) << qint64(165782264);
        QTest::newRow("200,000,000") << qint64(200000000) << qint64(0) << qint64(1) << qint64(200000000);
        QTest::newRow("3,000") << qint64(3000) << qint64(0) << qint64(0) << qint64(3000);
        QTest::newRow("0") << qint64(0) << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("negative") << qint64(-5) << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("10,000,000,000") << qint64(10000000000) << qint64(77) << qint64(78) << qint64(0);
        QTest::newRow("21 units") << qint64(21 * 128000000LL + 7) << qint64(20) << qint64(21)
                                  << qint64(21 * 128000000LL + 7 - 20 * 134217736LL);
    }
    void plan()
    {
        QFETCH(qint64, free);
        QFETCH(qint64, fillFiles);
        QFETCH(qint64, tailNumber);
        QFETCH(qint64, tail);
        const FillPlan p = FillPlan::forFreeBytes(free);
        QCOMPARE(p.fillFiles, fillFiles);
        QCOMPARE(p.tailNumber, tailNumber);
        QCOMPARE(p.tailBytes, tail);
        // Every byte measured is written, unless the fill files alone outgrow it.
        if (tail > 0)
            QCOMPARE(p.fillFiles * FillPlan::kFillFileSize + p.tailBytes, free);
    }

    // The files of each pass, their sizes and formats, for the cases a user meets: a small stick, a tiny or an empty
    // free space.
    void passFiles_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<EraserStandards::Standard>("standard");
        QTest::addColumn<QStringList>("files"); // "name size" as each pass holds them
        QTest::newRow("300,000,000, one pass") << qint64(300000000) << EraserStandards::Standard::hmgIs5()
                                               << QStringList{".QXFL_1 134217736", ".QXFL_2 165782264"};
        QTest::newRow("200,000,000, three passes")
            << qint64(200000000) << EraserStandards::Standard::dod522022M() << QStringList{".QXFL_1 200000000"};
        QTest::newRow("3,000") << qint64(3000) << EraserStandards::Standard::hmgIs5() << QStringList{".QXFL_0 3000"};
        QTest::newRow("0") << qint64(0) << EraserStandards::Standard::gutmannShort() << QStringList{};
    }
    void passFiles()
    {
        QFETCH(qint64, free);
        QFETCH(EraserStandards::Standard, standard);
        QFETCH(QStringList, files);
        const int passes = standard.passCount();
        TmpfsMount vol(320 * 1024 * 1024);
        QVERIFY(vol.ok());
        QFile kept(vol.path() + QStringLiteral("/kept.txt"));
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("the user's file") > 0);
        kept.close();

        Recording rec;
        const FreeSpaceWipeResult r = runRecorded(vol.bytes(), free, standard, &rec);
        QCOMPARE(int(r.outcome), int(FreeSpaceOutcome::Completed));
        QCOMPARE(rec.passes.size(), passes);
        for (const QList<SeenFile> &pass : std::as_const(rec.passes)) {
            QStringList seen;
            for (const SeenFile &f : pass) {
                seen << QStringLiteral("%1 %2").arg(QString::fromLatin1(f.name)).arg(f.size);
                QVERIFY2(f.contentRight, f.name.constData());
            }
            QCOMPARE(seen, files);
        }
        int done = 0;
        double last = -1;
        qint64 written = 0;
        for (const FreeSpaceProgress &p : std::as_const(rec.progress)) {
            QCOMPARE(p.passes, passes);
            // What the pass has written grows, and is the fill's size once it is done.
            QCOMPARE(p.passBytes, free);
            QVERIFY(p.written >= written || p.written == 0);
            written = p.passDone ? 0 : p.written;
            if (p.passDone)
                QCOMPARE(p.written, free);
            // Within a pass the samples only grow, from the free size down.
            QVERIFY(p.percent >= 0 && p.percent <= 100);
            QVERIFY(p.percent >= last);
            last = p.passDone ? -1 : p.percent;
            if (p.passDone)
                QCOMPARE(p.pass, ++done);
        }
        QCOMPARE(done, passes);
        QVERIFY(!exists(vol.path() + QStringLiteral("/.QXFL")));
        QCOMPARE(QDir(vol.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("kept.txt")});
    }

    // Only the last pass is read back, once, before its files are removed;
    // a fill that reads back otherwise fails the run as 校验失败 and the
    // folder is removed all the same.
    void lastPassIsReadBack_data()
    {
        using EraserStandards::Standard;
        QTest::addColumn<Standard>("standard");
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<bool>("verify");
        QTest::newRow("zeros") << Standard::hmgIs5() << false << true;
        QTest::newRow("zeros last, after random") << Standard::gutmannShort() << false << true;
        QTest::newRow("complement last") << Standard::ar38019() << false << true;
        QTest::newRow("random last") << Standard::dod522022M() << false << true;
        QTest::newRow("zeros, corrupted") << Standard::hmgIs5() << true << true;
        QTest::newRow("random, corrupted") << Standard::houseRandom() << true << true;
        QTest::newRow("not asked") << Standard::dod522022M() << true << false;
    }

    void lastPassIsReadBack()
    {
        QFETCH(EraserStandards::Standard, standard);
        QFETCH(bool, corrupt);
        QFETCH(bool, verify);
        TmpfsMount vol(320 * 1024 * 1024);
        QVERIFY(vol.ok());
        const qint64 free = 300000000;
        qint64 read = 0;
        int removedPasses = 0;
        FreeSpaceWipe::setBeforeRemoveHook([&](int, int) { ++removedPasses; });
        erasure::ReadBack::setHook([&](long long offset, unsigned char *data, std::size_t n) {
            // Reading happens in the last pass, before its folder goes.
            QCOMPARE(removedPasses, standard.passCount() - 1);
            if (corrupt && offset <= 5000000 && 5000000 < offset + (long long)n)
                data[5000000 - offset] ^= 0x40;
            read += qint64(n);
        });
        FreeSpaceWipeRequest req;
        req.mountPoint = vol.bytes();
        req.standard = standard;
        req.verify = verify;
        req.freeBytes = free;
        QList<FreeSpaceProgress> seen;
        const FreeSpaceWipeResult r = FreeSpaceWipe::run(req, CancelToken(),
                                                         [&seen](const FreeSpaceProgress &p) { seen << p; });
        erasure::ReadBack::setHook({});
        FreeSpaceWipe::setBeforeRemoveHook({});
        const bool fails = corrupt && verify;
        // One read of what was written; a mismatch ends the reading there.
        if (fails)
            QVERIFY(read > 0 && read < free);
        else
            QCOMPARE(read, verify ? free : 0);
        QCOMPARE(int(r.outcome), int(fails ? FreeSpaceOutcome::VerifyFailed : FreeSpaceOutcome::Completed));
        QCOMPARE(r.verified, verify && !fails);
        if (!fails)
            QCOMPARE(r.passReports.last().bytesVerified, verify ? free : 0);
        if (fails)
            QVERIFY(DiskWipeTexts::failureReason(r.outcome).startsWith(QStringLiteral("校验失败")));
        QVERIFY(!exists(vol.path() + QStringLiteral("/.QXFL")));
        // The reports say what is written and, in the last pass, that it is
        // being read back, with the bytes read growing: the page's bar moves
        // through the read-back instead of standing at the end of the fill.
        qint64 verified = 0;
        bool verifying = false;
        for (const FreeSpaceProgress &p : std::as_const(seen)) {
            QCOMPARE(p.passBytes, free);
            QCOMPARE(p.verify, verify);
            if (!p.verifying)
                continue;
            verifying = true;
            QCOMPARE(p.pass, standard.passCount());
            QCOMPARE(p.written, free);
            QVERIFY(p.verified >= verified);
            verified = p.verified;
        }
        QCOMPARE(verifying, verify);
    }

    // More asked than the device holds: the fill ends on the full device,
    // the pass and the run end normally and the space is free again.
    void fullDevice()
    {
        TmpfsMount vol(40 * 1024 * 1024);
        QVERIFY(vol.ok());
        Recording rec;
        const FreeSpaceWipeResult r = runRecorded(vol.bytes(), 10000000000LL, EraserStandards::Standard::gutmannShort(),
                                                  &rec);
        QCOMPARE(int(r.outcome), int(FreeSpaceOutcome::Completed));
        QCOMPARE(r.passReports.size(), 2);
        for (const PassReport &p : r.passReports) {
            QVERIFY(p.deviceFull);
            QVERIFY(p.bytesWritten > 30 * 1024 * 1024);
        }
        // Files 2 to 77 and the tail (78) are not even begun; after the first
        // come only the top-up files that take the last blocks (79 on).
        QCOMPARE(rec.passes.size(), 2);
        for (const QList<SeenFile> &pass : std::as_const(rec.passes)) {
            QVERIFY(!pass.isEmpty());
            QCOMPARE(pass.first().name, QByteArray(".QXFL_1"));
            for (const SeenFile &f : pass.mid(1))
                QVERIFY2(f.name.mid(6).toLongLong() > 78, f.name.constData());
        }
        QVERIFY(!exists(vol.path() + QStringLiteral("/.QXFL")));
        QVERIFY(QFileInfo(vol.path()).isDir());
    }

    // Measured by the engine itself, the superuser's fill takes the whole
    // free space and claims nothing unreached.
    void measuredFillReachesAll()
    {
        TmpfsMount vol(24 * 1024 * 1024);
        QVERIFY(vol.ok());
        FreeSpaceWipeRequest req;
        req.mountPoint = vol.bytes();
        const FreeSpaceWipeResult r = FreeSpaceWipe::run(req, CancelToken());
        QCOMPARE(int(r.outcome), int(FreeSpaceOutcome::Completed));
        QVERIFY(r.measuredFree > 20 * 1024 * 1024);
        QCOMPARE(r.unreachedBytes, qint64(0));
        QVERIFY(r.passReports.first().leftFree < 1024 * 1024);
    }

    // A cancel in the first fill file stops the writing within one chunk;
    // the pass removes its folder and no later pass writes anything.
    void cancelWithinOneChunk()
    {
        TmpfsMount vol(320 * 1024 * 1024);
        QVERIFY(vol.ok());
        CancelToken cancel;
        QList<QPair<int, qint64>> afterCancel;
        qint64 atCancel = -1;
        FreeSpaceWipe::setChunkHook([&](int pass, qint64, qint64 bytes) {
            if (cancel.isCancelled()) {
                afterCancel << qMakePair(pass, bytes);
            } else if (bytes >= 2 * FillPlan::kChunk) {
                atCancel = bytes;
                cancel.cancel();
            }
        });
        Recording rec;
        const FreeSpaceWipeResult r = runRecorded(vol.bytes(), 300000000, EraserStandards::Standard::dod522022M(), &rec,
                                                  cancel);
        FreeSpaceWipe::setChunkHook({});
        QCOMPARE(int(r.outcome), int(FreeSpaceOutcome::Cancelled));
        QVERIFY(atCancel > 0);
        QVERIFY(afterCancel.isEmpty());
        QCOMPARE(r.passReports.size(), 1);
        QCOMPARE(r.passReports.first().bytesWritten, atCancel);
        QCOMPARE(rec.passes.size(), 1);
        QCOMPARE(rec.passes.first().size(), 1);
        QCOMPARE(rec.passes.first().first().size, atCancel);
        for (const FreeSpaceProgress &p : std::as_const(rec.progress))
            QVERIFY(!p.passDone && p.pass == 1);
        QVERIFY(!exists(vol.path() + QStringLiteral("/.QXFL")));
    }

    // Nothing but the volume's own top folder can take the fill: a link or a
    // mount under the folder's name, a link to the volume, or a folder that
    // is not a mount point end the run before anything is written, and no
    // other folder is filled instead.
    void folderCannotBeLedElsewhere_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("outcome");
        QTest::newRow("link named .QXFL") << "link" << int(FreeSpaceOutcome::FolderUnavailable);
        QTest::newRow("mount on .QXFL") << "mount" << int(FreeSpaceOutcome::FolderUnavailable);
        QTest::newRow("link to the volume") << "volume-link" << int(FreeSpaceOutcome::VolumeUnavailable);
        QTest::newRow("plain folder") << "plain" << int(FreeSpaceOutcome::VolumeUnavailable);
        QTest::newRow("read-only volume") << "ro" << int(FreeSpaceOutcome::FolderUnavailable);
    }
    void folderCannotBeLedElsewhere()
    {
        QFETCH(QString, setup);
        QFETCH(int, outcome);
        TmpfsMount vol(16 * 1024 * 1024);
        QVERIFY(vol.ok());
        QTemporaryDir elsewhere;
        QByteArray target = vol.bytes();
        const QString qxfl = vol.path() + QStringLiteral("/.QXFL");
        if (setup == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere.path(), qxfl));
        } else if (setup == QLatin1String("mount")) {
            QVERIFY(QDir().mkpath(qxfl));
            QVERIFY(vol.mountInside(qxfl));
        } else if (setup == QLatin1String("volume-link")) {
            const QString link = vol.parent() + QStringLiteral("/alias");
            QVERIFY(QFile::link(vol.path(), link));
            target = QFile::encodeName(link);
        } else if (setup == QLatin1String("plain")) {
            target = QFile::encodeName(elsewhere.path());
        } else {
            QVERIFY(vol.remountReadOnly());
        }
        FreeSpaceWipeRequest req;
        req.mountPoint = target;
        req.freeBytes = 8 * 1024 * 1024;
        const FreeSpaceWipeResult r = FreeSpaceWipe::run(req, CancelToken());
        QCOMPARE(int(r.outcome), outcome);
        QVERIFY(r.passReports.isEmpty());
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        if (setup == QLatin1String("mount"))
            QCOMPARE(QDir(qxfl).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        const QString tempQxfl = QDir::tempPath() + QStringLiteral("/.QXFL");
        QVERIFY(!exists(tempQxfl));
    }

    // A killed run's folder goes; what is not ours in it stays, and a folder
    // that a running wipe holds is left alone.
    void leftoverFolder()
    {
        TmpfsMount vol(16 * 1024 * 1024);
        QVERIFY(vol.ok());
        const QString qxfl = vol.path() + QStringLiteral("/.QXFL");
        auto makeFile = [](const QString &path, int size) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, 'x')) == size;
        };
        QVERIFY(QDir().mkpath(qxfl));
        QVERIFY(makeFile(qxfl + QStringLiteral("/.QXFL_1"), 4096));
        QVERIFY(makeFile(qxfl + QStringLiteral("/.QXFL_12"), 4096));

        {
            const VolumeRoot root = VolumeRoot::open(vol.bytes());
            QVERIFY(root.isValid());
            int error = 0;
            const FillPlace top = FillPlace::choose(root);
            QVERIFY(top.isValid());
            QCOMPARE(top.path(), vol.bytes());
            const FillFolder running = FillFolder::openExisting(root, top, &error);
            QVERIFY(running.isValid());
            QVERIFY(!LeftoverFillFolders::removeAt(vol.bytes()));
            QVERIFY(exists(qxfl + QStringLiteral("/.QXFL_12")));
        }
        QVERIFY(LeftoverFillFolders::removeAt(vol.bytes()));
        QVERIFY(!exists(qxfl));

        QVERIFY(QDir().mkpath(qxfl));
        QVERIFY(makeFile(qxfl + QStringLiteral("/.QXFL_3"), 10));
        QVERIFY(makeFile(qxfl + QStringLiteral("/notes.txt"), 10));
        QVERIFY(!LeftoverFillFolders::removeAt(vol.bytes()));
        QVERIFY(!exists(qxfl + QStringLiteral("/.QXFL_3")));
        QVERIFY(exists(qxfl + QStringLiteral("/notes.txt")));
        QVERIFY(LeftoverFillFolders::removeAt(vol.path().toUtf8() + "/missing"));
    }

    // The next run takes a killed run's fill back before it measures.
    void runRemovesLeftoverFirst()
    {
        TmpfsMount vol(32 * 1024 * 1024);
        QVERIFY(vol.ok());
        const QString qxfl = vol.path() + QStringLiteral("/.QXFL");
        QVERIFY(QDir().mkpath(qxfl));
        QFile f(qxfl + QStringLiteral("/.QXFL_1"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(16 * 1024 * 1024, '\0')) > 0);
        f.close();
        FreeSpaceWipeRequest req;
        req.mountPoint = vol.bytes();
        const FreeSpaceWipeResult r = FreeSpaceWipe::run(req, CancelToken());
        QCOMPARE(int(r.outcome), int(FreeSpaceOutcome::Completed));
        QVERIFY(r.measuredFree > 28 * 1024 * 1024);
        QVERIFY(!exists(qxfl));
    }
};

DRAVONI_TEST_MAIN(TestFreeSpace, QCoreApplication)
#include "tst_freespace.moc"
