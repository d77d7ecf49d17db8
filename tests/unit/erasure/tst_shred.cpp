/*
 * Erases real files in temporary folders and checks what reached the disk calls, the folder and
 * the log. Each case makes a file, link or pipe, sends it through the erase engine as a list of
 * one path, and compares the outcome with what is left behind. Cases about the passes also hook
 * the shredder's write observer, which is global state: it has to be set after the fixture exists
 * and before the erase, and its callback refers to objects that must outlive the writes. The log
 * is global too and is emptied before each case.
 */
#include "ErasureFixtures.h"
#include "TestSupport.h"

#include "core/erasure/EraseEngine.h"
#include "core/erasure/ShredNames.h"
#include "core/erasure/ShredObserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace ErasureFixtures;
using EraserStandards::Standard;

namespace {

// One path erased on its own, as the engine does for every caller.
erasure::EntryResult eraseFile(const QString &path, const Standard &standard)
{
    erasure::EraseOptions options;
    options.standard = standard;
    options.runnerLog = false;
    // The token is new and nobody else holds it, so no case here can end as cancelled.
    const QList<erasure::EntryResult> r = erasure::eraseEntries({QFile::encodeName(path)}, options, CancelToken());
    // Any other number of results gives a default EntryResult, so first() is never called on an
    // empty list.
    return r.size() == 1 ? r.first() : erasure::EntryResult{};
}

// Folds every outcome but Erased into false; a case that must tell a vanished path from a refused
// one calls eraseFile() instead.
bool erased(const QString &path, const Standard &standard)
{
    return eraseFile(path, standard).outcome == erasure::EntryOutcome::Erased;
}

struct Write {
    int pass;
    long long offset;
    std::size_t bytes;
    bool direct;
    bool allZero;
};

// Records every write of the shredder while it lives.
class WriteRecorder
{
public:
    // The callback keeps this recorder's address, so the object must stay where it was built. A
    // copy would leave the callback writing to the first object, and the copy's destructor would
    // unhook it.
    WriteRecorder()
    {
        setShredWriteObserver(
            [this](int pass, long long offset, const unsigned char *data, std::size_t n, bool direct) {
                bool zero = true;
                for (std::size_t i = 0; i < n && zero; ++i)
                    zero = data[i] == 0;
                writes.push_back({pass, offset, n, direct, zero});
            });
    }
    // The body runs before the members are destroyed, so the hook is gone by the time writes is
    // freed.
    ~WriteRecorder() { setShredWriteObserver({}); }
    std::vector<Write> writes;
    // Returns the highest pass number seen, or 0 when nothing was written. A gap in the numbers
    // does not show here: passes 1 and 3 alone would give 3.
    int passes() const
    {
        int p = 0;
        for (const Write &w : writes)
            p = std::max(p, w.pass);
        return p;
    }
};

} // namespace

class TestShred : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row; logsAndRandomNames()
    // counts log lines and needs the empty start.
    void init() { TestSupport::clearLog(); }

    void passCount_data()
    {
        QTest::addColumn<Standard>("standard");
        QTest::addColumn<int>("effective");
        QTest::newRow("HMG IS5") << Standard::hmgIs5() << 1;
        QTest::newRow("Gutmann's short variant") << Standard::gutmannShort() << 2;
        QTest::newRow("DoD 5220.22-M") << Standard::dod522022M() << 3;
        QTest::newRow("DoD 5220.22-M ECE") << Standard::dodEce() << 7;
        QTest::newRow("Gutmann") << Standard::gutmann() << 35;
    }

    // Every pass of the standard reaches the file, none merged or skipped;
    // what each pass writes is checked, standard by standard, in tst_passes.
    void passCount()
    {
        QFETCH(Standard, standard);
        QFETCH(int, effective);
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/shred-XXXXXX"));
        const QString path = makeFile(dir.filePath(QStringLiteral("secret.bin")), 64 * 1024);
        WriteRecorder rec;
        QVERIFY(erased(path, standard));
        QCOMPARE(rec.passes(), effective);
        // The highest number alone would miss a skipped pass. With passes counted from 1, a
        // highest of 7 and 7 distinct numbers leave room only for 1 to 7.
        QSet<int> passesSeen;
        for (const Write &w : rec.writes)
            passesSeen.insert(w.pass);
        QCOMPARE(passesSeen.size(), effective);
        // An empty folder also rules out a leftover under the random name the file was renamed to.
        QVERIFY(entries(dir.path()).isEmpty());
    }

    // Every random chunk is drawn anew: with the next chunk filled while the
    // current one is written, no buffer may be written twice or before it
    // was filled.
    void randomChunksAreFresh()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/shred-XXXXXX"));
        // Two full chunks and one block more, so each pass makes three writes and the buffers have
        // to be reused within a pass.
        const qint64 size = 2 * qint64(kShredChunkBytes) + 4096;
        const QString path = makeFile(dir.filePath(QStringLiteral("big")), size);
        QList<QByteArray> digests;
        // Only a digest of each chunk is kept, which allows comparing them all later without
        // holding every buffer in memory.
        setShredWriteObserver([&](int pass, long long, const unsigned char *data, std::size_t n, bool) {
            if (pass == 3 || pass == 4 || pass == 7)
                digests.append(
                    QCryptographicHash::hash(QByteArrayView(data, qsizetype(n)), QCryptographicHash::Sha256));
        });
        // DoD 5220.22-M ECE: passes 3, 4 and 7 are random.
        QVERIFY(erased(path, Standard::dodEce()));
        setShredWriteObserver({});
        // Three random passes of three writes each: 9 digests.
        QCOMPARE(digests.size(), 3 * 3);
        const QByteArray zeros = QCryptographicHash::hash(QByteArray(kShredChunkBytes, '\0'),
                                                          QCryptographicHash::Sha256);
        // A full chunk written from a zeroed buffer before it was filled would have this digest.
        QVERIFY(!digests.contains(zeros));
        // The set drops duplicates: one chunk written twice would leave 8 entries against 9
        // digests.
        QCOMPARE(QSet<QByteArray>(digests.begin(), digests.end()).size(), digests.size());
    }

    void writesPerPass_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qint64>>("writeSizes"); // one pass
        const qint64 mib16 = 16 * 1024 * 1024;
        // No write is expected, yet the erase must still succeed and remove the name.
        QTest::newRow("empty") << qint64(0) << QList<qint64>{};
        QTest::newRow("one byte") << qint64(1) << QList<qint64>{1};
        QTest::newRow("one block") << qint64(4096) << QList<qint64>{4096};
        // 5000 = 4096 + 904: the first write is a whole block and goes direct, the remaining 904
        // bytes do not.
        QTest::newRow("block and a bit") << qint64(5000) << QList<qint64>{4096, 904};
        QTest::newRow("16 MiB") << mib16 << QList<qint64>{mib16};
        QTest::newRow("16 MiB + 1") << mib16 + 1 << QList<qint64>{mib16, 1};
    }

    // One 16 MiB buffer: a chunk per write, the aligned body around the cache
    // and the unaligned tail through it.
    void writesPerPass()
    {
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, writeSizes);
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/shred-XXXXXX"));
        const QString path = makeFile(dir.filePath(QStringLiteral("f")), size);
        WriteRecorder rec;
        QVERIFY(erased(path, Standard::gutmannShort()));
        for (int pass = 1; pass <= 2; ++pass) {
            QList<qint64> seen;
            long long expectOffset = 0;
            for (const Write &w : rec.writes) {
                if (w.pass != pass)
                    continue;
                // Writes must follow each other from offset 0 without gap or overlap. For 5000
                // bytes the offsets are 0 and 4096, and the expected offset ends at 5000.
                QCOMPARE(w.offset, expectOffset);
                expectOffset += (long long)w.bytes;
                seen.append(qint64(w.bytes));
                // The home folder is on a disk file system, which takes O_DIRECT.
                QCOMPARE(w.direct, w.bytes % 4096 == 0);
            }
            QCOMPARE(seen, writeSizes);
        }
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(entries(dir.path()).isEmpty());
    }

    void logsAndRandomNames()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/shred-XXXXXX"));
        const QString path = makeFile(dir.filePath(QStringLiteral("named.txt")), 10);
        QVERIFY(erased(path, Standard::hmgIs5()));
        const QStringList log = TestSupport::logLines();
        // The order matters as well as the text: the rename is logged before the removal.
        QCOMPARE(log.size(), 2);
        // The journal keeps what is logged: neither the name nor the folder.
        QCOMPARE(log, (QStringList{QStringLiteral("文件已重命名"), QStringLiteral("文件已成功删除")}));

        const QRegularExpression fifteen(QStringLiteral("^[a-z]{15}$"));
        QSet<QString> names;
        // With 26^15 possible names, about 1.7e21, a repeat among 500 even draws is practically
        // impossible, so one would point at the generator.
        for (int i = 0; i < 500; ++i) {
            const QString n = randomShredName();
            QVERIFY2(fifteen.match(n).hasMatch(), qPrintable(n));
            names.insert(n);
        }
        QCOMPARE(names.size(), 500);
    }

    // Nothing at the path: nothing was erased, and the result says so.
    void missingFile()
    {
        const erasure::EntryResult r = eraseFile(TestSupport::homeDir() + QStringLiteral("/no-such-file"),
                                                 Standard::hmgIs5());
        QCOMPARE(int(r.outcome), int(erasure::EntryOutcome::Vanished));
        QCOMPARE(r.filesErased, 0);
    }

    // A link is removed as a link: the target keeps its bytes and its mode.
    void linkIsRemovedAsLink()
    {
        // The target lives in its own folder, so the link's folder can be checked for being empty.
        QTemporaryDir outside(TestSupport::homeDir() + QStringLiteral("/target-XXXXXX"));
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/shred-XXXXXX"));
        const QString target = makeFile(outside.filePath(QStringLiteral("keep.bin")), 100000, 'K');
        // Set explicitly so that the umask has no say in the mode compared at the end.
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ReadOther));
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, link));
        WriteRecorder rec;
        QVERIFY(erased(link, Standard::dod522022M()));
        QVERIFY(rec.writes.empty());
        // exists() would follow the link and answer for the target; isSymLink() asks about the
        // name itself.
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(entries(dir.path()).isEmpty());
        QFile t(target);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), QByteArray(100000, 'K'));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0644);
    }

    void danglingLinkIsRemoved()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/shred-XXXXXX"));
        const QString link = dir.filePath(QStringLiteral("dangling"));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), link));
        QVERIFY(erased(link, Standard::hmgIs5()));
        QVERIFY(entries(dir.path()).isEmpty());
    }

    // Only regular files are written: a pipe is refused untouched.
    void pipeIsRefused()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/shred-XXXXXX"));
        const QString path = dir.filePath(QStringLiteral("thing"));
        // Opening a pipe normally waits for the other end, so an engine that opened it that way
        // would hang here instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        QCOMPARE(int(eraseFile(path, Standard::hmgIs5()).outcome), int(erasure::EntryOutcome::NotRegularFile));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("thing")});
    }

    // Names with quotes, a newline and Chinese characters are plain names here;
    // the neighbour is untouched.
    void awkwardName()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/shred-XXXXXX"));
        const QString path = makeFile(dir.filePath(QStringLiteral("它的\"名字\" 'x'\n第二行.txt")), 3000);
        // This name is the other one cut off at its first quote, so code that split the path there
        // would hit this file.
        const QString sibling = makeFile(dir.filePath(QStringLiteral("它的")), 3000, 'N');
        QVERIFY(erased(path, Standard::gutmannShort()));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("它的")});
        QFile s(sibling);
        QVERIFY(s.open(QIODevice::ReadOnly));
        QCOMPARE(s.readAll(), QByteArray(3000, 'N'));
    }

    // Extended attributes go with the file; a file carrying some is erased.
    void extendedAttributes()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/shred-XXXXXX"));
        const QString path = makeFile(dir.filePath(QStringLiteral("tagged")), 10);
        // Support depends on the file system under the home folder, so a refusal skips the case
        // and does not fail it.
        if (::setxattr(QFile::encodeName(path).constData(), "user.origin", "x", 1, 0) != 0)
            QSKIP("no user extended attributes on this file system");
        QVERIFY(erased(path, Standard::hmgIs5()));
        QVERIFY(entries(dir.path()).isEmpty());
    }
};

DRAVONI_TEST_MAIN(TestShred, QCoreApplication)
#include "tst_shred.moc"
