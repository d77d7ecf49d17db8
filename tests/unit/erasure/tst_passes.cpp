#include "ErasureFixtures.h"
#include "TestSupport.h"

#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraseTexts.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/ShredObserver.h"

#include <QCoreApplication>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ErasureFixtures;
using EraserStandards::Standard;

namespace {

// What the device holds between passes, read through a descriptor of its own
// with the file's cached pages dropped first.
QByteArray onDevice(int fd, qint64 size)
{
    // The fixed part is 14 characters and an int adds at most 11, so 48 bytes are ample.
    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // Opening through /proc gives a separate read-only description of the same file, whatever the
    // access mode of the engine's descriptor, and leaves that one's position alone. Only clean
    // pages are dropped by the advice that follows; data not yet written out would still be served
    // from memory.
    const int rd = ::open(proc, O_RDONLY | O_CLOEXEC);
    if (rd < 0)
        return QByteArray();
    ::posix_fadvise(rd, 0, 0, POSIX_FADV_DONTNEED);
    QByteArray out(size, '\0');
    qint64 done = 0;
    // pread may return less than it was asked for, so the rest is requested until size is reached.
    // End of file or an error stops the loop, and the shorter result then fails the caller's size
    // check.
    while (done < size) {
        const ssize_t n = ::pread(rd, out.data() + done, size_t(size - done), done);
        if (n <= 0)
            break;
        done += n;
    }
    ::close(rd);
    out.truncate(done);
    return out;
}

// A pass as the published standard describes it: "R" random, otherwise the
// repeated bytes in hex ("00", "924924").
QByteArray expected(const QString &pass, qint64 size)
{
    // Must not be called for "R": fromHex would find no digits there, and with an empty pattern
    // the loop below would never end. For "924924" and 10001 bytes it appends 3334 copies, 10002
    // bytes, and cuts off the last one.
    const QByteArray pattern = QByteArray::fromHex(pass.toLatin1());
    QByteArray out;
    out.reserve(size);
    while (out.size() < size)
        out.append(pattern);
    out.truncate(size);
    return out;
}

QList<erasure::EntryResult> eraseOne(const QString &path, const Standard &standard, bool verify)
{
    erasure::EraseOptions options;
    options.standard = standard;
    options.verify = verify;
    return erasure::eraseEntries({QFile::encodeName(path)}, options, CancelToken());
}

// The order matters, as it is compared pass by pass: 4 random passes, 2 single bytes and 3
// three-byte patterns, the 16 doubled hex digits, 6 more three-byte patterns and 4 random passes
// make 35.
QStringList gutmann35()
{
    QStringList p = {"R", "R", "R", "R", "55", "AA", "924924", "492492", "249249"};
    for (const char *b :
         {"00", "11", "22", "33", "44", "55", "66", "77", "88", "99", "AA", "BB", "CC", "DD", "EE", "FF"})
        p << QString::fromLatin1(b);
    p << "924924"
      << "492492"
      << "249249"
      << "6DB6DB"
      << "B6DB6D"
      << "DB6DB6"
      << "R"
      << "R"
      << "R"
      << "R";
    return p;
}

} // namespace

class TestPasses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { TestSupport::clearLog(); }
    // The hooks are global and their lambdas hold references to local variables of the test that
    // set them. Qt Test runs cleanup after a failed test as well, so none is left behind to be
    // called with dead references.
    void cleanup()
    {
        erasure::setAfterPassHook({});
        erasure::setReadBackHook({});
    }

    // Each standard's published sequence, pass by pass, as the device holds
    // it: on a small file (written in batches) and on one above the batch
    // limit with an unaligned tail (written chunk by chunk).
    void eachStandardWritesItsSequence_data()
    {
        QTest::addColumn<Standard>("standard");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QStringList>("passes");
        const QStringList dod = {"00", "FF", "R"};
        const QList<QPair<Standard, QStringList>> table = {
            {Standard::hmgIs5(), {"00"}},
            {Standard::nist80088(), {"00"}},
            {Standard::houseRandom(), {"R"}},
            {Standard::gutmannShort(), {"R", "00"}},
            {Standard::dod522022M(), dod},
            {Standard::ar38019(), {"R", "55", "AA"}},
            {Standard::dodEce(), dod + QStringList{"R"} + dod},
            {Standard::gutmann(), gutmann35()},
        };
        for (const auto &[standard, passes] : table) {
            QTest::addRow("%s small", qPrintable(standard.name)) << standard << qint64(10001) << passes;
            QTest::addRow("%s large", qPrintable(standard.name)) << standard << qint64((1 << 20) + 12345) << passes;
        }
    }

    void eachStandardWritesItsSequence()
    {
        QFETCH(Standard, standard);
        QFETCH(qint64, size);
        QFETCH(QStringList, passes);
        QCOMPARE(standard.passCount(), passes.size());
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/passes-XXXXXX"));
        const QString path = makeFile(dir.filePath(QStringLiteral("secret")), size, 'S');
        const QString neighbour = makeFile(dir.filePath(QStringLiteral("neighbour")), 5000, 'N');
        QList<QByteArray> seen;
        erasure::setAfterPassHook([&](int pass, int fd) {
            QCOMPARE(pass, int(seen.size()) + 1);
            seen << onDevice(fd, size);
        });
        const QList<erasure::EntryResult> r = eraseOne(path, standard, true);
        QCOMPARE(r.size(), 1);
        QCOMPARE(int(r[0].outcome), int(erasure::EntryOutcome::Erased));
        QCOMPARE(r[0].bytesVerified, size);
        QCOMPARE(seen.size(), passes.size());
        QSet<QByteArray> randoms;
        for (int i = 0; i < passes.size(); ++i) {
            QCOMPARE(seen[i].size(), size);
            if (passes[i] == QLatin1String("R")) {
                // Fresh bytes: not the old content, no repeated byte, never
                // the same as another random pass.
                QVERIFY2(seen[i] != QByteArray(size, seen[i][0]), qPrintable(QString::number(i + 1)));
                QVERIFY(!randoms.contains(seen[i]));
                randoms.insert(seen[i]);
            } else {
                QVERIFY2(seen[i] == expected(passes[i], size),
                         qPrintable(QStringLiteral("pass %1 is not %2").arg(i + 1).arg(passes[i])));
            }
        }
        QVERIFY(!QFile::exists(path));
        QCOMPARE(contents(neighbour), QByteArray(5000, 'N'));
    }

    // The comparison a fixed pass is verified with: any byte out of its
    // place in the pattern is found, whatever the phase the piece starts at.
    void patternComparison_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<int>("corruptAt"); // -1: none
        QTest::addColumn<bool>("matches");
        // The three-byte patterns consist of three different bytes each, 92 49 24 and DB 6D B6. A
        // shift by one therefore changes the very first byte, which the wrong-phase check at the
        // end of patternComparison depends on.
        for (const char *p : {"00", "AA", "924924", "DB6DB6"}) {
            // The offsets reach every phase of a three-byte pattern: 0, 1 and 2 directly, while
            // 4096 and 16777216 both leave 1 when divided by 3, so a piece starting there begins
            // in mid-pattern.
            for (qint64 offset : {0, 1, 2, 4096, 16777216}) {
                QTest::addRow("%s at %lld, whole", p, offset) << QString::fromLatin1(p) << offset << -1 << true;
                QTest::addRow("%s at %lld, first byte", p, offset) << QString::fromLatin1(p) << offset << 0 << false;
                QTest::addRow("%s at %lld, third byte", p, offset) << QString::fromLatin1(p) << offset << 2 << false;
                QTest::addRow("%s at %lld, last byte", p, offset) << QString::fromLatin1(p) << offset << 9999 << false;
            }
        }
    }

    void patternComparison()
    {
        QFETCH(QString, pattern);
        QFETCH(qint64, offset);
        QFETCH(int, corruptAt);
        QFETCH(bool, matches);
        const QByteArray bytes = QByteArray::fromHex(pattern.toLatin1());
        const EraserStandards::Pass pass = bytes.size() == 1 ? EraserStandards::Pass::byte(uchar(bytes[0]))
                                                             : EraserStandards::Pass::bytes(
                                                                 uchar(bytes[0]), uchar(bytes[1]), uchar(bytes[2]));
        QByteArray buf(10000, '\0');
        // Fills the buffer as a piece of the file that starts at offset. With 924924 at 4096 the
        // phase is 1, so it begins 49 24 92.
        for (int i = 0; i < buf.size(); ++i)
            buf[i] = bytes[int((offset + i) % bytes.size())];
        // XOR with a non-zero value always changes the byte, so the corruption can't happen to
        // leave the right value in place.
        if (corruptAt >= 0)
            buf[corruptAt] = char(buf[corruptAt] ^ 0x10);
        QCOMPARE(
            pass.matches(reinterpret_cast<const unsigned char *>(buf.constData()), std::size_t(buf.size()), offset),
            matches);
        // The same bytes in the wrong phase never match a three-byte pattern.
        if (bytes.size() == 3 && corruptAt < 0)
            QVERIFY(!pass.matches(reinterpret_cast<const unsigned char *>(buf.constData()), std::size_t(buf.size()),
                                  offset + 1));
    }

    // One read of the data, each piece after the last pass wrote it (a
    // piece written past the cache is read back while the next is written),
    // and none without verification.
    void readsBackOnceAfterTheLastPass_data()
    {
        QTest::addColumn<Standard>("standard");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("verify");
        QTest::newRow("zeros, small") << Standard::hmgIs5() << qint64(7000) << true;
        QTest::newRow("zeros, large") << Standard::hmgIs5() << qint64(3 << 20) << true;
        QTest::newRow("zeros, several pieces") << Standard::hmgIs5() << qint64((40 << 20) + 4095) << true;
        QTest::newRow("zeros after random, large") << Standard::gutmannShort() << qint64((2 << 20) + 1) << true;
        QTest::newRow("random last, large") << Standard::dod522022M() << qint64((2 << 20) + 1) << true;
        QTest::newRow("random last, small") << Standard::houseRandom() << qint64(7000) << true;
        QTest::newRow("pattern last, small") << Standard::ar38019() << qint64(4096) << true;
        QTest::newRow("not asked") << Standard::dod522022M() << qint64(3 << 20) << false;
    }

    void readsBackOnceAfterTheLastPass()
    {
        QFETCH(Standard, standard);
        QFETCH(qint64, size);
        QFETCH(bool, verify);
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/passes-XXXXXX"));
        const QString path = makeFile(dir.filePath(QStringLiteral("f")), size);
        const int passes = standard.passCount();
        // What happened, in order, from the writing and the reading threads.
        struct Event {
            bool read;
            int pass;
            long long offset;
            qint64 bytes;
        };
        QMutex mutex;
        QList<Event> events;
        setShredWriteObserver([&](int pass, long long offset, const unsigned char *, std::size_t n, bool) {
            QMutexLocker lock(&mutex);
            events.append({false, pass, offset, qint64(n)});
        });
        erasure::setReadBackHook([&](long long offset, unsigned char *, std::size_t n) {
            QMutexLocker lock(&mutex);
            events.append({true, 0, offset, qint64(n)});
        });
        const QList<erasure::EntryResult> r = eraseOne(path, standard, verify);
        setShredWriteObserver({});
        QCOMPARE(int(r[0].outcome), int(erasure::EntryOutcome::Erased));
        qint64 read = 0;
        QList<QPair<long long, qint64>> lastPassWritten;
        for (const Event &e : std::as_const(events)) {
            if (!e.read) {
                if (e.pass == passes)
                    lastPassWritten.append({e.offset, e.bytes});
                continue;
            }
            read += e.bytes;
            // Every byte read was written by the last pass before it was read.
            qint64 covered = 0;
            for (const auto &[offset, bytes] : std::as_const(lastPassWritten)) {
                const long long from = std::max<long long>(offset, e.offset);
                const long long to = std::min<long long>(offset + bytes, e.offset + e.bytes);
                covered += std::max<long long>(0, to - from);
            }
            QVERIFY2(covered == e.bytes, qPrintable(QStringLiteral("read at %1 before it was written").arg(e.offset)));
        }
        QCOMPARE(read, verify ? size : 0);
        QCOMPARE(r[0].bytesVerified, verify ? size : 0);
        QVERIFY(!QFile::exists(path));
    }

    // The read-back is part of the run's progress: its bytes are in the
    // total from the first report, and are counted as they are read, so a
    // long read-back moves the bar.
    void readBackIsReported_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("verify");
        QTest::newRow("small, verified") << qint64(9000) << true;
        QTest::newRow("large, verified") << qint64(20 << 20) << true;
        QTest::newRow("large, not verified") << qint64(3 << 20) << false;
    }

    void readBackIsReported()
    {
        QFETCH(qint64, size);
        QFETCH(bool, verify);
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/passes-XXXXXX"));
        const QString path = makeFile(dir.filePath(QStringLiteral("f")), size);
        QList<erasure::EraseProgress> seen;
        erasure::EraseOptions options;
        options.standard = Standard::gutmannShort();
        options.verify = verify;
        erasure::setReadBackHook([](long long, unsigned char *, std::size_t) {
            QThread::msleep(60); // past the report interval
        });
        const QList<erasure::EntryResult> r = erasure::eraseEntries(
            {QFile::encodeName(path)}, options, CancelToken(), [&seen](const erasure::EraseProgress &p) { seen << p; });
        QCOMPARE(int(r.value(0).outcome), int(erasure::EntryOutcome::Erased));
        QVERIFY(!seen.isEmpty());
        qint64 read = 0;
        bool reading = false;
        for (const erasure::EraseProgress &p : std::as_const(seen)) {
            QCOMPARE(p.bytesToRead, verify ? size : 0);
            QCOMPARE(p.bytesTotal, 2 * size);
            QVERIFY(p.bytesRead >= read);
            read = p.bytesRead;
            reading = reading || (p.bytesRead > 0 && p.bytesRead < size);
        }
        QCOMPARE(read, verify ? size : 0);
        // A large file's read-back is reported while it goes.
        QCOMPARE(reading, verify && size > (1 << 20));
    }

    // A device that does not hold what the last pass wrote: "校验失败", the
    // entry is not erased, and the file keeps its name so the user can see it
    // is still there.
    void mismatchFailsTheEntry_data()
    {
        QTest::addColumn<Standard>("standard");
        QTest::addColumn<qint64>("size");
        QTest::newRow("zeros, small") << Standard::hmgIs5() << qint64(9000);
        QTest::newRow("zeros, large") << Standard::nist80088() << qint64((4 << 20) + 7);
        QTest::newRow("random, small") << Standard::houseRandom() << qint64(9000);
        QTest::newRow("random, large") << Standard::houseRandom() << qint64(4 << 20);
        QTest::newRow("complement, large") << Standard::ar38019() << qint64(2 << 20);
    }

    void mismatchFailsTheEntry()
    {
        QFETCH(Standard, standard);
        QFETCH(qint64, size);
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/passes-XXXXXX"));
        const QString path = makeFile(dir.filePath(QStringLiteral("f")), size);
        const QString other = makeFile(dir.filePath(QStringLiteral("g")), 5000);
        bool flipped = false;
        erasure::setReadBackHook([&](long long offset, unsigned char *data, std::size_t n) {
            // One flipped bit, far into the first file.
            const long long target = size / 2;
            if (!flipped && target >= offset && target < offset + (long long)n) {
                data[target - offset] ^= 0x01;
                flipped = true;
            }
        });
        erasure::EraseOptions options;
        options.standard = standard;
        const QList<erasure::EntryResult> r = erasure::eraseEntries({QFile::encodeName(path), QFile::encodeName(other)},
                                                                    options, CancelToken());
        QCOMPARE(r.size(), 2);
        QCOMPARE(int(r[0].outcome), int(erasure::EntryOutcome::VerifyFailed));
        QCOMPARE(EraseTexts::resultText(r[0].outcome), QStringLiteral("擦除失败"));
        QVERIFY(EraseTexts::outcomeReason(r[0].outcome).contains(QStringLiteral("校验失败")));
        QVERIFY(QFile::exists(path));
        QVERIFY(TestSupport::logLines().join(QLatin1Char('\n')).contains(QStringLiteral("校验失败")));
        // Only the file that read back wrong failed.
        QCOMPARE(int(r[1].outcome), int(erasure::EntryOutcome::Erased));
        QVERIFY(!QFile::exists(other));
    }

    // A file in a folder: the mismatch is the folder's problem, the folder
    // stays with the file that failed, its other file is erased.
    void mismatchInsideAFolder()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/passes-XXXXXX"));
        const QString folder = dir.filePath(QStringLiteral("d"));
        QVERIFY(QDir().mkpath(folder));
        const QString bad = makeFile(folder + QStringLiteral("/bad"), 3000, 'B');
        const QString good = makeFile(folder + QStringLiteral("/good"), 3000, 'G');
        // Inverts the first byte of the first non-empty piece read back and nothing after it; the
        // static counter keeps its value between calls. Which of the two files is hit depends on
        // the order in which the folder is read, so the checks below count the files that remain
        // instead of naming one.
        erasure::setReadBackHook([&](long long, unsigned char *data, std::size_t n) {
            static int calls = 0;
            if (n > 0 && calls++ == 0)
                data[0] ^= 0xFF;
        });
        erasure::EraseOptions options;
        const QList<erasure::EntryResult> r = erasure::eraseEntries({QFile::encodeName(folder)}, options,
                                                                    CancelToken());
        QCOMPARE(r.size(), 1);
        QVERIFY(r[0].outcome != erasure::EntryOutcome::Erased);
        // The folder yields one result, and the file that failed appears inside it as a problem
        // with its own outcome.
        QCOMPARE(r[0].problemCount, qint64(1));
        QCOMPARE(int(r[0].problems[0].outcome), int(erasure::EntryOutcome::VerifyFailed));
        QCOMPARE(entries(folder).size(), 1);
        QVERIFY(QDir(folder).exists());
    }
};

DRAVONI_TEST_MAIN(TestPasses, QCoreApplication)
#include "tst_passes.moc"
