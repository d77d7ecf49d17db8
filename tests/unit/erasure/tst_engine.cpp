// The erase engine's rules on the test's own folder: what is erased, what is
// left alone, and what each entry reports.
#include "ErasureFixtures.h"
#include "TestSupport.h"

#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraseTexts.h"
#include "core/erasure/ShredNames.h"
#include "core/erasure/ShredObserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <climits>
#include <fcntl.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ErasureFixtures;
using erasure::EntryOutcome;

namespace {

QByteArray b(const QString &path)
{
    return QFile::encodeName(path);
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(b(path).constData(), &st) == 0;
}

QList<erasure::EntryResult> erase(const QStringList &paths,
                                  const EraserStandards::Standard &standard = EraserStandards::Standard::hmgIs5(),
                                  const CancelToken &cancel = {}, const erasure::ProgressCallback &progress = {})
{
    QList<QByteArray> entries;
    for (const QString &p : paths)
        entries.append(b(p));
    erasure::EraseOptions options;
    options.standard = standard;
    return erasure::eraseEntries(entries, options, cancel, progress);
}

QString tempRoot(const char *tag)
{
    return TestSupport::homeDir() + QStringLiteral("/%1-XXXXXX").arg(QLatin1String(tag));
}

} // namespace

Q_DECLARE_METATYPE(EntryOutcome)

class TestEngine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { TestSupport::clearLog(); }

    // Every entry once, in order; bytes counted over all passes; a report at
    // every change of file, the last one with everything done.
    void progressByBytes()
    {
        QTemporaryDir dir(tempRoot("engine"));
        const QString a = makeFile(dir.filePath(QStringLiteral("a")), 3 * 1024 * 1024);
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("P/q"))));
        const QString c = makeFile(dir.filePath(QStringLiteral("P/q/c")), 5000);
        const QString d = makeFile(dir.filePath(QStringLiteral("P/d")), 100);
        QList<erasure::EraseProgress> seen;
        const auto results = erase({a, dir.filePath(QStringLiteral("P"))}, EraserStandards::Standard::dod522022M(), {},
                                   [&](const erasure::EraseProgress &p) { seen.append(p); });
        QCOMPARE(results.size(), 2);
        for (const auto &r : results)
            QCOMPARE(r.outcome, EntryOutcome::Erased);
        QCOMPARE(results[0].filesErased, qint64(1));
        QCOMPARE(results[1].filesErased, qint64(2));
        QCOMPARE(results[1].bytesOverwritten, qint64(5100));
        const qint64 total = (3 * 1024 * 1024 + 5100) * 3;
        QVERIFY(!seen.isEmpty());
        qint64 last = 0;
        QSet<QByteArray> files;
        for (const auto &p : seen) {
            QCOMPARE(p.bytesTotal, total);
            QCOMPARE(p.entryCount, 2);
            QCOMPARE(p.passes, 3);
            QVERIFY(p.bytesDone >= last);
            last = p.bytesDone;
            files.insert(p.currentPath);
        }
        QCOMPARE(last, total);
        QVERIFY(files.contains(b(a)));
        // Small files are reported as the batch goes, at most every 50 ms:
        // a path shown is always one being worked on, or a chosen entry.
        const QSet<QByteArray> known{b(a), b(c), b(d), b(dir.filePath(QStringLiteral("P"))), QByteArray()};
        for (const QByteArray &f : files)
            QVERIFY2(known.contains(f), f.constData());
        QVERIFY(entries(dir.path()).isEmpty());
    }

    // A small file whose write-out fails after the batch's flush is not
    // erased: it keeps its name and its place, is counted as damaged and
    // named among the problems; the others of the batch go.
    void failedFlushKeepsFiles_data()
    {
        QTest::addColumn<EraserStandards::Standard>("standard");
        QTest::addColumn<int>("failingPass");
        QTest::newRow("1 pass") << EraserStandards::Standard::hmgIs5() << 1;
        QTest::newRow("3 passes, the second fails") << EraserStandards::Standard::dod522022M() << 2;
        QTest::newRow("3 passes, the last fails") << EraserStandards::Standard::dod522022M() << 3;
    }
    void failedFlushKeepsFiles()
    {
        QFETCH(EraserStandards::Standard, standard);
        QFETCH(int, failingPass);
        QTemporaryDir dir(tempRoot("engine"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("P/sub"))));
        QStringList bad, good;
        for (int i = 0; i < 4; ++i) {
            good << makeFile(dir.filePath(QStringLiteral("P/sub/ok%1").arg(i)), 4096 + i);
            bad << makeFile(dir.filePath(QStringLiteral("P/bad%1").arg(i)), 4096 * i + 1, 'B');
        }
        std::map<QByteArray, int> flushes;
        erasure::setBatchFlushHook([&](int fd, int error) {
            char link[PATH_MAX] = {};
            const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
            const ssize_t n = ::readlink(proc.constData(), link, sizeof link - 1);
            const QByteArray target(link, n > 0 ? int(n) : 0);
            const int seen = ++flushes[target];
            return target.contains("/bad") && seen == failingPass ? EIO : error;
        });
        const auto results = erase({dir.filePath(QStringLiteral("P"))}, standard);
        erasure::setBatchFlushHook({});
        QCOMPARE(results.size(), 1);
        const auto &r = results[0];
        QCOMPARE(r.outcome, EntryOutcome::WriteFailed);
        QCOMPARE(r.filesErased, qint64(good.size()));
        QCOMPARE(r.filesDamaged, qint64(bad.size()));
        QCOMPARE(r.problemCount, qint64(bad.size()));
        for (const auto &p : r.problems) {
            QCOMPARE(p.outcome, EntryOutcome::WriteFailed);
            QCOMPARE(p.error, EIO);
            QVERIFY2(bad.contains(QFile::decodeName(p.path)), p.path.constData());
        }
        for (const QString &f : bad)
            QVERIFY2(exists(f), qPrintable(f));
        for (const QString &f : good)
            QVERIFY2(!exists(f), qPrintable(f));
        QCOMPARE(entries(dir.filePath(QStringLiteral("P"))),
                 (QStringList{QStringLiteral("bad0"), QStringLiteral("bad1"), QStringLiteral("bad2"),
                              QStringLiteral("bad3")}));
    }

    // A folder of many small files does not call back once per file: one
    // report per 50 ms, and the ones at the start of an entry and the end.
    void smallFilesProgressThrottled()
    {
        QTemporaryDir dir(tempRoot("engine"));
        const int count = 600;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("P"))));
        for (int i = 0; i < count; ++i)
            makeFile(dir.filePath(QStringLiteral("P/f%1").arg(i)), 4096);
        int reports = 0;
        QElapsedTimer clock;
        clock.start();
        const auto results = erase({dir.filePath(QStringLiteral("P"))}, EraserStandards::Standard::gutmannShort(), {},
                                   [&](const erasure::EraseProgress &) { ++reports; });
        const qint64 ms = clock.elapsed();
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].outcome, EntryOutcome::Erased);
        QCOMPARE(results[0].filesErased, qint64(count));
        QVERIFY2(reports <= ms / 50 + 10, qPrintable(QStringLiteral("%1 reports in %2 ms").arg(reports).arg(ms)));
    }

    // Every file, link and folder counts once as finished, however many
    // passes go over a batch of small files: the "第 K 项，共 N 项" label
    // must never run past its total.
    void itemsDoneCountsEachItemOnce()
    {
        QTemporaryDir dir(tempRoot("engine"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("P/sub"))));
        for (int i = 0; i < 5; ++i)
            makeFile(dir.filePath(QStringLiteral("P/sub/f%1").arg(i)), 700);
        QVERIFY(QFile::link(QStringLiteral("sub/f0"), dir.filePath(QStringLiteral("P/link"))));
        QList<qint64> done;
        const auto results = erase({dir.filePath(QStringLiteral("P"))}, EraserStandards::Standard::dod522022M(), {},
                                   [&](const erasure::EraseProgress &p) { done.append(p.itemsDone); });
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].outcome, EntryOutcome::Erased);
        QVERIFY(!done.isEmpty());
        for (int i = 1; i < done.size(); ++i)
            QVERIFY(done[i] >= done[i - 1]);
        // five files, the link, "sub" and "P"
        QVERIFY2(done.last() <= 8, qPrintable(QString::number(done.last())));
        QVERIFY(std::any_of(done.cbegin(), done.cend(), [](qint64 n) { return n >= 5; }));
    }

    void progressPerEntryInOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("1") << 1;
        QTest::newRow("3") << 3;
        QTest::newRow("4") << 4;
    }

    // Each entry is reported while it is worked on, in the order chosen, and
    // the first report comes before anything is written.
    void progressPerEntryInOrder()
    {
        QFETCH(int, count);
        QTemporaryDir dir(tempRoot("engine"));
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.append(makeFile(dir.filePath(QStringLiteral("f%1").arg(i)), 100));
        std::atomic<int> writes{0};
        setShredWriteObserver([&](int, long long, const unsigned char *, std::size_t, bool) { ++writes; });
        int writesAtFirstReport = -1;
        QList<QByteArray> order;
        QList<int> indexOfPath;
        const auto results = erase(
            paths, EraserStandards::Standard::hmgIs5(), {}, [&](const erasure::EraseProgress &p) {
                if (writesAtFirstReport < 0)
                    writesAtFirstReport = writes.load();
                if (!p.currentPath.isEmpty() && (order.isEmpty() || order.last() != p.currentPath)) {
                    order.append(p.currentPath);
                    indexOfPath.append(p.entryIndex);
                }
            });
        setShredWriteObserver({});
        QCOMPARE(writesAtFirstReport, 0);
        QCOMPARE(writes.load(), count);
        QCOMPARE(order.size(), count);
        QCOMPARE(results.size(), count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(order[i], b(paths[i]));
            QCOMPARE(indexOfPath[i], i);
            QCOMPARE(results[i].path, b(paths[i]));
            QCOMPARE(results[i].outcome, EntryOutcome::Erased);
        }
        QVERIFY(entries(dir.path()).isEmpty());
    }

    // Hidden entries, empty files and nested folders go; every folder is
    // removed once it is empty.
    void folderTree()
    {
        QTemporaryDir dir(tempRoot("engine"));
        const QString p = dir.filePath(QStringLiteral("P"));
        QVERIFY(QDir().mkpath(p + QStringLiteral("/d/.hidden")));
        QVERIFY(QDir().mkpath(p + QStringLiteral("/empty")));
        makeFile(p + QStringLiteral("/f"), 10);
        makeFile(p + QStringLiteral("/d/g"), 0);
        makeFile(p + QStringLiteral("/d/.hidden/h"), 2 * 1024 * 1024 + 5);
        const auto r = erase({p}, EraserStandards::Standard::gutmannShort());
        QCOMPARE(r[0].outcome, EntryOutcome::Erased);
        QCOMPARE(r[0].filesErased, qint64(3));
        QVERIFY(!exists(p));
    }

    // What cannot be erased stays, and so does every folder above it; the
    // rest of the folder is erased and the entry says why it is not gone.
    void folderWithFifoStays()
    {
        QTemporaryDir dir(tempRoot("engine"));
        const QString p = dir.filePath(QStringLiteral("P"));
        QVERIFY(QDir().mkpath(p + QStringLiteral("/sub")));
        QCOMPARE(::mkfifo(b(p + QStringLiteral("/sub/pipe")).constData(), 0644), 0);
        makeFile(p + QStringLiteral("/f"), 64);
        const auto r = erase({p});
        QCOMPARE(r[0].outcome, EntryOutcome::NotRegularFile);
        QCOMPARE(r[0].problemCount, qint64(1));
        QCOMPARE(r[0].problems[0].path, b(p + QStringLiteral("/sub/pipe")));
        QCOMPARE(entries(p), QStringList{QStringLiteral("sub")});
        QCOMPARE(entries(p + QStringLiteral("/sub")), QStringList{QStringLiteral("pipe")});
    }

    // A bundle is a folder: its files are overwritten one by one, a link in
    // it goes as a link, and the program it was is gone.
    void bundleErasedAsFolder()
    {
        QTemporaryDir dir(tempRoot("engine"));
        const QString app = dir.filePath(QStringLiteral("Tool.app"));
        QVERIFY(QDir().mkpath(app + QStringLiteral("/Contents/MacOS")));
        makeFile(app + QStringLiteral("/Contents/MacOS/Tool"), 1000);
        QTemporaryDir outside(tempRoot("keep"));
        const QString kept = makeFile(outside.filePath(QStringLiteral("kept")), 10, 'K');
        QVERIFY(QFile::link(outside.path(), app + QStringLiteral("/Contents/outside")));
        std::atomic<int> writes{0};
        setShredWriteObserver([&](int, long long, const unsigned char *, std::size_t, bool) { ++writes; });
        const auto r = erase({app});
        setShredWriteObserver({});
        QCOMPARE(r[0].outcome, EntryOutcome::Erased);
        QCOMPARE(writes.load(), 1);
        QVERIFY(!exists(app));
        QCOMPARE(contents(kept), QByteArray(10, 'K'));
    }

    // No name is special: a folder whose name ends in "app", or that holds
    // one, is walked like any other and what it holds is overwritten.
    void foldersEndingInAppAreWalked_data()
    {
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("inner");
        QTest::newRow("inside") << "P"
                                << "P/whatsapp";
        QTest::newRow("top extension") << "notes.webapp"
                                       << "notes.webapp/sub";
        QTest::newRow("top name") << "myapp"
                                  << "myapp/sub";
        QTest::newRow("bundle inside") << "P"
                                       << "P/Inner.app/Contents";
    }

    void foldersEndingInAppAreWalked()
    {
        QFETCH(QString, top);
        QFETCH(QString, inner);
        QTemporaryDir dir(tempRoot("engine"));
        QVERIFY(QDir().mkpath(dir.filePath(inner)));
        makeFile(dir.filePath(inner + QStringLiteral("/chat.db")), 3000);
        std::atomic<int> writes{0};
        setShredWriteObserver([&](int, long long, const unsigned char *, std::size_t, bool) { ++writes; });
        const auto r = erase({dir.filePath(top)});
        setShredWriteObserver({});
        QCOMPARE(r[0].outcome, EntryOutcome::Erased);
        QCOMPARE(r[0].filesErased, qint64(1));
        QCOMPARE(r[0].bytesOverwritten, qint64(3000));
        QVERIFY(writes.load() >= 1);
        QVERIFY(entries(dir.path()).isEmpty());
    }

    // Empty, read-only and immutable files are all shredded by the owner.
    void lockedAndEmptyFiles()
    {
        QTemporaryDir dir(tempRoot("engine"));
        const QString empty = makeFile(dir.filePath(QStringLiteral("empty")), 0);
        const QString readOnly = makeFile(dir.filePath(QStringLiteral("readonly")), 5000);
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
        const QString immutable = makeFile(dir.filePath(QStringLiteral("immutable")), 5000);
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), immutable});
        const bool haveChattr = !QFile(immutable).open(QIODevice::Append);
        const auto r = erase({empty, readOnly, immutable});
        if (exists(immutable))
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), immutable});
        for (const auto &x : r)
            QCOMPARE(x.outcome, EntryOutcome::Erased);
        QVERIFY(entries(dir.path()).isEmpty());
        if (!haveChattr)
            QSKIP("chattr could not set the immutable flag here; the other two files were checked");
    }

    // While its secret is still there, a file is open to its owner only.
    void ownerOnlyWhileShredding()
    {
        QTemporaryDir dir(tempRoot("engine"));
        const QString path = makeFile(dir.filePath(QStringLiteral("open")), 5000);
        QCOMPARE(::chmod(b(path).constData(), 0666), 0);
        std::atomic<int> mode{-1};
        setShredWriteObserver([&](int, long long, const unsigned char *, std::size_t, bool) {
            struct stat st;
            if (mode.load() < 0 && ::lstat(b(path).constData(), &st) == 0)
                mode = int(st.st_mode & 07777);
        });
        const auto r = erase({path});
        setShredWriteObserver({});
        QCOMPARE(mode.load(), 0600);
        QCOMPARE(r[0].outcome, EntryOutcome::Erased);
    }

    // Links, chosen or met inside a folder, go as links: the targets keep
    // their bytes and their permissions.
    void linkTargetsUntouched()
    {
        QTemporaryDir dir(tempRoot("engine"));
        QTemporaryDir outside(tempRoot("keep"));
        const QString target = makeFile(outside.filePath(QStringLiteral("target")), 20000, 'T');
        QCOMPARE(::chmod(b(target).constData(), 0644), 0);
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, link));
        const QString folderLink = dir.filePath(QStringLiteral("folderlink"));
        QVERIFY(QFile::link(outside.path(), folderLink));
        const QString inner = dir.filePath(QStringLiteral("P"));
        QVERIFY(QDir().mkpath(inner));
        QVERIFY(QFile::link(target, inner + QStringLiteral("/l1")));
        QVERIFY(QFile::link(outside.path(), inner + QStringLiteral("/l2")));
        const auto r = erase({link, folderLink, inner}, EraserStandards::Standard::dod522022M());
        for (const auto &x : r)
            QCOMPARE(x.outcome, EntryOutcome::Erased);
        QVERIFY(entries(dir.path()).isEmpty());
        QCOMPARE(contents(target), QByteArray(20000, 'T'));
        struct stat st;
        QCOMPARE(::stat(b(target).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0644);
        QCOMPARE(entries(outside.path()), QStringList{QStringLiteral("target")});
    }

    // Other names: inside a folder and for a file the user named directly
    // alike, the content is kept for them, only the chosen name goes, and
    // the result says where the content is still reached.
    void hardLinks()
    {
        QTemporaryDir dir(tempRoot("engine"));
        QTemporaryDir outside(tempRoot("keep"));
        const QString other = makeFile(outside.filePath(QStringLiteral("other")), 3000, 'O');
        const QString p = dir.filePath(QStringLiteral("P"));
        QVERIFY(QDir().mkpath(p));
        QCOMPARE(::link(b(other).constData(), b(p + QStringLiteral("/same")).constData()), 0);
        const QString named = makeFile(dir.filePath(QStringLiteral("named")), 3000, 'N');
        const QString alias = outside.filePath(QStringLiteral("alias"));
        QCOMPARE(::link(b(named).constData(), b(alias).constData()), 0);
        const auto r = erase({p, named});
        QCOMPARE(r[0].outcome, EntryOutcome::OtherNamesKept);
        QCOMPARE(r[0].problems[0].path, b(p + QStringLiteral("/same")));
        QVERIFY(!exists(p));
        QCOMPARE(contents(other), QByteArray(3000, 'O'));
        QCOMPARE(r[0].problems[0].otherNames.paths, QList<QByteArray>{b(other)});
        QCOMPARE(r[1].outcome, EntryOutcome::OtherNamesKept);
        QCOMPARE(r[1].otherNames.paths, QList<QByteArray>{b(alias)});
        QCOMPARE(r[1].otherNames.notFound, 0);
        QVERIFY(!exists(named));
        QCOMPARE(contents(alias), QByteArray(3000, 'N'));
        QVERIFY(EraseTexts::entryReason(r[1]).contains(EraseTexts::displayPath(b(alias))));
    }

    // A file removed after the listing is not reported erased; the next
    // entry is not affected.
    void vanishedEntries()
    {
        QTemporaryDir dir(tempRoot("engine"));
        const QString gone = makeFile(dir.filePath(QStringLiteral("gone")), 10);
        const QString p = dir.filePath(QStringLiteral("P"));
        QVERIFY(QDir().mkpath(p));
        const QString inner = makeFile(p + QStringLiteral("/inner"), 10);
        // Moved out and replaced by a stranger: as many files as listed, but
        // not the ones listed.
        const QString q = dir.filePath(QStringLiteral("Q"));
        QVERIFY(QDir().mkpath(q));
        const QString escapes = makeFile(q + QStringLiteral("/escapes"), 10, 'E');
        const QString next = makeFile(dir.filePath(QStringLiteral("next")), 10);
        erasure::setBeforeWriteHook([&](const QByteArray &entry) {
            if (entry == b(gone))
                QFile::remove(gone);
            if (entry == b(p))
                QFile::remove(inner);
            if (entry == b(q)) {
                QFile::rename(escapes, dir.filePath(QStringLiteral("escaped")));
                makeFile(q + QStringLiteral("/stranger"), 10);
            }
        });
        const auto r = erase({gone, p, q, next});
        erasure::setBeforeWriteHook({});
        QCOMPARE(r[0].outcome, EntryOutcome::Vanished);
        QCOMPARE(r[1].outcome, EntryOutcome::Vanished);
        QCOMPARE(r[2].outcome, EntryOutcome::Vanished);
        QCOMPARE(r[3].outcome, EntryOutcome::Erased);
        QCOMPARE(contents(dir.filePath(QStringLiteral("escaped"))), QByteArray(10, 'E'));
        QVERIFY(TestSupport::logLines().contains(QStringLiteral("文件不存在")));
    }

    void refusedEntries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<EntryOutcome>("outcome");
        QTest::newRow("fifo") << QStringLiteral("fifo") << EntryOutcome::NotRegularFile;
        QTest::newRow("socket") << QStringLiteral("socket") << EntryOutcome::NotRegularFile;
        QTest::newRow("missing") << QStringLiteral("missing") << EntryOutcome::Vanished;
        QTest::newRow("too long") << QStringLiteral("long") << EntryOutcome::NameTooLong;
    }

    // Nothing that is not a regular file is opened; a fifo would block an
    // open for writing without a reader, so a finished call shows it was not.
    void refusedEntries()
    {
        QFETCH(QString, kind);
        QFETCH(EntryOutcome, outcome);
        QTemporaryDir dir(tempRoot("engine"));
        QString path = dir.filePath(QStringLiteral("thing"));
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(b(path).constData(), 0666), 0);
        } else if (kind == QLatin1String("socket")) {
            QProcess::execute(QStringLiteral("python3"),
                              {QStringLiteral("-c"),
                               QStringLiteral("import socket,sys; socket.socket(socket.AF_UNIX)"
                                              ".bind(sys.argv[1])"),
                               path});
            QVERIFY(exists(path));
        } else if (kind == QLatin1String("long")) {
            path = dir.path() + QStringLiteral("/") + QString(200, QLatin1Char('x')).repeated(1);
            while (path.size() < 4200)
                path += QStringLiteral("/") + QString(200, QLatin1Char('y'));
        }
        const auto r = erase({path});
        QCOMPARE(r.size(), 1);
        QCOMPARE(r[0].outcome, outcome);
        if (kind == QLatin1String("missing"))
            QVERIFY(TestSupport::logLines().contains(QStringLiteral("文件不存在")));
        if (kind == QLatin1String("fifo") || kind == QLatin1String("socket"))
            QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("thing")});
    }

    // A cancel during the first pass of a large file takes effect within a
    // chunk: the file and the entries after it stay, all reported Cancelled.
    void cancelWithinChunk()
    {
        QTemporaryDir dir(tempRoot("engine"));
        const QString big = makeFile(dir.filePath(QStringLiteral("big")), 64 * 1024 * 1024);
        const QString after = makeFile(dir.filePath(QStringLiteral("after")), 1000, 'A');
        CancelToken cancel;
        std::atomic<int> writesAfterCancel{0};
        setShredWriteObserver([&](int, long long, const unsigned char *, std::size_t, bool) {
            if (cancel.isCancelled())
                ++writesAfterCancel;
            cancel.cancel();
        });
        const auto r = erase({big, after}, EraserStandards::Standard::dod522022M(), cancel);
        setShredWriteObserver({});
        QCOMPARE(r.size(), 2);
        QCOMPARE(r[0].outcome, EntryOutcome::Cancelled);
        QCOMPARE(r[1].outcome, EntryOutcome::Cancelled);
        QCOMPARE(writesAfterCancel.load(), 0);
        QVERIFY(exists(big));
        QCOMPARE(contents(after), QByteArray(1000, 'A'));
    }

    // A tree deeper than the usual descriptor limit and than PATH_MAX is
    // erased whole: the walk raises its soft limit and never needs a path.
    void deepTree()
    {
        struct rlimit saved;
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        if (saved.rlim_max < 4096)
            QSKIP("the hard descriptor limit is too low for this tree");
        struct rlimit low = saved;
        low.rlim_cur = 1024;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        QTemporaryDir dir(tempRoot("engine"));
        int fd = ::open(b(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        for (int level = 0; level < 1500; ++level) {
            QCOMPARE(::mkdirat(fd, "level", 0755), 0);
            const int f = ::openat(fd, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(f >= 0);
            QCOMPARE(::write(f, "x", 1), ssize_t(1));
            ::close(f);
            const int next = ::openat(fd, "level", O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            QVERIFY(fd >= 0);
        }
        ::close(fd);
        const auto r = erase({dir.filePath(QStringLiteral("level"))});
        setrlimit(RLIMIT_NOFILE, &saved);
        QCOMPARE(r[0].outcome, EntryOutcome::Erased);
        QCOMPARE(r[0].filesErased, qint64(1499));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("file")});
    }

    // A name is bytes: one that is not UTF-8 is erased, and the neighbour
    // whose name it would decode to is left alone.
    void nameThatIsNotUtf8()
    {
        QTemporaryDir dir(tempRoot("engine"));
        const QByteArray raw = b(dir.path()) + "/secret\xff";
        const QByteArray lookalike = b(dir.path()) + "/secret\xef\xbf\xbd";
        for (const QByteArray &p : {raw, lookalike}) {
            const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, p.constData(), size_t(p.size())), ssize_t(p.size()));
            ::close(fd);
        }
        erasure::EraseOptions options;
        const auto r = erasure::eraseEntries({raw}, options, CancelToken());
        QCOMPARE(r[0].outcome, EntryOutcome::Erased);
        QCOMPARE(r[0].path, raw);
        struct stat st;
        QVERIFY(::lstat(raw.constData(), &st) != 0);
        QCOMPARE(::lstat(lookalike.constData(), &st), 0);
        QCOMPARE(st.st_size, off_t(lookalike.size()));
    }

    // With the rights of a user who may not write: a file he may not open is
    // refused (PermissionDenied, "--没有权限--------" in the log, without the path) and left as it
    // was; his own file in the same folder is erased.
    void permissionRefusal()
    {
        if (!TestSupport::isRoot())
            QSKIP("needs root to hand files to the user nobody");
        QTemporaryDir dir(tempRoot("nobody"));
        QCOMPARE(::chmod(b(dir.path()).constData(), 0755), 0);
        QVERIFY(::chown(b(dir.path()).constData(), 65534, 65534) == 0);
        const QString foreign = makeFile(dir.filePath(QStringLiteral("root-owned")), 3000, 'R');
        QCOMPARE(::chmod(b(foreign).constData(), 0644), 0);
        const QString own = makeFile(dir.filePath(QStringLiteral("own")), 3000);
        QVERIFY(::chown(b(own).constData(), 65534, 65534) == 0);
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(locked));
        const QString inLocked = makeFile(locked + QStringLiteral("/f"), 100, 'L');
        QVERIFY(::chown(b(inLocked).constData(), 65534, 65534) == 0);
        QCOMPARE(::chmod(b(locked).constData(), 0755), 0); // root's folder: nobody cannot unlink in it
        // A shared sticky folder: a file anyone may write but only its owner
        // may remove is not overwritten, or its content would be lost while
        // the file stays.
        const QString sticky = dir.filePath(QStringLiteral("sticky"));
        QVERIFY(QDir().mkpath(sticky));
        QCOMPARE(::chmod(b(sticky).constData(), 01777), 0);
        const QString shared = makeFile(sticky + QStringLiteral("/shared"), 100, 'W');
        QCOMPARE(::chmod(b(shared).constData(), 0666), 0);
        QByteArray out;
        const int rc = TestSupport::runAsNobody(
            {TestSupport::binary(QStringLiteral("erase_engine_helper")), foreign, own, locked, shared}, &out);
        QCOMPARE(rc, 0);
        const QList<QByteArray> lines = out.split('\n');
        const QByteArray denied = QByteArray::number(int(EntryOutcome::PermissionDenied));
        QVERIFY2(lines.contains("log --没有权限--------"), out.constData());
        QVERIFY2(!out.contains("log --没有权限--------/"), out.constData());
        QVERIFY2(lines.contains("result " + denied + " 13 " + b(foreign)), out.constData());
        QVERIFY2(lines.contains("result 0 0 " + b(own)), out.constData());
        QVERIFY2(lines.contains("result " + denied + " 0 " + b(locked)), out.constData());
        QCOMPARE(contents(foreign), QByteArray(3000, 'R'));
        QCOMPARE(contents(inLocked), QByteArray(100, 'L'));
        QVERIFY2(lines.contains("result " + denied + " 1 " + b(shared)), out.constData());
        QCOMPARE(contents(shared), QByteArray(100, 'W'));
        QVERIFY(!exists(own));
    }
};

DRAVONI_TEST_MAIN(TestEngine, QCoreApplication)
#include "tst_engine.moc"
