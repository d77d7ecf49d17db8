#include "TestSupport.h"

#include "core/erasure/RandomStream.h"
#include "core/erasure/ReadBack.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using erasure::Expected;
using erasure::RandomStream;
using erasure::ReadBack;

namespace {

QByteArray streamBytes(const RandomStream &s, qsizetype n, quint64 nonce, quint64 offset)
{
    QByteArray out(n, '\0');
    if (!s.fill(reinterpret_cast<unsigned char *>(out.data()), std::size_t(n), nonce, offset))
        return QByteArray();
    return out;
}

bool holds(const RandomStream &s, QByteArray data, quint64 nonce, quint64 offset)
{
    return s.matches(reinterpret_cast<unsigned char *>(data.data()), std::size_t(data.size()), nonce, offset);
}

// Writes bytes to a new file and puts them on the device.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return ::close(fd) == 0 && ok;
}

constexpr qint64 kMiB = 1 << 20;

} // namespace

class TestRandomStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Any piece of the stream, wherever it starts and however long, is the
    // same bytes as that stretch of the whole: a pass written chunk by chunk
    // and read back in other pieces still compares.
    void piecesContinueTheStream_data()
    {
        QTest::addColumn<quint64>("offset");
        QTest::addColumn<int>("length");
        QTest::newRow("start") << quint64(0) << 1000;
        QTest::newRow("inside a block") << quint64(5) << 3;
        QTest::newRow("across blocks") << quint64(13) << 40;
        QTest::newRow("aligned") << quint64(4096) << 70000;
        QTest::newRow("unaligned, past the zero piece") << quint64(77) << 200000;
        QTest::newRow("to the end") << quint64(299999) << 1;
    }

    void piecesContinueTheStream()
    {
        QFETCH(quint64, offset);
        QFETCH(int, length);
        const RandomStream s;
        QVERIFY(s.isValid());
        const QByteArray whole = streamBytes(s, 300000, 42, 0);
        QCOMPARE(streamBytes(s, length, 42, offset), whole.mid(qsizetype(offset), length));
        QVERIFY(holds(s, whole.mid(qsizetype(offset), length), 42, offset));
    }

    // Each file (nonce) and each pass (key) has bytes of its own, and none
    // of them is a pattern.
    void streamsDiffer()
    {
        const RandomStream a, b;
        const QByteArray a1 = streamBytes(a, 4096, 1, 0);
        QCOMPARE(streamBytes(RandomStream(a), 4096, 1, 0), a1); // a copy makes the same bytes
        QVERIFY(a1 != streamBytes(a, 4096, 2, 0));
        QVERIFY(a1 != streamBytes(b, 4096, 1, 0));
        QVERIFY(a1 != a1.mid(16) + a1.left(16)); // no repeat within a few blocks
        QVERIFY(a1.count('\0') < 100);
        QVERIFY(!holds(a, a1, 2, 0));
        QVERIFY(!holds(b, a1, 1, 0));
        QVERIFY(!holds(a, a1, 1, 16)); // the same bytes a block later
    }

    // One flipped bit anywhere is found.
    void oneBitIsFound_data()
    {
        QTest::addColumn<int>("at");
        QTest::newRow("first") << 0;
        QTest::newRow("middle") << 50001;
        QTest::newRow("last") << 99999;
    }

    void oneBitIsFound()
    {
        QFETCH(int, at);
        const RandomStream s;
        QByteArray data = streamBytes(s, 100000, 7, 3);
        QVERIFY(holds(s, data, 7, 3));
        data[at] = char(data[at] ^ 0x08);
        QVERIFY(!holds(s, data, 7, 3));
    }

    // The read-back past the cache: pieces of a large file read two ahead,
    // each compared with the stream made again; a difference in any of
    // them, a short file and an unaligned range are each found.
    void readBackComparesWithTheStream_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("damageAt"); // -1: none
        QTest::addColumn<qint64>("cutTo");    // -1: the whole file stays
        QTest::addColumn<bool>("matches");
        const qint64 size = 20 * kMiB + 123;
        QTest::newRow("whole") << qint64(0) << size << qint64(-1) << qint64(-1) << true;
        QTest::newRow("unaligned range") << qint64(4097) << 9 * kMiB << qint64(-1) << qint64(-1) << true;
        QTest::newRow("first byte") << qint64(0) << size << qint64(0) << qint64(-1) << false;
        QTest::newRow("end of the first piece") << qint64(0) << size << 8 * kMiB - 1 << qint64(-1) << false;
        QTest::newRow("start of the second piece") << qint64(0) << size << 8 * kMiB << qint64(-1) << false;
        QTest::newRow("in the third piece") << qint64(0) << size << 16 * kMiB + 5 << qint64(-1) << false;
        QTest::newRow("last byte") << qint64(0) << size << size - 1 << qint64(-1) << false;
        QTest::newRow("outside the range") << qint64(4097) << 9 * kMiB << qint64(5) << qint64(-1) << true;
        QTest::newRow("file cut short") << qint64(0) << size << qint64(-1) << 12 * kMiB << false;
        QTest::newRow("small file") << qint64(0) << qint64(5000) << qint64(4999) << qint64(5000) << false;
    }

    void readBackComparesWithTheStream()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, length);
        QFETCH(qint64, damageAt);
        QFETCH(qint64, cutTo);
        QFETCH(bool, matches);
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/stream-XXXXXX"));
        const RandomStream s;
        const EraserStandards::Pass random = EraserStandards::Pass::randomPass();
        QByteArray bytes = streamBytes(s, 20 * kMiB + 123, 9, 0);
        if (damageAt >= 0)
            bytes[damageAt] = char(bytes[damageAt] ^ 0x01);
        if (cutTo >= 0)
            bytes.truncate(cutTo);
        const QString path = dir.filePath(QStringLiteral("f"));
        QVERIFY(writeFile(path, bytes));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        ReadBack reader;
        const erasure::ReadBackResult r = reader.check(fd, from, length, Expected::of(random, &s, 9));
        ::close(fd);
        QCOMPARE(r.matches, matches);
        QCOMPARE(r.error, 0);
        if (matches)
            QCOMPARE(r.bytesRead, length);
        // Another file's part of the stream never matches.
        if (matches) {
            const int again = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(!reader.check(again, from, length, Expected::of(random, &s, 10)).matches);
            ::close(again);
        }
    }

    // Given bytes (a fill file's header) are compared as they are.
    void literalBytes()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/stream-XXXXXX"));
        const QString path = dir.filePath(QStringLiteral("h"));
        QVERIFY(writeFile(path, QByteArray("12345678") + QByteArray(9000, 'x')));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ReadBack reader;
        QVERIFY(reader.check(fd, 0, 8, Expected::literal("12345678", 0)).matches);
        QVERIFY(!reader.check(fd, 0, 8, Expected::literal("12345679", 0)).matches);
        QVERIFY(reader.check(fd, 2, 6, Expected::literal("345678", 2)).matches);
        QVERIFY(!reader.check(fd, 0, 9, Expected::literal("12345678", 0)).matches); // past the bytes given
        ::close(fd);
    }
};

DRAVONI_TEST_MAIN(TestRandomStream, QCoreApplication)
#include "tst_randomstream.moc"
