// On real file systems: after a file is shredded and its volume unmounted, the
// raw image holds no copy of its content, and its neighbour is unchanged.
#include "LoopVolume.h"
#include "TestSupport.h"

#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/FileList.h"
#include "core/erasure/ShredNames.h"
#include "core/erasure/ShredObserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <openssl/rand.h>

namespace {

using TestSupport::LoopVolume;

QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), n);
    return b;
}

struct Fixture {
    QString secret, sibling;
    QByteArray block, siblingBytes, name;
};

// A file of a repeated random 509-byte block (so every copy straddles block
// borders differently) that spans more than one 16 MiB chunk, and a sibling.
Fixture makeFixture(const QString &dir)
{
    Fixture fx;
    fx.block = randomBytes(509);
    fx.name = "dravoni-pattern-" + randomBytes(6).toHex() + ".bin";
    fx.secret = dir + QLatin1Char('/') + QString::fromLatin1(fx.name);
    fx.sibling = dir + QStringLiteral("/sibling.bin");
    QFile s(fx.secret);
    if (s.open(QIODevice::WriteOnly)) {
        const QByteArray chunk = fx.block.repeated(2000);
        while (s.size() < 17 * 1024 * 1024 + 123)
            s.write(chunk.left(int(std::min<qint64>(chunk.size(), 17 * 1024 * 1024 + 123 - s.size()))));
    }
    s.close();
    fx.siblingBytes = randomBytes(3 * 1024 * 1024 + 7);
    QFile sib(fx.sibling);
    if (sib.open(QIODevice::WriteOnly))
        sib.write(fx.siblingBytes);
    sib.close();
    TestSupport::runTool(QStringLiteral("sync"), {});
    return fx;
}

qsizetype nameCopies(const QByteArray &image, const QByteArray &name)
{
    QByteArray utf16;
    for (char c : name)
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    return image.count(name) + image.count(utf16);
}

} // namespace

class TestEraseFileSystems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("loop devices and mounts need root");
    }

    void init() { TestSupport::clearLog(); }

    // ext4 through dravoni-cli erase, the way a user erases a file.
    void ext4()
    {
        LoopVolume vol(QStringLiteral("ext4"), 96 * 1024 * 1024);
        QVERIFY2(vol.ready(), "could not make and mount an ext4 loop volume");
        const Fixture fx = makeFixture(vol.mountPoint());
        QVERIFY(vol.unmount());
        const QByteArray before = TestSupport::readWholeFile(vol.image());
        QVERIFY2(TestSupport::patternCopies(before, fx.block) > 1000, "the fixture did not reach the image");
        // The probe for the name works: the name is there before the erase.
        QVERIFY(nameCopies(before, fx.name) > 0);
        QVERIFY(vol.mount());

        QByteArray out;
        const int rc = TestSupport::runTool(TestSupport::binary(QStringLiteral("dravoni-cli")),
                                            {QStringLiteral("erase"), QStringLiteral("--standard"), QStringLiteral("3"),
                                             QStringLiteral("--resources"), TestSupport::resourcesDir(), fx.secret},
                                            &out);
        QVERIFY2(rc == 0, out.constData());
        QVERIFY(out.contains("擦除成功 " + QFile::encodeName(fx.secret)));
        QVERIFY(!QFileInfo::exists(fx.secret));
        QVERIFY(vol.unmount());

        const QByteArray image = TestSupport::readWholeFile(vol.image());
        QCOMPARE(TestSupport::patternCopies(image, fx.block), qsizetype(0));
        qInfo("ext4: the original name was found %lld times before the erase and %lld times after it",
              (long long)nameCopies(before, fx.name), (long long)nameCopies(image, fx.name));

        QVERIFY(vol.mount());
        QCOMPARE(TestSupport::readWholeFile(fx.sibling), fx.siblingBytes);
        QCOMPARE(QDir(vol.mountPoint()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("sibling.bin")});

        QByteArray history;
        QCOMPARE(TestSupport::runTool(
                     TestSupport::binary(QStringLiteral("dravoni-cli")),
                     {QStringLiteral("history"), QStringLiteral("--resources"), TestSupport::resourcesDir()}, &history),
                 0);
        QVERIFY2(history.contains("擦除成功\t" + EraserStandards::Standard::gutmannShort().name.toUtf8() + "\t"
                                  + QFile::encodeName(fx.secret)),
                 history.constData());
    }

    // A folder of small files, written through the cache in batches and
    // flushed once per batch: once the volume is unmounted, the raw image
    // holds no copy of any of them, at one pass and at several.
    void ext4SmallFiles_data()
    {
        QTest::addColumn<int>("standard");
        QTest::newRow("1 pass, read back") << 0;
        QTest::newRow("3 passes, read back") << 4;
    }
    void ext4SmallFiles()
    {
        QFETCH(int, standard);
        LoopVolume vol(QStringLiteral("ext4"), 96 * 1024 * 1024);
        QVERIFY2(vol.ready(), "could not make and mount an ext4 loop volume");
        const QByteArray block = randomBytes(509);
        const QString root = vol.mountPoint() + QStringLiteral("/tree");
        // More files than one batch holds, of sizes around the block size
        // (unaligned tails, a file of one byte too short for the block).
        const int count = 700;
        for (int i = 0; i < count; ++i) {
            const QString folder = root + QStringLiteral("/d%1/e%2").arg(i % 7).arg(i % 5);
            QVERIFY(QDir().mkpath(folder));
            QFile f(folder + QStringLiteral("/f%1").arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            const int size = i == 0 ? 600 : (i % 3 == 0 ? 4096 : 509 * (1 + i % 23) + i % 11);
            f.write(block.repeated(size / 509 + 1).left(size));
        }
        const QString sibling = vol.mountPoint() + QStringLiteral("/sibling.bin");
        const QByteArray siblingBytes = randomBytes(200000);
        QFile sib(sibling);
        QVERIFY(sib.open(QIODevice::WriteOnly));
        sib.write(siblingBytes);
        sib.close();
        QVERIFY(vol.unmount());
        const qsizetype before = TestSupport::patternCopies(TestSupport::readWholeFile(vol.image()), block);
        QVERIFY2(before >= count, "the fixture did not reach the image");
        QVERIFY(vol.mount());

        QByteArray out;
        const int rc = TestSupport::runTool(TestSupport::binary(QStringLiteral("dravoni-cli")),
                                            {QStringLiteral("erase"), QStringLiteral("--standard"),
                                             QString::number(standard), QStringLiteral("--resources"),
                                             TestSupport::resourcesDir(), root},
                                            &out);
        QVERIFY2(rc == 0, out.constData());
        QVERIFY2(out.contains("擦除成功 " + QFile::encodeName(root)), out.constData());
        QVERIFY(!QFileInfo::exists(root));
        QVERIFY(vol.unmount());
        QCOMPARE(TestSupport::patternCopies(TestSupport::readWholeFile(vol.image()), block), qsizetype(0));
        QVERIFY(vol.mount());
        QCOMPARE(TestSupport::readWholeFile(sibling), siblingBytes);
    }

    // NTFS through ntfs-3g: the File Eraser refuses the path; the shredder
    // itself (which the whole-volume wipe uses there) leaves no copy.
    void ntfs()
    {
        LoopVolume vol(QStringLiteral("ntfs"), 96 * 1024 * 1024);
        QVERIFY2(vol.ready(), "could not make and mount an NTFS loop volume through ntfs-3g");
        const Fixture fx = makeFixture(vol.mountPoint());
        QVERIFY(vol.unmount());
        const QByteArray before = TestSupport::readWholeFile(vol.image());
        QVERIFY2(TestSupport::patternCopies(before, fx.block) > 1000, "the fixture did not reach the image");
        QVERIFY(nameCopies(before, fx.name) > 0);
        QVERIFY(vol.mount());

        QVERIFY(FileList::isOnNtfs(fx.secret));
        // A batch whose first path is on NTFS adds nothing; a later NTFS path
        // is refused alone.
        const QString local = TestSupport::homeDir() + QStringLiteral("/local.txt");
        QFile(local).open(QIODevice::WriteOnly);
        FileList list;
        FileList::AddResult added = list.addPaths({fx.secret, local}, FileList::Source::Drop);
        QVERIFY(added.ntfsRefused);
        QVERIFY(list.isEmpty());
        added = list.addPaths({local, fx.sibling}, FileList::Source::OpenPanel);
        QVERIFY(added.ntfsRefused);
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.at(0).shownPath, local);
        QByteArray out;
        const int rc = TestSupport::runTool(
            TestSupport::binary(QStringLiteral("dravoni-cli")),
            {QStringLiteral("erase"), QStringLiteral("--resources"), TestSupport::resourcesDir(), fx.secret}, &out);
        QCOMPARE(rc, 3); // refused before anything was written
        QVERIFY2(out.contains("NTFS"), out.constData());
        QVERIFY(QFileInfo::exists(fx.secret));

        erasure::EraseOptions options;
        options.standard = EraserStandards::Standard::gutmannShort();
        const QList<erasure::EntryResult> erased = erasure::eraseEntries({QFile::encodeName(fx.secret)}, options, {});
        QCOMPARE(int(erased.value(0).outcome), int(erasure::EntryOutcome::Erased));
        QVERIFY(!QFileInfo::exists(fx.secret));
        QVERIFY(vol.unmount());
        const QByteArray image = TestSupport::readWholeFile(vol.image());
        QCOMPARE(TestSupport::patternCopies(image, fx.block), qsizetype(0));
        qInfo("ntfs: the original name was found %lld times before the erase and %lld times after it",
              (long long)nameCopies(before, fx.name), (long long)nameCopies(image, fx.name));
        QVERIFY(vol.mount());
        QCOMPARE(TestSupport::readWholeFile(fx.sibling), fx.siblingBytes);
    }
};

DRAVONI_TEST_MAIN(TestEraseFileSystems, QCoreApplication)
#include "tst_erase_fs.moc"
